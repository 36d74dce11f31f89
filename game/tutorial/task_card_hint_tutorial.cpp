/*
 * Runs the life of a hint on a task card: events ask for a try, the try runs on the next frame,
 * and a card that qualifies waits out PENDING_DELAY before the highlight appears. TryShow is the
 * one place that decides between showing, waiting and hiding. Hints share one layer, so a hint
 * claims it with its pending or shown card and wakes the others when it lets go. LateUpdate keeps
 * a shown highlight on its card. Subclasses supply the card, the point target and their own
 * events.
 */
#include "game/tutorial/task_card_hint_tutorial.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/merge/ui/ui_game.h"
#include "game/tasks/ui/task_card_view.h"
#include "game/town/character_controller.h"
#include "game/tutorial/first_start_tutorial.h"
#include "game/tutorial/tutorial_bounds_helper.h"
#include "game/tutorial/tutorial_canvas_controller.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/tutorial/tutorial_pointer.h"
#include "game/tutorial/tutorial_speech_bubble.h"
#include "game/tutorial/tutorial_spotlight_mask_controller.h"
#include "game/ui/ui_controller.h"

namespace game {

using engine::Rect;
using engine::ui::RectTransform;

namespace {

// The hints share one layer, hand and spotlight: one hint holds them at a time.
bool AnotherHintHoldsTheLayer(const TaskCardHintTutorial* self) {
    // A card that is still waiting for its delay counts as well. Of two hints that try in the same
    // frame, the first sets its pending card and the second sees it and stands back.
    const TutorialController* controller = TutorialController::instance;
    if (!controller) return false;
    for (const auto& t : controller->tutorials) {
        const auto* hint = dynamic_cast<const TaskCardHintTutorial*>(t.get());
        if (hint && hint != self && (hint->IsHighlightShown() || hint->PendingCard())) return true;
    }
    return false;
}

}  // namespace

void TaskCardHintTutorial::OnStarted() {
    // The flag keeps a second start from subscribing twice; StopAll clears it, so a later start
    // subscribes again.
    if (!subscribed_) {
        subscribed_ = true;
        pageOpened_ = UIController::PageOpened.Subscribe([this](UIPage*, std::type_index type) {
            if (FinishesOnPage(type)) {
                CancelPending();
                HideHighlight();
                FinishTutorial();
                return;
            }
            RequestTryShow();
        });
        pageClosed_ = UIController::PageClosed.Subscribe([this](UIPage*, std::type_index) { RequestTryShow(); });
        SubscribeEvents();
    }
    RequestTryShow();
}

void TaskCardHintTutorial::OnFinished() { StopAll(); }

void TaskCardHintTutorial::OnUnloaded() { StopAll(); }

void TaskCardHintTutorial::OnDestroy() { StopAll(); }

// Shared by finishing, unloading and destruction, and harmless when repeated, as each part checks
// or resets its own state.
void TaskCardHintTutorial::StopAll() {
    if (subscribed_) {
        subscribed_ = false;
        UIController::PageOpened.Unsubscribe(pageOpened_);
        UIController::PageClosed.Unsubscribe(pageClosed_);
        pageOpened_ = pageClosed_ = {};
        UnsubscribeEvents();
    }
    StopAllRoutines();
    // The stopped routine can no longer clear this flag itself. Left at true, it would make
    // RequestTryShow refuse every later request.
    tryScheduled_ = false;
    CancelPending();
    HideHighlight();
}

// Merges requests: three events in one frame lead to a single TryShow on the next.
void TaskCardHintTutorial::RequestTryShow() {
    if (tryScheduled_ || IsDestroyed()) return;
    tryScheduled_ = true;
    StartRoutine(NextFrameTry());
}

engine::Routine TaskCardHintTutorial::NextFrameTry() {
    co_await engine::NextFrame();
    tryScheduled_ = false;
    TryShow();
}

void TaskCardHintTutorial::TryShow() {
    if (!IsActive()) return;
    RefreshEvents();
    UITaskCard* card = ActiveCard();
    // The first-start tutorial shares the layer, the hand and the spotlight: the hints wait for it.
    const bool holds = card && !card->IsExiting() && FirstStartTutorial::IsCompleted() &&
                       UIController::HasPage<UIGame>() && UIController::IsDisplayed<UIGame>() &&
                       !AnotherHintHoldsTheLayer(this);
    if (!holds) {
        CancelPending();
        HideHighlight();
        return;
    }
    // The same card is already shown or waiting, so further events neither restart the delay nor
    // replay the highlight.
    if ((highlightShown && cachedCard.get() == card) || pendingCard.get() == card) return;
    // Letting go here wakes the other hints, but they only look on the next frame. By then
    // pendingCard is set again, so this hint keeps the layer while it moves from one card to
    // another.
    HideHighlight();
    CancelPending();
    pendingCard = card;
    pendingTimer = engine::tween::TweenManager::Instance()
                       .DelayedCall(PENDING_DELAY, [this] { OnPendingElapsed(); })
                       .SetTarget(this)
                       .SetLink(LifeToken());
}

// The pending state is cleared before showing, since the wait is over either way. The active card
// is asked for again because it may have changed during the delay.
void TaskCardHintTutorial::OnPendingElapsed() {
    UITaskCard* card = pendingCard.get();
    pendingCard.reset();
    pendingTimer = {};
    if (card && card == ActiveCard() && IsActive()) ShowOn(card);
}

void TaskCardHintTutorial::CancelPending() {
    // Taken before the state is cleared. Waking the others only when something was really given up
    // matters: two hints without a card would otherwise wake each other on every frame without
    // end.
    const bool had = static_cast<bool>(pendingCard) || pendingTimer.IsActive();
    pendingTimer.Kill();
    pendingTimer = {};
    pendingCard.reset();
    if (had) WakeOtherHints();
}

// The layer is free again: a hint that stood back may take it.
void TaskCardHintTutorial::WakeOtherHints() {
    const TutorialController* controller = TutorialController::instance;
    if (!controller) return;
    for (const auto& t : controller->tutorials)
        if (auto* hint = dynamic_cast<TaskCardHintTutorial*>(t.get()); hint && hint != this && hint->IsActive())
            hint->RequestTryShow();
}

// Null without a controller or before it has a canvas, so callers check it on each use.
TutorialCanvasController* TaskCardHintTutorial::Layer() const {
    const TutorialController* controller = TutorialController::instance;
    return controller ? controller->canvasController.get() : nullptr;
}

RectTransform* TaskCardHintTutorial::PointTarget(UITaskCard* card) const { return card ? card->rect() : nullptr; }

std::vector<RectTransform*> TaskCardHintTutorial::SpotlightElements(UITaskCard* card) const {
    if (!card) return {};
    return {card->rect()};
}

// Measures the card in the layer's own space, undoes its current scale, adds the padding, rounds
// outwards and shows the result. It serves both the first showing, animated, and the following in
// LateUpdate, which is not.
void TaskCardHintTutorial::ApplySpotlight(UITaskCard* card, bool animate) {
    TutorialCanvasController* layer = Layer();
    if (!layer || !layer->spotlight) return;
    Rect hole =
        TutorialBoundsHelper::ComputeEncapsulatingRect(SpotlightElements(card), RectTransform::Of(layer->node()));
    // The card may be mid-bounce: the hole is for its resting size, with room for the bounce.
    const engine::Vec2 scale = card->rect()->localScale;
    // Divides the size by the scale around the hole's own centre: a width of 220 centred on 300 at
    // scale 1.1 becomes 200, from 200 to 400. A scale of zero or less is skipped, as it cannot be
    // divided out.
    if (scale.x > 0 && scale.y > 0) {
        const engine::Vec2 c = hole.Center();
        hole = {c.x - hole.w / scale.x * 0.5f, c.y - hole.h / scale.y * 0.5f, hole.w / scale.x, hole.h / scale.y};
    }
    // Out to whole pixels: a dim band ending inside a pixel row leaves a light seam across the screen.
    const float ppu = engine::ui::UISystem::ScaleOf(layer->node());
    // The size of one screen pixel in layer units. At a scale of 2 it is 0.5, so a left edge at
    // 10.3 goes down to 10.0 and a right edge at 20.1 goes up to 20.5. The hole never gets smaller
    // than the padded card.
    const float px = ppu > 0 ? 1 / ppu : 1;
    const float x0 = std::floor((hole.x - HOLE_PADDING) / px) * px, y0 = std::floor((hole.y - HOLE_PADDING) / px) * px;
    const float x1 = std::ceil((hole.Right() + HOLE_PADDING) / px) * px;
    const float y1 = std::ceil((hole.Bottom() + HOLE_PADDING) / px) * px;
    hole = {x0, y0, x1 - x0, y1 - y0};
    shownHole_ = hole;
    layer->spotlight->Show(hole, animate, SPOTLIGHT_DURATION);
}

// Without a layer it returns before any state is set, so the hint does not count as shown and
// holds nobody back.
void TaskCardHintTutorial::ShowOn(UITaskCard* card) {
    TutorialCanvasController* layer = Layer();
    if (!layer) {
        engine::LogManager::LogWarning("[Tutorial] " + ClassName() + ": no tutorial layer to show the hint on");
        return;
    }
    cachedCard = card;
    highlightShown = true;
    if (UIGame* page = UIController::GetPage<UIGame>()) layer->SetSiblingAbovePage(page);
    // Switched on at each showing because HideHighlight puts the layer back to rest, which
    // switches it off.
    if (layer->canvas) layer->canvas->SetEnabled(true);
    ApplySpotlight(card, true);
    const CharacterData* heroine = CharacterController::IsInitialized() && !heroineCharacter.empty()
                                       ? CharacterController::GetCharacter(heroineCharacter)
                                       : nullptr;
    if (TutorialSpeechBubble* bubble = layer->speechBubble)
        bubble->Show(heroine, heroineEmotion, hintText, card->rect(), BUBBLE_GAP);
    // After the bubble, which goes on top: the hand stays above it.
    if (const auto at = layer->PointOf(PointTarget(card))) layer->ActivatePointer(*at, TutorialPointer::CLICK);
    OnHighlightShown(card);
}

// The state is cleared before the hook and the wake-up run, so a nested call finds nothing shown
// and returns.
void TaskCardHintTutorial::HideHighlight() {
    const bool was = highlightShown;
    highlightShown = false;
    cachedCard.reset();
    shownHole_ = {};
    // TryShow also comes here while the first-start tutorial is running. Without this return, a
    // hint that shows nothing would reset the layer under that tutorial.
    if (!was) return;
    OnHighlightHidden();
    // Nothing else draws on the layer once the first-start tutorial is over: it goes back to
    // rest (dim, hand and bubble hidden, switched off, its draw order back).
    if (TutorialCanvasController* layer = Layer()) layer->ResetTutorialCanvas();
    WakeOtherHints();
}

void TaskCardHintTutorial::LateUpdate() {
    if (!highlightShown) return;
    UITaskCard* card = cachedCard.get();
    if (!card) {
        // Gone without an event we follow (a scene change, a panel rebuilt).
        HideHighlight();
        RequestTryShow();
        return;
    }
    // The strip slides when a card comes or goes before this one: the highlight follows.
    TutorialCanvasController* layer = Layer();
    // A running morph is left to finish; the position is compared again once it is over.
    if (!layer || !layer->spotlight || layer->spotlight->IsMorphing()) return;
    const Rect now =
        TutorialBoundsHelper::ComputeEncapsulatingRect(SpotlightElements(card), RectTransform::Of(layer->node()));
    const engine::Vec2 d = now.Center() - shownHole_.Center();
    // Small shifts are ignored but not forgotten, because shownHole_ keeps the place last drawn:
    // two moves of 0.6 add up to 1.2 and then trigger a redraw. Centres are compared, so a bounce
    // around the same centre moves nothing.
    if (std::fabs(d.x) < 1 && std::fabs(d.y) < 1) return;
    ApplySpotlight(card, false);
    if (const auto at = layer->PointOf(PointTarget(card))) layer->RepositionPointer(*at);
}

}  // namespace game
