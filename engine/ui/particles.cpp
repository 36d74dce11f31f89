/*
 * Throws short bursts of circles or emoji from a point on a canvas and recycles their nodes. Play
 * picks a preset and a layer, takes a burst from the pool that MakeBurst supplies and hands it to
 * Begin, which rolls random values for the pieces. From then on the burst drives itself in Update
 * and calls Finished once its last piece has expired, or leaves the count in OnDestroy when its
 * node goes first. Owner and overlay are raw pointers watched through weak tokens, so a token has
 * to be checked before its pointer is used.
 */
#include "engine/ui/particles.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace engine::ui {

namespace {

// Soft means slightly see-through: the bursts sit over the board and must not hide it.
constexpr float kCircleAlpha = 0.85f;

constexpr std::string_view kPlainKey = "default";

// Keeps the overlay's liveness observable: a scene teardown may take it at any time.
class ParticleOverlay : public Component {};

}  // namespace

Node* Particles::MakeBurst(Node* parent) {
    Node* burst = CreateUINode("Particles", parent);
    RectTransform::Of(burst)->Anchor({0, 0}, {0, 0}, {0, 0});
    // Anchor writes the pivot as well, so this has to come after it.
    RectTransform::Of(burst)->pivot = {0.5f, 0.5f};
    auto* anim = burst->AddComponent<ParticleBurst>();
    anim->pieces_.reserve(Particles::kMaxPieces);
    for (int i = 0; i < Particles::kMaxPieces; ++i) {
        Node* piece = CreateUINode("Piece", burst);
        auto* rect = RectTransform::Of(piece);
        // The burst has zero size, so the anchor falls on its point and a piece's position is
        // simply its distance from there. The centred pivot lets a piece grow and shrink about its
        // middle.
        rect->Anchor({0.5f, 0.5f}, {0, 0}, {0, 0});
        auto* image = piece->AddComponent<Image>();
        image->raycastTarget = false;
        piece->SetActive(false);
        anim->pieces_.push_back(ParticleBurst::Piece{piece, rect, image});
    }
    return burst;
}

// ---------------------------------------------------------------- Particles

Particles::Particles() : pool_("Particles", &Particles::MakeBurst, 32) {}

// Members die in reverse order of declaration: life_ goes first and pool_ last. A burst torn down
// along with the pool therefore finds its token expired and doesn't call back into a
// half-destroyed owner.
Particles::~Particles() = default;

Particles& Particles::Instance() {
    // Never destroyed: the nodes it made belong to scenes that may outlive it at exit.
    static Particles* instance = new Particles();
    return *instance;
}

void Particles::SetPresets(Presets presets, std::string fallbackKey) {
    presets_ = std::move(presets);
    fallbackKey_ = std::move(fallbackKey);
}

Node* Particles::OverlayLayer() {
    // The token comes before IsDestroyed, because overlay_ dangles once the node's memory is gone.
    if (overlay_ && !overlayLife_.expired() && !overlay_->IsDestroyed()) return overlay_;
    overlay_ = CreateCanvas("[Particles]", kOverlaySortingOrder);
    auto* group = overlay_->AddComponent<CanvasGroup>();
    group->interactable = false;
    group->blocksRaycasts = false;
    Node::DontDestroyOnLoad(overlay_);
    overlayLife_ = overlay_->AddComponent<ParticleOverlay>()->LifeToken();
    return overlay_;
}

Node* Particles::Play(std::string_view key, Vec2 canvasPosition, Node* layer) {
    if (!std::isfinite(canvasPosition.x) || !std::isfinite(canvasPosition.y)) {
        LogManager::LogWarning(fmt::format("[Particles]: '{}' refused: the position is not a finite point.", key),
                               LogCategory::Systems);
        return nullptr;
    }
    // Static because preset below is a reference that may bind to it; its defaults give six white
    // circles.
    static const ParticlePreset kPlain;
    auto found = presets_.find(key);
    if (found == presets_.end()) found = presets_.find(fallbackKey_);
    const std::string_view shownKey = found != presets_.end() ? std::string_view(found->first) : kPlainKey;
    const ParticlePreset& preset = found != presets_.end() ? found->second : kPlain;

    RectTransform* layerRect = nullptr;
    if (layer && !layer->IsDestroyed()) layerRect = RectTransform::Of(layer);
    if (layer && !layerRect)
        LogManager::LogWarning(fmt::format("[Particles]: '{}' has no usable layer; playing on the overlay.", key),
                               LogCategory::Systems);
    if (!layerRect) {
        layer = OverlayLayer();
        layerRect = RectTransform::Of(layer);
    }

    // The burst is anchored at the layer's top-left corner; the layer's rectangle is the one of
    // the last layout pass.
    Rect world = layerRect->worldRect();
    Vec2 scale = layerRect->worldScale();
    // Undoes the layer's placement, so that layout brings the burst back to canvasPosition. With
    // the layer's left edge at 100 and a scale of 2, a canvas x of 300 gives (300 - 100) / 2 =
    // 100. A zero scale counts as 1 to keep the division finite.
    Vec2 local{(canvasPosition.x - world.x) / (scale.x == 0 ? 1 : scale.x),
               (canvasPosition.y - world.y) / (scale.y == 0 ? 1 : scale.y)};

    Node* burst = pool_.Get(layer);
    burst->SetAsLastSibling();
    auto* rect = RectTransform::Of(burst);
    rect->anchorMin = rect->anchorMax = {0, 0};
    rect->anchoredPosition = local;
    burst->SetName(fmt::format("Particles {}", shownKey));
    burst->GetComponent<ParticleBurst>()->Begin(preset, this, life_);
    // Balanced by one Forget, reached through Finished or through OnDestroy. The returned node
    // goes back to the pool when the burst ends, so a caller must not hold on to it after that.
    ++active_;
    return burst;
}

void Particles::Finished(Node* burst) {
    Forget();
    pool_.Release(burst);
}

void Particles::Clear() {
    pool_.Clear();
    // An expired token means the scene has already taken the overlay, and the pointer must not be
    // touched. Clearing both fields makes the next OverlayLayer call build a new canvas.
    if (overlay_ && !overlayLife_.expired()) Node::Destroy(overlay_);
    overlay_ = nullptr;
    overlayLife_.reset();
}

// ---------------------------------------------------------------- ParticleBurst

void ParticleBurst::Begin(const ParticlePreset& preset, Particles* owner, std::weak_ptr<const int> ownerLife) {
    // Whatever the flight needs is copied out of the preset during this call and no reference is
    // kept, which is why SetPresets may replace the map while bursts are flying.
    owner_ = owner;
    ownerLife_ = std::move(ownerLife);
    // At least one piece: a burst with none would never end and never go back to the pool.
    count_ = std::clamp<int>(preset.count, 1, static_cast<int>(pieces_.size()));
    drag_ = 3.0f;
    gravity_ = preset.gravity;
    for (int i = 0; i < static_cast<int>(pieces_.size()); ++i) {
        Piece& p = pieces_[i];
        // A reused burst may have shown more pieces last time, so the surplus is hidden again.
        if (i >= count_) {
            p.node->SetActive(false);
            continue;
        }
        // Evenly spread directions with a little jitter read better than pure noise.
        float angle = (static_cast<float>(i) + Random::Range(-0.35f, 0.35f)) * 6.2831853f / count_;
        // The jitter is at most 0.35 of a step either way, so neighbours can't swap places: with 6
        // pieces the step is 60 degrees, the jitter up to 21, and at least 18 degrees remain
        // between two directions.
        float speed = Random::Range(preset.speedMin, preset.speedMax);
        float start = Random::Range(0.0f, 10.0f);
        p.position = {std::cos(angle) * start, std::sin(angle) * start};
        p.velocity = {std::cos(angle) * speed, std::sin(angle) * speed};
        p.size = Random::Range(preset.sizeMin, preset.sizeMax);
        p.spin = Random::Range(-180.0f, 180.0f);
        p.age = 0;
        p.life = std::min(Random::Range(preset.lifeMin, preset.lifeMax), Particles::kMaxLifetime);
        p.emoji = Random::Value() < preset.emojiShare;
        std::string_view emoji = preset.emoji[Random::Range(0, 2)];
        if (emoji.empty()) emoji = preset.emoji[0];
        if (emoji.empty()) p.emoji = false;
        p.color = preset.colors[Random::Range(0, 3)];
        if (p.emoji) {
            p.image->shape = Image::Shape::None;
            p.image->emoji = std::string(emoji);
        } else {
            p.image->shape = Image::Shape::Circle;
            p.image->emoji.clear();
        }
        p.node->SetActive(true);
        // Shows the starting look at once; otherwise a recycled piece would keep its old place and
        // faded colour until the next Update.
        Apply(p);
    }
    playing_ = count_ > 0;
}

void ParticleBurst::Apply(Piece& p) const {
    // t runs from 0 to 1 over the piece's life, and a life of zero counts as finished. Size grows
    // from half to full by t = 0.15, then shrinks to 0.7; opacity holds until 0.45, then falls to
    // 0. At t = 0.725 alpha is 0.5, which gives a circle 0.425.
    float t = p.life > 0 ? std::min(p.age / p.life, 1.0f) : 1.0f;
    float scale = t < 0.15f ? Lerp(0.5f, 1.0f, t / 0.15f) : Lerp(1.0f, 0.7f, (t - 0.15f) / 0.85f);
    float alpha = t < 0.45f ? 1.0f : 1.0f - (t - 0.45f) / 0.55f;
    p.rect->anchoredPosition = p.position;
    p.rect->sizeDelta = {p.size * scale, p.size * scale};
    p.rect->localRotation = p.emoji ? p.spin * p.age : 0;
    if (p.emoji) {
        p.image->color = Color{1, 1, 1, 0};
        p.image->emojiTint = Color{1, 1, 1, alpha};
    } else {
        p.image->color = p.color.WithAlpha(kCircleAlpha * alpha);
    }
}

void ParticleBurst::Update() {
    if (!playing_) return;
    const float dt = Time::unscaledDeltaTime;
    // Exponential damping makes the slowdown independent of frame rate: two steps of 0.05 s keep
    // exp(-0.3), about 74% of the speed, just as one step of 0.1 s does.
    const float damping = std::exp(-drag_ * dt);
    bool any = false;
    for (int i = 0; i < count_; ++i) {
        Piece& p = pieces_[i];
        if (p.age >= p.life) continue;
        p.age += dt;
        p.position = p.position + p.velocity * dt;
        p.velocity = p.velocity * damping;
        p.velocity.y += gravity_ * dt;
        if (p.age >= p.life) {
            p.node->SetActive(false);
            continue;
        }
        Apply(p);
        any = true;
    }
    if (any) return;
    // Cleared before the node is handed back, so that OnDestroy can't lower the count a second
    // time if the node is destroyed afterwards.
    playing_ = false;
    if (owner_ && !ownerLife_.expired()) owner_->Finished(node());
    else Node::Destroy(node());
}

void ParticleBurst::OnDestroy() {
    // Still playing means that Finished was not reached, so the burst is taken off the count here.
    if (playing_ && owner_ && !ownerLife_.expired()) owner_->Forget();
    playing_ = false;
}

}  // namespace engine::ui
