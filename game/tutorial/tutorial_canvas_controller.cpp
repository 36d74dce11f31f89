#include "game/tutorial/tutorial_canvas_controller.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/tutorial/tutorial_pointer.h"
#include "game/tutorial/tutorial_speech_bubble.h"
#include "game/tutorial/tutorial_spotlight_mask_controller.h"
#include "game/ui/ui_page.h"

namespace game {

using engine::Rect;
using engine::Vec2;
using engine::ui::RectTransform;
using engine::ui::UISystem;

namespace {

// Sibling indices count live siblings only, while a node destroyed this frame still holds its
// place in the list until the frame ends: put the node where it is the index-th live one.
void SetLiveSiblingIndex(engine::Node* node, int index) {
    // The node itself is left out of both counts. Among A, a destroyed D and B, index 1 gives raw
    // place 1 and index 2 gives raw place 3; an index past the end gives the last place.
    engine::Node* parent = node->parent();
    if (!parent) return;
    int live = 0;
    int raw = 0;
    for (const auto& child : parent->children()) {
        if (child.get() == node) continue;
        if (live == index) break;
        if (!child->IsDestroyed()) ++live;
        ++raw;
    }
    node->SetSiblingIndex(raw);
}

// Counts destroyed siblings too, unlike the live index above, so the result can go straight to
// SetSiblingIndex.
int RawIndexOf(const engine::Node* node) {
    const engine::Node* parent = node->parent();
    if (!parent) return 0;
    int raw = 0;
    for (const auto& child : parent->children()) {
        if (child.get() == node) return raw;
        ++raw;
    }
    return raw;
}

}  // namespace

TutorialCanvasController* TutorialCanvasController::Create(engine::Node* parent) {
    engine::Node* n = engine::ui::CreateUINode("Tutorial", parent);
    RectTransform::Of(n)->Stretch();
    auto* layer = n->AddComponent<TutorialCanvasController>();
    layer->canvas = n->AddComponent<engine::ui::Canvas>();
    layer->canvas->sortingOrder = DEFAULT_SORTING_ORDER;
    if (parent) layer->canvas->overrideSorting = true;
    else n->AddComponent<engine::ui::CanvasScaler>();
    // Drawn in this order: the dim, what is lifted above it, the speech bubble, the hand on top.
    layer->spotlight = TutorialSpotlightMaskController::Create(n);
    layer->dimGroup = layer->spotlight->node()->AddComponent<engine::ui::CanvasGroup>();
    layer->liftedRoot = engine::ui::CreateUINode("Lifted", n);
    RectTransform::Of(layer->liftedRoot)->Stretch();
    layer->speechBubble = TutorialSpeechBubble::Create(n);
    layer->pointer = TutorialPointer::Create(n);
    // Runs last because it hides the pieces built above and passes over those that are still null.
    layer->Init();
    return layer;
}

TutorialCanvasController::Placement TutorialCanvasController::Placement::Of(const engine::ui::RectTransform& rect) {
    return {rect.anchorMin, rect.anchorMax, rect.pivot, rect.anchoredPosition, rect.sizeDelta, rect.localScale,
            rect.localRotation};
}

// Writes back each field that Of reads; the two must stay in step, or a reset would leave behind
// something PlaceAt changed.
void TutorialCanvasController::Placement::ApplyTo(engine::ui::RectTransform& rect) const {
    rect.anchorMin = anchorMin;
    rect.anchorMax = anchorMax;
    rect.pivot = pivot;
    rect.anchoredPosition = anchoredPosition;
    rect.sizeDelta = sizeDelta;
    rect.localScale = localScale;
    rect.localRotation = localRotation;
}

// Forgets the lift records without moving their elements back; returning them is the work of
// ResetTutorialCanvas.
void TutorialCanvasController::Init() {
    lifted_.clear();
    fade_.Kill();
    dragLoop_ = {};
    if (spotlight) spotlight->Hide();
    if (pointer) pointer->Hide();
    if (speechBubble) speechBubble->Hide();
    if (canvas) canvas->SetEnabled(false);
}

bool TutorialCanvasController::IsLayerEnabled() const { return canvas && canvas->enabled(); }

void TutorialCanvasController::EnableLayer() {
    if (canvas) canvas->SetEnabled(true);
}

std::optional<Rect> TutorialCanvasController::RectOf(const RectTransform* element) const {
    if (!element || element->IsDestroyed()) return std::nullopt;
    // Through pixels, so an element of a canvas with another scale lands right too.
    const float k = UISystem::ScaleOf(element->node()) / UISystem::ScaleOf(node());
    // An element at x 100 on a canvas of scale 2 lies at pixel 200, which is 200 on a layer of
    // scale 1 and 100 on one of scale 2.
    const Rect& r = element->worldRect();
    return Rect{r.x * k, r.y * k, r.w * k, r.h * k};
}

std::optional<Vec2> TutorialCanvasController::PointOf(const RectTransform* element) const {
    const auto r = RectOf(element);
    if (!r) return std::nullopt;
    return r->Center();
}

// Takes the rectangle in layer units, as RectOf gives it, and solves for the local values that
// reproduce it. For a 100 by 50 rectangle at (300, 200), a world scale of 2, a centred pivot and
// an unscaled root at the origin, the size becomes 50 by 25, the scale 2 and the position (350,
// 225).
void TutorialCanvasController::PlaceAt(RectTransform* element, const Rect& units, Vec2 worldScale) const {
    const auto* root = RectTransform::Of(liftedRoot);
    const Rect origin = root ? root->worldRect() : Rect{};
    const Vec2 rootScale = root ? root->worldScale() : Vec2{1, 1};
    auto safe = [](float v) { return v == 0 ? 1.0f : v; };
    // With both anchors on one point, sizeDelta is the whole size and anchoredPosition is the
    // pivot's offset from the root's top-left corner.
    element->anchorMin = element->anchorMax = {0, 0};
    element->localScale = {worldScale.x / safe(rootScale.x), worldScale.y / safe(rootScale.y)};
    element->sizeDelta = {units.w / safe(worldScale.x), units.h / safe(worldScale.y)};
    const Vec2 pivotAt{units.x + element->pivot.x * units.w, units.y + element->pivot.y * units.h};
    element->anchoredPosition = {(pivotAt.x - origin.x) / safe(rootScale.x), (pivotAt.y - origin.y) / safe(rootScale.y)};
}

void TutorialCanvasController::ActivateTutorialCanvas(RectTransform* element, bool createDummy, bool fadeImage) {
    if (!element || element->IsDestroyed()) {
        engine::LogManager::LogWarning("[Tutorial] nothing to lift: the element is missing");
        return;
    }
    // A second lift would record the layer as the old parent, and the reset would then have no way
    // back to the real one.
    for (const auto& l : lifted_)
        if (l.element.get() == element) return;
    auto* parent = element->node()->parent() ? RectTransform::Of(element->node()->parent()) : nullptr;
    if (!parent) {
        engine::LogManager::LogWarning("[Tutorial] " + element->node()->name() +
                                       " cannot be lifted: it is not inside an interface element");
        return;
    }
    EnableLayer();

    Lifted rec;
    rec.element = element;
    rec.oldParent = parent;
    rec.placement = Placement::Of(*element);
    rec.siblingIndex = element->node()->SiblingIndex();
    rec.id = nextId_++;

    // Measured while the element is still under its old parent; after SetParent the same local
    // values would describe another place.
    const Rect units = *RectOf(element);
    const float k = UISystem::ScaleOf(element->node()) / UISystem::ScaleOf(node());
    const Vec2 worldScale{element->worldScale().x * k, element->worldScale().y * k};

    if (createDummy) {
        engine::Node* dummy = engine::ui::CreateUINode(DUMMY_NAME, parent->node());
        auto* d = RectTransform::Of(dummy);
        rec.placement.ApplyTo(*d);
        // A row or column sizes its children from what they ask for; the stand-in asks the same.
        if (auto* e = element->node()->GetComponent<engine::ui::LayoutElement>()) {
            auto* de = dummy->AddComponent<engine::ui::LayoutElement>();
            de->ignoreLayout = e->ignoreLayout;
            de->minWidth = e->minWidth;
            de->minHeight = e->minHeight;
            de->preferredWidth = e->preferredWidth;
            de->preferredHeight = e->preferredHeight;
            de->flexibleWidth = e->flexibleWidth;
            de->flexibleHeight = e->flexibleHeight;
        }
        dummy->SetActive(element->node()->activeSelf());
        SetLiveSiblingIndex(dummy, rec.siblingIndex);
        rec.dummy = d;
    }

    element->node()->SetParent(liftedRoot);
    PlaceAt(element, units, worldScale);
    const bool inRowOrColumn = parent->node()->GetComponent<engine::ui::HorizontalOrVerticalLayoutGroup>() != nullptr;
    lifted_.push_back(rec);
    // A row or column may still be settling (a child added this frame); once it has laid out,
    // the stand-in shows where the element belongs.
    if (inRowOrColumn && rec.dummy) StartRoutine(PlaceAfterLayout(rec.id));

    // A dim that is already up is left alone, so lifting a second element in the same step does
    // not make it flash.
    if (fadeImage && spotlight && !spotlight->IsShown()) {
        spotlight->Show();
        // An older fade still running would go on writing the opacity that is set to 0 here.
        fade_.Kill();
        dimGroup->alpha = 0;
        // The tween's lambdas hold this bare pointer, which is why the tween is linked to the
        // group's life token.
        engine::ui::CanvasGroup* group = dimGroup;
        fade_ = engine::tween::TweenManager::Instance()
                    .To([group] { return group->alpha; }, [group](float v) { group->alpha = v; }, 1.0f, FADE_DURATION)
                    .SetTarget(this)
                    .SetLink(dimGroup->LifeToken());
    }
}

engine::Routine TutorialCanvasController::PlaceAfterLayout(uint64_t id) {
    // The end of a frame comes after its layout pass, whether the lift happened inside a frame's
    // updates or between frames.
    co_await engine::EndOfFrame();
    // Looked up by id after the wait, because a pointer or index into the list may not hold once
    // other elements are lifted.
    for (auto& l : lifted_) {
        if (l.id != id) continue;
        RectTransform* element = l.element.get();
        RectTransform* dummy = l.dummy.get();
        if (!element || !dummy) co_return;
        const auto units = RectOf(dummy);
        const float k = UISystem::ScaleOf(dummy->node()) / UISystem::ScaleOf(node());
        if (units && units->w > 0 && units->h > 0)
            PlaceAt(element, *units, {dummy->worldScale().x * k, dummy->worldScale().y * k});
        co_return;
    }
}

void TutorialCanvasController::ResetTutorialCanvas() {
    // A layer already at rest is left untouched, its place among its siblings included.
    const bool idle = lifted_.empty() && !IsLayerEnabled() && !(spotlight && spotlight->IsShown()) &&
                      !(pointer && pointer->IsShown()) && !(speechBubble && speechBubble->IsShown()) &&
                      !dragLoop_.running;
    if (idle) return;
    // A placement still waiting for the end of the frame would have no record left to work on.
    StopAllRoutines();
    // Back in the reverse order, so elements lifted from one parent find their indices free.
    for (auto it = lifted_.rbegin(); it != lifted_.rend(); ++it) {
        RectTransform* element = it->element.get();
        RectTransform* parent = it->oldParent.get();
        RectTransform* dummy = it->dummy.get();
        if (!element) {
            if (dummy) engine::Node::Destroy(dummy->node());
            continue;
        }
        if (!parent) {
            // Its screen is gone; left on the layer it would float over the next one.
            engine::Node::Destroy(element->node());
            if (dummy) engine::Node::Destroy(dummy->node());
            continue;
        }
        element->node()->SetParent(parent->node());
        if (dummy && dummy->node()->parent() == parent->node()) {
            element->node()->SetSiblingIndex(RawIndexOf(dummy->node()));
        } else {
            SetLiveSiblingIndex(element->node(), it->siblingIndex);
        }
        if (dummy) engine::Node::Destroy(dummy->node());
        // The recorded values are relative to the old parent, so they go on after the element is
        // back under it.
        it->placement.ApplyTo(*element);
    }
    lifted_.clear();
    fade_.Kill();
    // The fade may have been cut off halfway, and a spotlight shown later without a lift does not
    // set the opacity itself.
    if (dimGroup) dimGroup->alpha = 1;
    if (spotlight) spotlight->Hide();
    if (speechBubble) speechBubble->Hide();
    ResetPointer();
    if (canvas) {
        canvas->SetEnabled(false);
        // Undoes the order SetSiblingAbovePage may have given the canvas.
        canvas->sortingOrder = DEFAULT_SORTING_ORDER;
    }
    node()->SetAsLastSibling();
}

void TutorialCanvasController::SetSiblingAbovePage(UIPage* page) {
    if (!page || page->IsDestroyed()) return;
    if (canvas) canvas->sortingOrder = page->surface()->sortingOrder + 1;
    if (node()->parent() && node()->parent() == page->node()->parent())
        SetLiveSiblingIndex(node(), page->node()->SiblingIndex() + 1);
}

void TutorialCanvasController::AlignToCorner(RectTransform* rect, UIAnchorCorner corner, Vec2 anchoredPosition) {
    if (!rect) return;
    // MiddleRight is 5: 5 % 3 = 2 gives x 1 and 5 / 3 = 1 gives y 0.5. The pivot takes the same
    // value, so an offset of zero sits flush inside the parent's edge and a negative x moves it
    // inwards.
    const int i = std::clamp(static_cast<int>(corner), 0, 8);
    // Columns left, centre, right; rows top, middle, bottom (the canvas's y grows downwards).
    const Vec2 anchor{0.5f * static_cast<float>(i % 3), 0.5f * static_cast<float>(i / 3)};
    rect->anchorMin = rect->anchorMax = rect->pivot = anchor;
    rect->anchoredPosition = anchoredPosition;
}

void TutorialCanvasController::ActivatePointer(Vec2 worldPosition, const std::string& animation) {
    if (!pointer) return;
    // Comes first, or Update would pull the hand back onto the drag path on a later frame.
    StopDragLoopPointer();
    EnableLayer();
    pointer->node()->SetAsLastSibling();
    pointer->SetDrag(false);
    pointer->SetTarget(worldPosition);
    pointer->Play(animation);
}

void TutorialCanvasController::ShowSpeech(const std::string& portraitEmoji, const std::string& line, Vec2 nearPoint,
                                          std::function<void()> onContinue) {
    if (!speechBubble) return;
    EnableLayer();
    speechBubble->Show(portraitEmoji, line, nearPoint, std::move(onContinue));
}

// Changes only the target, not the animation or visibility; a running drag loop goes on setting
// targets of its own.
void TutorialCanvasController::RepositionPointer(Vec2 worldPosition) {
    if (pointer) pointer->SetTarget(worldPosition);
}

void TutorialCanvasController::ActivateDragLoopPointer(Vec2 a, Vec2 b, float segmentDuration) {
    if (!pointer) return;
    StopDragLoopPointer();
    EnableLayer();
    pointer->node()->SetAsLastSibling();
    pointer->SetDrag(false);
    pointer->SetTarget(a);
    pointer->Play(TutorialPointer::IDLE);
    dragLoop_.running = true;
    dragLoop_.a = a;
    dragLoop_.b = b;
    // A negative duration counts as zero, which makes the hand jump from a to b.
    dragLoop_.segment = std::max(0.0f, segmentDuration);
    dragLoop_.clock = 0;
    // Update enters a phase only when the one before it runs out, so the first is entered by hand.
    EnterDragPhase(0);
}

// Leaves the hand visible where it is; ResetPointer is the one that hides it.
void TutorialCanvasController::StopDragLoopPointer() {
    if (!dragLoop_.running) return;
    dragLoop_.running = false;
    if (pointer) pointer->SetDrag(false);
}

void TutorialCanvasController::ResetPointer() {
    dragLoop_.running = false;
    if (pointer) pointer->Hide();
}

// With the default segment a round lasts 1/3 + 0.8 + 1/3 + 0.5, just under two seconds.
float TutorialCanvasController::PhaseLength(int phase) const {
    switch (phase) {
        case 0: return DRAG_PRESS_SECONDS;
        case 1: return dragLoop_.segment;
        case 2: return DRAG_RELEASE_SECONDS;
        default: return DRAG_REST_SECONDS;
    }
}

// Does what happens once at the start of a phase. It uses the pointer unchecked, so callers make
// sure there is one. The moving phase needs nothing here because Update sets its target each
// frame, and the rest keeps what the release set.
void TutorialCanvasController::EnterDragPhase(int phase) {
    dragLoop_.phase = phase;
    switch (phase) {
        case 0:
            pointer->SetTarget(dragLoop_.a);
            pointer->SetDrag(true);
            pointer->Play(TutorialPointer::DRAG_START);
            break;
        case 1: break;
        case 2:
            // The last moving frame usually falls short of b, so the hand is put exactly there
            // before it lets go.
            pointer->SetTarget(dragLoop_.b);
            pointer->SetDrag(false);
            break;
        default: break;
    }
}

void TutorialCanvasController::Update() {
    if (!dragLoop_.running || !pointer) return;
    // One clock for the whole round, carried over from phase to phase, so the loop keeps its
    // period however the frames fall.
    dragLoop_.clock += engine::Time::deltaTime;
    // At 0.30 s into the press, a frame of 0.10 s brings the clock to 0.40; the press takes 0.33
    // and the move starts with 0.07 already spent. A long frame may pass through several phases.
    while (dragLoop_.running && dragLoop_.clock >= PhaseLength(dragLoop_.phase)) {
        dragLoop_.clock -= PhaseLength(dragLoop_.phase);
        EnterDragPhase((dragLoop_.phase + 1) % 4);
        // Were all the phase lengths zero, the clock would never drop below one and the loop would
        // not end.
        if (PhaseLength(0) + PhaseLength(1) + PhaseLength(2) + PhaseLength(3) <= 0) break;
    }
    if (dragLoop_.running && dragLoop_.phase == 1) {
        // The loop above leaves the clock below the phase length, so t stays under 1. After 0.2 s
        // of 0.8, t is 0.25 and the easing puts the hand about 15% of the way along.
        const float t = dragLoop_.segment > 0 ? dragLoop_.clock / dragLoop_.segment : 1.0f;
        const float e = engine::tween::Evaluate(engine::tween::Ease::InOutSine, t);
        pointer->SetTarget({engine::Lerp(dragLoop_.a.x, dragLoop_.b.x, e), engine::Lerp(dragLoop_.a.y, dragLoop_.b.y, e)});
    }
}

// The tween manager runs the fade, so it is stopped here rather than left to outlast the layer.
void TutorialCanvasController::OnDestroy() { fade_.Kill(); }

std::vector<RectTransform*> TutorialCanvasController::LiftedElements() const {
    std::vector<RectTransform*> out;
    for (const auto& l : lifted_)
        if (auto* e = l.element.get()) out.push_back(e);
    return out;
}

}  // namespace game
