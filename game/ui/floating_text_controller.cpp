/*
 * Runs two services: named floating texts taken from pooled cases, and a stack of timed notices. A
 * spawn hashes the name, finds the case through the links that Init builds, then sizes, places and
 * activates an instance. A notice request is merged, shown, queued or refused at once; after that
 * LateUpdate expires old notices, admits at most one waiting notice and lays out the stack.
 * Overlay canvases are made on demand, and life tokens tell when one has gone with its scene.
 */
#include "game/ui/floating_text_controller.h"

#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/ui/floating_text_behavior.h"
#include "game/ui/floating_text_label.h"
#include "game/ui/ui_controller.h"

namespace game {

using engine::Color;
using engine::Vec2;
using engine::ui::Canvas;
using engine::ui::CanvasScaler;
using engine::ui::RectTransform;
using engine::ui::UISystem;

namespace {

// The case whose look the notices borrow: Init takes its font size and weight, EnsureLayer its
// canvas scaling.
constexpr std::string_view kNoticeStyleCase = "spawner_hint";

float FiniteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Held within [lo, hi]; when the range is empty (the thing is larger than the room) the low
// edge wins, so the start of a text stays on screen.
float Within(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

bool Blank(const std::string& s) {
    // Unsigned, because isspace is undefined for negative char values, which the bytes of UTF-8
    // text can be. An empty string counts as blank.
    for (unsigned char c : s)
        if (!std::isspace(c)) return false;
    return true;
}

// The outermost canvas above a node, which sets the units it is laid out in.
const Canvas* RootCanvasOf(const engine::Node* n) {
    const Canvas* found = nullptr;
    // Climbs all the way up and overwrites the result at each canvas, so the last one found is the
    // outermost.
    for (const engine::Node* p = n; p; p = p->parent())
        if (auto* c = p->GetComponent<Canvas>()) found = c;
    return found;
}

}  // namespace

// Case matters, and callers that spawn by hash must use this same function. The multiplication
// wraps around, which unsigned arithmetic allows.
uint64_t FloatingTextController::NameHash(std::string_view name) {
    uint64_t h = 1469598103934665603ull;  // 64-bit FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A negative interval means no wait; one that is not finite becomes 0.12 seconds.
float FloatingTextController::Interval() const {
    return std::isfinite(notificationInterval) ? std::max(0.0f, notificationInterval) : 0.12f;
}

std::filesystem::path FloatingTextController::DefaultConfigFile() {
    return engine::Paths::AssetFolder() / "config" / "floating_texts.json";
}

// ---------------------------------------------------------------- set-up and lifecycle

void FloatingTextController::Init() {
    instance = this;
    // The links are rebuilt from nothing on each Init. A case that fails a check below stays in
    // the list but cannot be found by name.
    floatingTextLink_.clear();
    for (size_t i = 0; i < floatingTextCases.size(); ++i) {
        FloatingTextCase& c = floatingTextCases[i];
        if (c.name.empty()) {
            engine::PlatformLog::Error(
                "[Floating Text]: Floating Text initialization failed. A unique name (ID) must be provided. Please "
                "ensure the 'name' field is not empty before proceeding.");
            continue;
        }
        if (!c.floatingTextBehavior) {
            engine::PlatformLog::Error(fmt::format(
                "Floating Text ({0}) initialization failed. No Floating Text Behavior linked. Please assign a valid "
                "Floating Text Behavior before proceeding.",
                c.name));
            continue;
        }
        const uint64_t h = NameHash(c.name);
        // Only hashes are compared, here and in lookups, so equal hashes are taken for equal
        // names.
        if (floatingTextLink_.count(h)) {
            engine::PlatformLog::Error(
                fmt::format("[Floating Text]: the name '{}' is used by two cases; the first one is kept.", c.name));
            continue;
        }
        if (!c.objectsContainer && !c.objectsContainerPath.empty()) {
            c.objectsContainer = engine::SceneManager::Instance().FindNode(c.objectsContainerPath);
            if (!c.objectsContainer)
                engine::PlatformLog::Warning(fmt::format("[Floating Text]: no node '{}' for the texts of '{}'; they "
                                                         "go on the floating-text canvas.",
                                                         c.objectsContainerPath, c.name));
        }
        if (!c.objectsContainer) c.objectsContainer = FloatingTextCanvas();
        // Needs the container set above, since a case without one makes no instances.
        c.Prewarm();
        // A position rather than a pointer, so it survives the vector moving its elements.
        floatingTextLink_[h] = i;
    }

    // Notices take the font size and weight of the "No Space!" text, so both read alike.
    HideAll();
    if (auto it = floatingTextLink_.find(NameHash(kNoticeStyleCase)); it != floatingTextLink_.end()) {
        FloatingTextCase& hint = floatingTextCases[it->second];
        // With a pool size of 0 there is no instance to read the style from, so one is made and
        // handed straight back without a completion event.
        if (hint.Instances().empty())
            if (FloatingTextBehavior* made = hint.Get()) made->ReturnToPool();  // a pool of none
        auto all = hint.Instances();
        if (!all.empty() && all.front()->text) {
            // Replaces the size and weight that the settings gave for notices.
            noticeStyle.fontSize = all.front()->text->fontSize;
            noticeStyle.bold = all.front()->text->bold;
        }
    }
    // OnEnable subscribes under the same test, so whichever runs first does it and HideAll is not
    // hooked up twice.
    if (!sceneLoaded_)
        sceneLoaded_ = engine::SceneManager::Instance().sceneLoaded.Subscribe([this](engine::Scene*) { HideAll(); });
}

void FloatingTextController::OnEnable() {
    if (!sceneLoaded_)
        sceneLoaded_ = engine::SceneManager::Instance().sceneLoaded.Subscribe([this](engine::Scene*) { HideAll(); });
}

void FloatingTextController::OnDisable() { HideAll(); }

void FloatingTextController::OnDestroy() {
    HideAll();
    // The handler captures this controller, so it must not outlive it.
    if (sceneLoaded_) engine::SceneManager::Instance().sceneLoaded.Unsubscribe(sceneLoaded_);
    sceneLoaded_ = {};
    // Another controller may have taken over in its Init; its registration is left alone.
    if (instance == this) instance = nullptr;
    Forget();
}

// Drops the pointers without destroying any node. The next use of an overlay makes a new one.
void FloatingTextController::Forget() {
    freeViews_.clear();
    layer_ = nullptr;
    layerLife_.reset();
    textCanvas_ = nullptr;
    textCanvasLife_.reset();
}

engine::Node* FloatingTextController::CreateOverlay(const std::string& name, int sortingOrder, Vec2 reference,
                                                    float match) {
    // Under the controller when that makes a root canvas, so the overlay lives and goes with
    // it; a controller placed inside a canvas gets a root of its own scene instead.
    engine::Node* parent = node()->GetComponentInParent<Canvas>() ? nullptr : node();
    engine::Node* n = engine::ui::CreateUINode(name, parent);
    // A root without a parent does not follow a persistent controller by itself, so it is marked
    // to survive scene loads as well.
    if (!parent && node()->scene() == engine::SceneManager::Instance().PersistentScene())
        engine::Node::DontDestroyOnLoad(n);
    RectTransform::Of(n)->Stretch();
    auto* canvas = n->AddComponent<Canvas>();
    canvas->sortingOrder = sortingOrder;
    auto* scaler = n->AddComponent<CanvasScaler>();
    scaler->referenceResolution = reference;
    scaler->matchWidthOrHeight = match;
    // Shows things, never takes a tap: the board and the pages below keep every touch.
    auto* group = n->AddComponent<engine::ui::CanvasGroup>();
    group->blocksRaycasts = false;
    group->interactable = false;
    return n;
}

engine::Node* FloatingTextController::FloatingTextCanvas() {
    // The pointer alone proves nothing, as the canvas may have been destroyed with its scene; the
    // token expires when that happens.
    if (textCanvas_ && !textCanvasLife_.expired()) return textCanvas_;
    // Made just to read the scaler's default resolution and match value.
    CanvasScaler def;
    textCanvas_ = CreateOverlay("[Floating Texts]", kFloatingTextSortingOrder, def.referenceResolution,
                                def.matchWidthOrHeight);
    textCanvasLife_ = textCanvas_->GetComponent<Canvas>()->LifeToken();
    return textCanvas_;
}

void FloatingTextController::EnsureLayer() {
    if (LayerAlive()) return;
    // A layer that went away (with its scene) took its views along.
    freeViews_.clear();
    // The notices outlive their views: LayoutNotices makes a new view wherever it finds null.
    for (auto& n : notices_) n.View = nullptr;
    // Used when the hint case has no live label under a scaled canvas. Otherwise its scaling is
    // copied below, so that equal font sizes come out equally large on screen.
    Vec2 reference{1080, 1920};
    float match = 0;
    if (const FloatingTextCase* hint = FindCase(kNoticeStyleCase)) {
        auto all = hint->Instances();
        const engine::Node* textNode = !all.empty() && all.front()->text ? all.front()->text->node() : nullptr;
        if (const Canvas* root = textNode ? RootCanvasOf(textNode) : nullptr)
            if (auto* scaler = root->node()->GetComponent<CanvasScaler>()) {
                reference = scaler->referenceResolution;
                match = scaler->matchWidthOrHeight;
            }
    }
    layer_ = CreateOverlay("[Notices]", kNoticeSortingOrder, reference, match);
    layerLife_ = layer_->GetComponent<Canvas>()->LifeToken();
}

// ---------------------------------------------------------------- named floating texts

const FloatingTextCase* FloatingTextController::FindCase(std::string_view name) const {
    auto it = floatingTextLink_.find(NameHash(name));
    // The range check covers a case list that was replaced by a shorter one after Init.
    if (it == floatingTextLink_.end() || it->second >= floatingTextCases.size()) return nullptr;
    return &floatingTextCases[it->second];
}

FloatingTextBehavior* FloatingTextController::GetFloatingText(std::string_view name) {
    return GetFloatingText(NameHash(name));
}

FloatingTextBehavior* FloatingTextController::GetFloatingText(uint64_t nameHash) {
    auto it = floatingTextLink_.find(nameHash);
    if (it == floatingTextLink_.end() || it->second >= floatingTextCases.size()) return nullptr;
    return floatingTextCases[it->second].Get();
}

FloatingTextBehavior* FloatingTextController::SpawnFloatingText(std::string_view name, const std::string& text,
                                                                Vec2 position, std::optional<engine::Vec3> rotation,
                                                                float scaleMultiplier, Color color) {
    return SpawnFloatingText(NameHash(name), text, position, rotation, scaleMultiplier, color);
}

FloatingTextBehavior* FloatingTextController::SpawnFloatingText(uint64_t nameHash, const std::string& text,
                                                                Vec2 position, std::optional<engine::Vec3> rotation,
                                                                float scaleMultiplier, Color color) {
    FloatingTextBehavior* b = GetFloatingText(nameHash);
    if (!b) return nullptr;
    // Zero is accepted as it is; negative and non-finite multipliers become 1.
    if (!std::isfinite(scaleMultiplier) || scaleMultiplier < 0) scaleMultiplier = 1;

    // Measured with the default filled in, because Activate shows that when the text is empty.
    const std::string& shown = b->TextFor(text);
    Vec2 natural = b->text ? b->text->PreferredSizeOf(shown) : Vec2{};
    if (auto* rt = RectTransform::Of(b->node())) {
        // The rectangle hugs the text (outline included), so the text never wraps.
        const float pad = b->text ? b->text->outlineWidth * 2 + 4 : 0;
        // An outline of 3 gives a pad of 3 * 2 + 4 = 10, so a text of 200 by 60 gets a rectangle
        // of 210 by 70.
        rt->sizeDelta = {natural.x + pad, natural.y + pad};
    }
    const Vec2 size = natural * scaleMultiplier;

    engine::Node* container = b->node()->parent();
    if (const Canvas* canvas = container ? RootCanvasOf(container) : nullptr) {
        const float scale = UISystem::ScaleOf(canvas->node());
        const Vec2 screen = UISystem::ScreenSize();
        // Pixels to canvas units: a screen 1080 pixels wide at scale 1.5 is 720 units.
        const float w = screen.x / scale, h = screen.y / scale;
        // A coordinate that is not finite falls back to the middle of its axis.
        if (!std::isfinite(position.x)) position.x = w * 0.5f;
        if (!std::isfinite(position.y)) position.y = h * 0.5f;
        const float m = FiniteOr(screenEdgeMargin, 0);
        // The position is the text's centre, so half its width is kept free on either side. At 720
        // units, a text 200 wide with a margin of 20 stays between 120 and 600, and x 50 becomes
        // 120.
        position.x = Within(position.x, size.x * 0.5f + m, w - size.x * 0.5f - m);
        position.y = Within(position.y, size.y * 0.5f + m, h - size.y * 0.5f - m);
    }
    b->PlaceAt(position);
    if (rotation) b->SetRotation(*rotation);
    b->node()->SetAsLastSibling();  // the newest on top
    b->node()->SetActive(true);
    // Comes last because the base kind reports completion inside this call, by which time the text
    // is in place and its node is switched on.
    b->Activate(text, scaleMultiplier, color);
    return b;
}

void FloatingTextController::Unload() {
    HideAll();
    // Returns the instances without raising their completion events.
    for (auto& c : floatingTextCases) c.ReturnAll();
}

// ---------------------------------------------------------------- notices

int32_t FloatingTextController::Show(const std::string& text, FloatingTextOptions options) {
    // Zero means that nothing was shown or queued; ids start at 1.
    if (!instance) return 0;
    return instance->ShowNotice(text, std::move(options));
}

void FloatingTextController::Hide(int32_t id) {
    if (instance) instance->HideNotice(id);
}

void FloatingTextController::ClearByKey(const std::string& key) {
    if (instance) instance->ClearNoticesByKey(key);
}

int32_t FloatingTextController::ShowNotice(const std::string& text, FloatingTextOptions options) {
    if (Blank(text)) return 0;
    const double now = engine::Time::realtimeSinceStartup();

    if (!options.MergeKey.empty()) {
        const double window = FiniteOr(options.MergeWindow, 0.5f);
        auto merge = [&](Notice& n) {
            // Summed in 64 bits, because 2147483647 + 5 would overflow 32; the result is clamped
            // back to the 32-bit range.
            const int64_t sum = static_cast<int64_t>(n.Options.Value) + options.Value;
            n.Options.Value = static_cast<int32_t>(std::clamp<int64_t>(
                sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
            // The formatter of the existing notice decides. Of the new request just the value and,
            // without a formatter, the text are used; its other display options are dropped.
            n.Text = n.Options.ValueFormatter ? n.Options.ValueFormatter(n.Options.Value) : n.Text + "\n" + text;
            // Restarts both the display time and the merge window, so a steady stream of requests
            // keeps one notice going. The caller gets the existing id.
            n.Started = n.Merged = now;
            return n.Id;
        };
        // The window comes from the new request and runs from the last merge, or from the notice's
        // creation if there was none.
        auto accepts = [&](const Notice& n) { return n.Options.MergeKey == options.MergeKey && now - n.Merged <= window; };
        for (auto& n : notices_)
            if (accepts(n)) return merge(n);
        for (auto& n : pending_)
            if (accepts(n)) return merge(n);
    }

    Notice notice;
    // Starts again at 1 after the largest value, which avoids signed overflow and keeps 0 free for
    // "none".
    notificationId_ = notificationId_ == std::numeric_limits<int32_t>::max() ? 1 : notificationId_ + 1;
    notice.Id = notificationId_;
    notice.Text = text;
    notice.Options = std::move(options);
    notice.Merged = now;
    const auto policy = notice.Options.QueuePolicy;

    // Index 0 is the oldest because Display appends. The freed slot does not bypass the tests
    // below: the new notice may still have to queue.
    if (policy == FloatingTextQueuePolicy::ReplaceOldest && static_cast<int>(notices_.size()) >= MaxShown())
        RemoveShown(0);
    // A notice may not overtake those already waiting, even an immediate one; Immediate skips just
    // the interval.
    if (static_cast<int>(notices_.size()) < MaxShown() && pending_.empty() &&
        (notice.Options.Immediate || now >= nextNotification_)) {
        const int32_t id = notice.Id;
        Display(std::move(notice), now);
        return id;
    }
    if (policy == FloatingTextQueuePolicy::DropNewest) return 0;
    // A full queue refuses the newcomer whatever its priority.
    if (static_cast<int>(pending_.size()) >= MaxPending()) return 0;

    // Ahead of every waiting notice of strictly lower priority; equal ones keep their order.
    size_t at = pending_.size();
    while (at > 0 && pending_[at - 1].Options.Priority < notice.Options.Priority) --at;
    const int32_t id = notice.Id;
    // With waiting priorities 5, 3, 3 and 1, a new 3 goes in at index 3, just before the 1.
    pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(at), std::move(notice));
    return id;
}

void FloatingTextController::Display(Notice notice, double now) {
    // Must come before a free view is taken: if the layer has died, this clears the list of views
    // that died with it.
    EnsureLayer();
    NoticeView* view = nullptr;
    if (!freeViews_.empty()) {
        view = freeViews_.back();
        freeViews_.pop_back();
    } else {
        view = NoticeView::Create(layer_, noticeStyle);
    }
    // Drawn first by the next layout, which knows where it goes.
    view->group->alpha = 0;
    view->node()->SetActive(false);
    view->node()->SetAsLastSibling();
    notice.View = view;
    notice.Started = now;
    notices_.push_back(std::move(notice));
    // The interval counts from this display, also after an immediate notice.
    nextNotification_ = now + Interval();
}

void FloatingTextController::RemoveShown(size_t index) {
    if (index >= notices_.size()) return;
    NoticeView* view = notices_[index].View;
    notices_.erase(notices_.begin() + static_cast<std::ptrdiff_t>(index));
    // A view is kept for reuse only while its layer lives; otherwise the pointer may dangle and is
    // dropped.
    if (view && LayerAlive()) {
        view->node()->SetActive(false);
        freeViews_.push_back(view);
    }
}

void FloatingTextController::HideNotice(int32_t id) {
    // Runs backwards so that erasing an entry does not shift those still to be visited.
    for (size_t i = notices_.size(); i-- > 0;)
        if (notices_[i].Id == id) RemoveShown(i);
    std::erase_if(pending_, [id](const Notice& n) { return n.Id == id; });
}

void FloatingTextController::ClearNoticesByKey(const std::string& key) {
    // An empty key means "does not merge"; without this test it would match all notices that have
    // no key.
    if (key.empty()) return;
    for (size_t i = notices_.size(); i-- > 0;)
        if (notices_[i].Options.MergeKey == key) RemoveShown(i);
    std::erase_if(pending_, [&key](const Notice& n) { return n.Options.MergeKey == key; });
}

void FloatingTextController::HideAll() {
    while (!notices_.empty()) RemoveShown(notices_.size() - 1);
    pending_.clear();
    // Lets the next notice appear without waiting out the interval.
    nextNotification_ = 0;
}

void FloatingTextController::LateUpdate() {
    const double now = engine::Time::realtimeSinceStartup();
    for (size_t i = notices_.size(); i-- > 0;) {
        const Notice& n = notices_[i];
        // A duration that is not finite counts as 2 seconds, and 0.01 is the least. LayoutNotices
        // derives the same value for its fades, so the two must change together.
        if (now - n.Started >= std::max(FiniteOr(n.Options.Duration, 2.0f), 0.01f)) RemoveShown(i);
    }
    // Runs after expiry, so a slot freed above is filled in the same frame, and before the layout,
    // which makes the new notice visible. One notice is admitted per call.
    if (!pending_.empty() && static_cast<int>(notices_.size()) < MaxShown() && now >= nextNotification_) {
        Notice next = std::move(pending_.front());
        pending_.erase(pending_.begin());
        Display(std::move(next), now);
    }
    LayoutNotices(now);
}

void FloatingTextController::LayoutNotices(double now) {
    if (notices_.empty()) return;
    EnsureLayer();
    const float scale = UISystem::ScaleOf(layer_);
    const Vec2 screen = UISystem::ScreenSize();
    const float canvasW = screen.x / scale, canvasH = screen.y / scale;
    const engine::Rect inset = UISystem::SafeAreaInsets();  // pixels: left, top, right, bottom

    // The safe area in canvas units, y measured upwards from the bottom edge of the canvas.
    const float left = inset.x / scale, right = canvasW - inset.w / scale;
    const float bottom = inset.h / scale, top = canvasH - inset.y / scale;
    // At least 1, so the sizes derived below stay positive even if the insets cover the screen.
    const float W = std::max(right - left, 1.0f), H = std::max(top - bottom, 1.0f);

    // A popup sits in the middle of the screen with its title and close button on top, where
    // notices normally appear; while one is open the notices stack from the top edge instead.
    const bool popupOpen = UIController::IsPopupOpened();
    // `stack` is the height used so far including gaps, and `limit` is the highest point the next
    // notice's top edge may reach. Both move downwards as notices are placed, oldest first.
    float stack = 0, limit = top;
    for (Notice& n : notices_) {
        if (!n.View) {
            n.View = NoticeView::Create(layer_, noticeStyle);
            n.View->node()->SetActive(false);
        }
        const FloatingTextOptions& o = n.Options;
        const float duration = std::max(FiniteOr(o.Duration, 2.0f), 0.01f);
        // A size of zero or less, or one that is not finite, means the shared notice style.
        const float fontSize = o.FontSize > 0 && std::isfinite(o.FontSize) ? o.FontSize : noticeStyle.fontSize;
        const int lines = std::max(1, o.MaxLines);
        const float lineSpacing = FiniteOr(o.LineSpacing, 0);
        // The text may take 5 to 80 percent of the safe width: at 1000 units a ratio of 0.9 still
        // gives 800.
        const float maxWidth = std::max(W * std::clamp(FiniteOr(o.MaxWidthRatio, 0.8f), 0.05f, 0.8f), 1.0f);
        const float padX = std::clamp(FiniteOr(o.Padding.x, 24), 0.0f, 0.1f * W);
        const float padY = std::clamp(FiniteOr(o.Padding.y, 12), 0.0f, 0.1f * H);

        const Vec2 measured = n.View->SetContent(n.Text, fontSize, noticeStyle.bold, lineSpacing, lines, o.TextColor,
                                                 std::max(maxWidth - 2 * padX, 1.0f), scale);
        // Room for the allowed lines: font size 40, two lines and spacing 5 give 40 * 1.5 * 2 + 5
        // = 125. Taller text does not make the box grow.
        const float textCap = fontSize * 1.5f * lines + std::max(lineSpacing, 0.0f) * std::max(lines - 1, 0);
        const float h = std::min(2 * padY + std::min(measured.y, textCap), H);

        // The first notice placed is exempt, since `stack` is still 0; its height is already held
        // to that of the safe area.
        if (stack > 0 && bottom > limit - h) {
            // No room below the notices above: it waits unseen, and its time waits with it.
            n.View->node()->SetActive(false);
            n.Started += engine::Time::unscaledDeltaTime;
            // `stack` and `limit` stay as they were, so a smaller notice later in the list can
            // still be placed.
            continue;
        }
        const float width = std::min(maxWidth, measured.x + 2 * padX);
        const Vec2 anchor{engine::Clamp01(FiniteOr(o.Anchor.x, 0.5f)),
                          popupOpen ? 1.0f : engine::Clamp01(FiniteOr(o.Anchor.y, 0.65f))};
        // With the anchor at 1, this puts the first notice's top edge one gap below the top of the
        // safe area.
        const float offsetY = popupOpen ? -kNoticeGap - h * 0.5f : FiniteOr(o.Offset.y, 0);
        const float x = Within(FiniteOr(o.Offset.x, 0) + left + W * anchor.x, left + width * 0.5f, right - width * 0.5f);
        // Subtracting `stack` moves each notice down by those before it, and the upper bound keeps
        // it clear of the one above even when their heights or anchors differ.
        const float y = Within(offsetY + bottom + H * anchor.y - stack, bottom + h * 0.5f, limit - h * 0.5f);

        const float elapsed = static_cast<float>(now - n.Started);
        // Each fade gets at most half the duration, so the two do not overlap: a notice of 0.4
        // seconds with a fade-out of 0.3 fades for 0.2.
        const float fadeIn = std::clamp(FiniteOr(o.FadeIn, 0.15f), 0.0f, duration * 0.5f);
        const float fadeOut = std::clamp(FiniteOr(o.FadeOut, 0.3f), 0.0f, duration * 0.5f);
        const float in = fadeIn > 0 ? engine::Clamp01(elapsed / fadeIn) : 1.0f;
        const float out = fadeOut > 0 ? engine::Clamp01((duration - elapsed) / fadeOut) : 1.0f;

        n.View->node()->SetActive(true);
        // The layout measures y upwards from the bottom, and the subtraction turns it into a
        // distance from the top: 1170 on a canvas 1920 high becomes 750. The smaller of the two
        // fades sets the opacity.
        n.View->Place({x, canvasH - y}, {width, h}, {padX, padY}, o.BackgroundColor, std::min(in, out));
        // The next notice has to start one gap below this one's bottom edge.
        limit = y - h * 0.5f - kNoticeGap;
        stack += h + kNoticeGap;
    }
}

}  // namespace game
