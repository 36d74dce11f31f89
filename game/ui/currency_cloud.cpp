/*
 * Plays clouds of icons that burst from a source rectangle, hang for a moment and then shrink into
 * a target, which pulses as they land. RegisterCase fills a registry keyed by name hash, giving
 * each kind its own element pool; SpawnCurrency looks a kind up, takes elements from that pool and
 * keeps the running cloud in active_ until its last element has arrived. Tweens drive the flight,
 * and the end of each element's path calls OnElementArrived, which runs the cloud's callback on
 * the first landing and gives the element back. The nodes hang under one overlay canvas built on
 * demand, and Clear settles pending callbacks before tearing everything down.
 */
#include "game/ui/currency_cloud.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/ui/pages/hud_widgets.h"

namespace game {

using engine::Node;
using engine::Vec2;
using engine::tween::Ease;
using engine::tween::TweenManager;
using engine::ui::RectTransform;

namespace {

// A uniformly random point inside the unit circle (the square root keeps the density even
// towards the rim).
Vec2 InsideUnitCircle() {
    // A quarter of the draws fall below 0.25 and so give a radius below 0.5, which matches the
    // quarter of the area that the inner disc covers. Without the root, half of the points would
    // crowd into it.
    float radius = std::sqrt(engine::Random::Value());
    float angle = engine::Random::Value() * 2.0f * std::numbers::pi_v<float>;
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

// The results serve as divisors, so zero, tiny, infinite and NaN scales become 1. Only the
// magnitude is tested, so a mirrored scale such as -2 passes unchanged.
float Usable(float scale) { return std::isfinite(scale) && std::fabs(scale) > 1e-6f ? scale : 1.0f; }

void PlaySound(const std::string& key) {
    if (!key.empty() && CurrencyCloud::playSound) CurrencyCloud::playSound(key);
}

}  // namespace

CurrencyCloud::Data::Data(const CurrencyCloudSettings& s)
    : name(s.name), hash(HashOf(s.name)), settings(s), cloudRadius(s.cloudRadius) {}

uint64_t CurrencyCloud::HashOf(std::string_view name) {
    // FNV-1a: the same on every platform and run, unlike std::hash.
    uint64_t h = 14695981039346656037ull;
    // The bytes are read as unsigned: where plain char is signed, a byte above 127 would be
    // sign-extended and the hash of a non-ASCII name would differ between platforms.
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void CurrencyCloud::Awake() {
    instance = this;
    for (const auto& settings : cases) RegisterCase(settings);
}

void CurrencyCloud::RegisterCase(const CurrencyCloudSettings& settings) {
    if (settings.name.empty()) {
        engine::PlatformLog::Error("Cloud without a name can't be registered!");
        return;
    }
    uint64_t hash = HashOf(settings.name);
    if (registry_.count(hash)) {
        engine::PlatformLog::Error("Cloud " + settings.name + " already registered!");
        return;
    }
    auto data = std::make_unique<Data>(settings);
    // The corrected radius lives only in Data::cloudRadius, while settings keeps the raw value, so
    // flights must read the former. Zero is accepted and makes the burst end where it began.
    if (!std::isfinite(data->cloudRadius) || data->cloudRadius < 0) {
        engine::PlatformLog::Warning("Cloud " + settings.name + " has an unusable radius; using the default");
        data->cloudRadius = DEFAULT_RADIUS;
    }
    if (settings.emoji.empty() && !settings.customTemplate)
        engine::PlatformLog::Warning("Cloud " + settings.name + " has no picture; its elements fly unseen");
    // The pool's factory keeps this raw pointer. It stays valid because the Data lives on the
    // heap: moving its unique_ptr into the registry, or a rehash of the map, does not change its
    // address.
    Data* raw = data.get();
    data->pool = std::make_unique<engine::ObjectPool<PooledElement>>(
        [this, raw] { return MakeElement(*raw); }, static_cast<size_t>(MAX_ELEMENTS),
        [](PooledElement& e) {
            // An element's node can be destroyed from outside while the pool still holds the
            // pointer, so the life token is asked before the node is touched.
            if (!e.life.expired()) Node::Destroy(e.node);
        },
        [](const PooledElement& e) { return !e.life.expired(); });
    registry_.emplace(hash, std::move(data));
}

bool CurrencyCloud::IsRegistered(std::string_view name) const { return registry_.count(HashOf(name)) > 0; }

std::vector<std::string> CurrencyCloud::RegisteredNames() const {
    std::vector<std::string> names;
    for (const auto& [hash, data] : registry_) names.push_back(data->name);
    // The registry is an unordered map, so its iteration order is arbitrary; sorting makes the
    // list repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

Node* CurrencyCloud::OverlayNode() { return EnsureOverlay(); }

Node* CurrencyCloud::EnsureOverlay() {
    // Both pointers are rebuilt together when the canvas was destroyed from outside, so call this
    // before using overlay_ or poolRoot_.
    if (overlay_ && !overlay_->IsDestroyed()) return overlay_;
    overlay_ = engine::ui::CreateCanvas("CurrencyCloudCanvas", OVERLAY_SORTING_ORDER, node());
    // The icons are decoration: taps go through to the pages below.
    auto* group = overlay_->AddComponent<engine::ui::CanvasGroup>();
    group->blocksRaycasts = false;
    group->interactable = false;
    // Idle elements are parked under this inactive node and so stay out of sight until TakeElement
    // moves them out.
    poolRoot_ = engine::ui::CreateUINode("Pool", overlay_);
    poolRoot_->SetActive(false);
    return overlay_;
}

// Builds one element for the pool, from the kind's template if it has one and otherwise from its
// emoji. A template that returns nothing or a destroyed node falls back to the emoji, so the cloud
// still plays. The configured size applies to the emoji only; a template keeps its own.
CurrencyCloud::PooledElement CurrencyCloud::MakeElement(Data& data) {
    EnsureOverlay();
    Node* n = nullptr;
    if (data.settings.customTemplate) {
        n = data.settings.customTemplate(poolRoot_);
        if (!n || n->IsDestroyed()) {
            engine::PlatformLog::Error("Cloud " + data.name + " template made no element; drawing its picture");
            n = nullptr;
        } else if (n->parent() != poolRoot_) {
            n->SetParent(poolRoot_);
        }
    }
    if (!n) {
        auto* image = engine::ui::CreateEmoji(data.name + "Element", poolRoot_, data.settings.emoji);
        n = image->node();
        RectTransform::Of(n)->SetSize(data.settings.size);
    }
    auto* rt = RectTransform::Of(n);
    if (!rt) rt = n->AddComponent<RectTransform>();
    // StartFlight fades an element either through its hooks or through a CanvasGroup, so one is
    // added when the node has neither.
    if (!n->GetComponent<CurrencyCloudElement>() && !n->GetComponent<engine::ui::CanvasGroup>())
        n->AddComponent<engine::ui::CanvasGroup>();
    n->SetActive(false);
    return {n, rt->LifeToken()};
}

CurrencyCloud::Element CurrencyCloud::TakeElement(Data& data, Node* parent) {
    Element element;
    element.pooled = data.pool->Get();
    Node* n = element.pooled.node;
    n->SetParent(parent);
    auto* rt = RectTransform::Of(n);
    rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
    // A pooled element comes back as its last flight left it, shrunk to COLLECT_SCALE, so scale
    // and rotation are reset here. Position and alpha are set by StartFlight.
    rt->localScale = {1, 1};
    rt->localRotation = 0;
    element.hooks = n->GetComponent<CurrencyCloudElement>();
    n->SetActive(true);
    return element;
}

void CurrencyCloud::ReturnElement(Data& data, Element& element) {
    Node* n = element.pooled.node;
    // The flight's tweens all use the node as their target, so this one call stops them. It comes
    // before the life check because they must stop even when the node is already gone.
    TweenManager::Instance().Kill(n);
    if (element.pooled.life.expired()) return;  // destroyed under us; the pool has nothing to keep
    n->SetActive(false);
    if (poolRoot_ && !poolRoot_->IsDestroyed()) n->SetParent(poolRoot_);
    data.pool->Release(element.pooled);
}

Vec2 CurrencyCloud::OverlayPositionOf(const RectTransform* rt) {
    const engine::Rect& r = rt->worldRect();
    Vec2 p{r.x + rt->pivot.x * r.w, r.y + rt->pivot.y * r.h};
    // Pages and the overlay may sit on canvases of different scale: go through pixels.
    float toOverlay = engine::ui::UISystem::ScaleOf(rt->node()) / Usable(engine::ui::UISystem::ScaleOf(overlay_));
    // For example, x = 120 on a canvas of scale 2 is pixel 240, which is 160 on an overlay of
    // scale 1.5.
    p = p * toOverlay;
    auto* overlayRect = RectTransform::Of(overlay_);
    const engine::Rect& o = overlayRect->worldRect();
    Vec2 s = overlayRect->worldScale();
    // Taking off the overlay's origin and scale gives a position that a child anchored at (0, 0),
    // such as the helper point, can use directly.
    return {(p.x - o.x) / Usable(s.x), (p.y - o.y) / Usable(s.y)};
}

void CurrencyCloud::SpawnCurrency(std::string_view key, RectTransform* rectTransform, RectTransform* targetTransform,
                                  int elementsAmount, const std::string& /*text*/,
                                  std::function<void()> onCurrencyHittedTarget) {
    uint64_t hash = HashOf(key);
    auto it = registry_.find(hash);
    if (it == registry_.end()) {
        engine::PlatformLog::Error("Cloud with hash " + std::to_string(hash) + " isn't registered!");
        return;
    }
    Data& data = *it->second;
    if (clearing_ || IsDestroyed()) {
        // The scene is going away: nothing can fly any more, but the credit must still land.
        if (onCurrencyHittedTarget) onCurrencyHittedTarget();
        return;
    }
    auto gone = [](RectTransform* rt) { return !rt || rt->IsDestroyed() || !rt->node() || rt->node()->IsDestroyed(); };
    if (gone(rectTransform) || gone(targetTransform)) {
        engine::PlatformLog::Error("Cloud " + data.name + " has no source or target to fly between; crediting at once");
        if (onCurrencyHittedTarget) onCurrencyHittedTarget();
        return;
    }
    if (elementsAmount > MAX_ELEMENTS) {
        engine::PlatformLog::Warning("Cloud " + data.name + " of " + std::to_string(elementsAmount) +
                                     " elements plays with " + std::to_string(MAX_ELEMENTS));
    }
    // 250 becomes 100 and 0 or -3 becomes 1, so at least one element flies and its landing can run
    // the callback.
    elementsAmount = std::clamp(elementsAmount, 1, MAX_ELEMENTS);

    EnsureOverlay();
    PlaySound(data.settings.appearSound);

    auto cloud = std::make_unique<Animation>();
    cloud->data = &data;
    cloud->target = targetTransform;
    cloud->targetLife = targetTransform->LifeToken();
    cloud->elementsAmount = elementsAmount;
    cloud->onCurrencyHittedTarget = std::move(onCurrencyHittedTarget);

    // The helper point sits on the target with its size on screen and rotation, so that the
    // elements fly in the target's frame and land on its pivot.
    Vec2 targetPos = OverlayPositionOf(targetTransform);
    Vec2 sourcePos = OverlayPositionOf(rectTransform);
    float pixelRatio = engine::ui::UISystem::ScaleOf(targetTransform->node()) /
                       Usable(engine::ui::UISystem::ScaleOf(overlay_));
    Vec2 overlayScale = RectTransform::Of(overlay_)->worldScale();
    // The scale is brought into the overlay's units and kept away from zero, because the source
    // offset is divided by it below.
    Vec2 helperScale{Usable(targetTransform->worldScale().x * pixelRatio / Usable(overlayScale.x)),
                     Usable(targetTransform->worldScale().y * pixelRatio / Usable(overlayScale.y))};

    cloud->helperPoint = engine::ui::CreateUINode("CloudPoint_" + data.name, overlay_);
    auto* helper = RectTransform::Of(cloud->helperPoint);
    helper->anchorMin = helper->anchorMax = {0, 0};
    helper->pivot = {0.5f, 0.5f};
    helper->sizeDelta = {0, 0};
    helper->anchoredPosition = targetPos;
    helper->localScale = helperScale;
    helper->localRotation = targetTransform->localRotation;
    // The helper's children live in its scaled space, so the offset is divided by that scale. With
    // the source at (100, 200), the target at (500, 50) and a scale of 2, flights start at (-200,
    // 75) and end at (0, 0).
    cloud->sourcePosition = {(sourcePos.x - targetPos.x) / helperScale.x, (sourcePos.y - targetPos.y) / helperScale.y};

    cloud->elements.reserve(static_cast<size_t>(elementsAmount));
    for (int i = 0; i < elementsAmount; ++i) cloud->elements.push_back(TakeElement(data, cloud->helperPoint));
    Animation* raw = cloud.get();
    // The cloud is listed before its flights start, since OnElementArrived looks it up in active_.
    // The raw pointer survives the move and any growth of the list because the Animation itself
    // stays on the heap.
    active_.push_back(std::move(cloud));
    for (size_t i = 0; i < raw->elements.size(); ++i) StartFlight(raw, i);
}

void CurrencyCloud::CreditThenFly(std::string_view key, RectTransform* source, CounterWidget* counter,
                                  int elementsAmount, const std::function<void()>& credit) {
    CurrencyCloud* cloud = instance;
    RectTransform* target = nullptr;
    if (counter && !counter->IsDestroyed())
        target = RectTransform::Of(counter->icon() ? counter->icon() : counter->node());
    if (!cloud || cloud->IsDestroyed() || !target || !source || !cloud->IsRegistered(key)) {
        if (credit) credit();
        return;
    }
    // The hold is taken before the credit so that it keeps the number from before it.
    std::shared_ptr<void> hold = counter->HoldValue();
    if (credit) credit();
    // The callback owns a copy of the hold, and the local one ends with this function. From then
    // on the counter keeps its old number until the callback drops the last copy.
    cloud->SpawnCurrency(key, source, target, elementsAmount, "", [hold]() mutable { hold.reset(); });
}

void CurrencyCloud::StartFlight(Animation* cloud, size_t index) {
    Element& element = cloud->elements[index];
    Node* n = element.pooled.node;
    auto* rt = RectTransform::Of(n);
    auto& tweens = TweenManager::Instance();
    auto life = LifeToken();

    rt->anchoredPosition = cloud->sourcePosition;
    std::function<void(float)> setAlpha;
    if (auto* hooks = element.hooks) {
        hooks->OnFlightStarted();
        setAlpha = [hooks](float a) { hooks->SetFlightAlpha(a); };
    } else {
        auto* group = n->GetComponent<engine::ui::CanvasGroup>();
        setAlpha = [group](float a) {
            if (group) group->alpha = a;
        };
    }
    setAlpha(0);
    tweens.To([] { return 0.0f; }, setAlpha, 1.0f, FADE_IN_DURATION).SetUnscaled().SetTarget(n).SetLink(life);

    auto getPos = [rt] { return rt->anchoredPosition; };
    auto setPos = [rt](Vec2 p) { rt->anchoredPosition = p; };
    Vec2 burstEnd = cloud->sourcePosition + InsideUnitCircle() * cloud->data->cloudRadius;
    float burst = engine::Random::Range(BURST_MIN_DURATION, BURST_MAX_DURATION);
    tweens.To(getPos, setPos, burstEnd, burst).SetEase(Ease::OutCubic).SetUnscaled().SetTarget(n).SetLink(life);

    // The collecting half is scheduled now with a delay rather than from the burst's end, so
    // that frame boundaries do not add up along the way and the arrival time stays exact.
    float collectAt = burst + HOLD_DURATION;
    tweens.To([rt] { return rt->localScale; }, [rt](Vec2 s) { rt->localScale = s; }, Vec2{COLLECT_SCALE, COLLECT_SCALE},
              COLLECT_DURATION)
        .SetEase(Ease::InExpo)
        .SetDelay(collectAt)
        .SetUnscaled()
        .SetTarget(n)
        .SetLink(life);
    // The start is the fixed burst end rather than the current position, so the path does not
    // depend on where the burst's last frame left the element.
    tweens.To([burstEnd] { return burstEnd; }, setPos, Vec2{0, 0}, COLLECT_DURATION)
        .SetEase(Ease::InSine)
        .SetDelay(collectAt)
        .SetUnscaled()
        .SetTarget(n)
        .SetLink(life)
        .OnComplete([this, cloud, index] { OnElementArrived(cloud, index); });
}

void CurrencyCloud::OnElementArrived(Animation* cloud, size_t index) {
    Element& element = cloud->elements[index];
    if (element.arrived) return;
    element.arrived = true;

    if (!cloud->hit) {
        cloud->hit = true;
        // The callback is moved out and the member cleared before the call, with hit already set,
        // so a callback that leads back here or into Clear cannot run it twice.
        if (auto callback = std::move(cloud->onCurrencyHittedTarget)) {
            cloud->onCurrencyHittedTarget = nullptr;
            std::weak_ptr<const void> life = LifeToken();
            callback();
            // The callback may end the scene (and with it this service and the cloud).
            if (life.expired()) return;
            // Only the pointer is compared, because the cloud, and the element reference into it,
            // may already be freed.
            bool stillActive = std::any_of(active_.begin(), active_.end(), [&](auto& c) { return c.get() == cloud; });
            if (!stillActive) return;
        }
    }

    if (element.hooks && !element.pooled.life.expired()) element.hooks->OnFlightEnded();
    PulseTarget(cloud);
    ReturnElement(*cloud->data, element);
    if (++cloud->finishedCount >= cloud->elementsAmount) OnAnimationFinished(cloud);
}

void CurrencyCloud::PulseTarget(Animation* cloud) {
    // Entries of dead targets go first, so that a new rectangle at a reused address does not
    // inherit an old pulse. Their tweens are killed before the erase because the entry's address
    // is their target key.
    for (auto it = pulses_.begin(); it != pulses_.end();) {
        if (it->second.targetLife.expired()) {
            TweenManager::Instance().Kill(&it->second);
            it = pulses_.erase(it);
        } else {
            ++it;
        }
    }
    if (!cloud->target || cloud->targetLife.expired()) return;

    Pulse& pulse = pulses_[cloud->target];
    const double now = engine::Time::unscaledTime;
    if (pulse.up.IsActive() || pulse.down.IsActive()) {
        // A pulse lasts 0.25 s, so landings in its first 0.2 s neither restart it nor play the
        // collect sound. A dense cloud therefore gives a steady beat instead of a stutter.
        double progress = (now - pulse.startedAt) / (PULSE_UP_DURATION + PULSE_DOWN_DURATION);
        if (progress < PULSE_RESTART_PROGRESS) return;
        pulse.up.Kill();
        pulse.down.Kill();
    }
    PlaySound(cloud->data->settings.collectSound);
    pulse.startedAt = now;
    pulse.targetLife = cloud->targetLife;

    RectTransform* target = cloud->target;
    auto get = [target] { return target->localScale; };
    auto set = [target](Vec2 s) { target->localScale = s; };
    auto& tweens = TweenManager::Instance();
    pulse.up = tweens.To(get, set, Vec2{PULSE_SCALE, PULSE_SCALE}, PULSE_UP_DURATION)
                   .SetUnscaled()
                   .SetTarget(&pulse)
                   .SetLink(cloud->targetLife);
    pulse.down = tweens.To(get, set, Vec2{1, 1}, PULSE_DOWN_DURATION)
                     .SetDelay(PULSE_UP_DURATION)
                     .SetUnscaled()
                     .SetTarget(&pulse)
                     .SetLink(cloud->targetLife);
}

void CurrencyCloud::OnAnimationFinished(Animation* cloud) {
    auto it = std::find_if(active_.begin(), active_.end(), [&](auto& c) { return c.get() == cloud; });
    if (it == active_.end()) return;
    // Taking ownership before the erase keeps the Animation alive to the end of this function,
    // while its elements and helper point are still needed.
    std::unique_ptr<Animation> owned = std::move(*it);
    active_.erase(it);
    for (auto& element : owned->elements)
        if (!element.arrived) ReturnElement(*owned->data, element);
    // The helper point goes last, since elements not yet arrived are its children until
    // ReturnElement moves them to the pool.
    if (owned->helperPoint && !owned->helperPoint->IsDestroyed()) Node::Destroy(owned->helperPoint);
}

void CurrencyCloud::OnDestroy() {
    Clear();
    // A newer service may have taken the pointer in its Awake, and that one must stay reachable.
    if (instance == this) instance = nullptr;
}

void CurrencyCloud::Clear() {
    // Set before any callback runs, so that a callback asking for another cloud of a registered
    // kind is credited at once instead of starting a flight during the teardown. It is not set
    // back, so a cleared service flies nothing more.
    clearing_ = true;
    auto& tweens = TweenManager::Instance();
    // The list is moved to a local one so that callbacks cannot change it during the loop.
    std::vector<std::unique_ptr<Animation>> clouds = std::move(active_);
    active_.clear();
    for (auto& cloud : clouds) {
        // A credit tied to a cloud is never lost to the end of a scene.
        if (!cloud->hit) {
            cloud->hit = true;
            if (auto callback = std::move(cloud->onCurrencyHittedTarget)) {
                cloud->onCurrencyHittedTarget = nullptr;
                callback();
            }
        }
        // The tweens hold raw pointers to the elements' rectangles, so they are stopped before the
        // nodes are destroyed.
        for (auto& element : cloud->elements) tweens.Kill(element.pooled.node);
        if (cloud->helperPoint && !cloud->helperPoint->IsDestroyed()) Node::Destroy(cloud->helperPoint);
    }
    for (auto& [target, pulse] : pulses_) tweens.Kill(&pulse);
    pulses_.clear();
    for (auto& [hash, data] : registry_)
        if (data->pool) data->pool->Clear();
    registry_.clear();
    if (overlay_ && !overlay_->IsDestroyed()) Node::Destroy(overlay_);
    overlay_ = nullptr;
    poolRoot_ = nullptr;
}

}  // namespace game
