#pragma once
#include <string>
#include <typeindex>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"
#include "game/core/ref.h"
#include "game/town/character_data.h"
#include "game/tutorial/base_tutorial.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

class TutorialCanvasController;
class UITaskCard;

// A hint on one card of the board's task strip, once the first-start tutorial is over: the card
// in the spotlight, the hand tapping it and the heroine's line under it. Every event it follows
// asks again on the next frame, when the strip has caught up; a card that qualifies is shown
// after a short settle, so that a card still sliding in, or one replaced at once, never gets a
// highlight of its own. Leaving the board page or losing the card takes the hint down until
// they are back. A subclass names the card, what it follows and when the player has got it.
class TaskCardHintTutorial : public BaseTutorial {
public:
    static constexpr float PENDING_DELAY = 0.3f;   // game seconds from a qualifying card to its highlight
    static constexpr float SPOTLIGHT_DURATION = 0.35f;
    static constexpr float BUBBLE_GAP = 90;
    static constexpr float HOLE_PADDING = 16;      // room around the card for its bounce

    // Who says the hint, with which face, and what she says; set before the tutorial starts.
    std::string heroineCharacter;
    EmotionType heroineEmotion = EmotionType::Happy;
    std::string hintText;

    bool IsHighlightShown() const { return highlightShown; }
    UITaskCard* HighlightedCard() const { return highlightShown ? cachedCard.get() : nullptr; }
    UITaskCard* PendingCard() const { return pendingCard.get(); }

    void LateUpdate() override;
    void OnDestroy() override;

protected:
    void OnInitialised() override {}
    void OnStarted() override;
    void OnFinished() override;
    void OnUnloaded() override;

    // The strip's card this hint is about, or null.
    virtual UITaskCard* ActiveCard() const = 0;
    // What the hand taps on that card.
    virtual engine::ui::RectTransform* PointTarget(UITaskCard* card) const;
    // The elements the spotlight encloses.
    virtual std::vector<engine::ui::RectTransform*> SpotlightElements(UITaskCard* card) const;
    // Whether that page opening ends the hint (the player went where it pointed).
    virtual bool FinishesOnPage(std::type_index /*page*/) const { return false; }
    // The hint's own subscriptions, beside the page events every hint follows.
    virtual void SubscribeEvents() {}
    virtual void UnsubscribeEvents() {}
    // Before every try: an event source that came up late (or was replaced) is followed.
    virtual void RefreshEvents() {}
    // Called when a highlight goes up on a card, and when it comes down.
    virtual void OnHighlightShown(UITaskCard* /*card*/) {}
    virtual void OnHighlightHidden() {}

    // Asks again on the next frame (once, however many events come in one frame).
    void RequestTryShow();
    // Takes everything down and lets go of every event: the end of the hint, or of its scene.
    void StopAll();

    Ref<UITaskCard> cachedCard;
    bool highlightShown = false;
    Ref<UITaskCard> pendingCard;
    engine::tween::TweenHandle pendingTimer;

private:
    void TryShow();
    void OnPendingElapsed();
    void ShowOn(UITaskCard* card);
    void HideHighlight();
    void CancelPending();
    void ApplySpotlight(UITaskCard* card, bool animate);
    void WakeOtherHints();
    TutorialCanvasController* Layer() const;
    engine::Routine NextFrameTry();

    bool subscribed_ = false;
    bool tryScheduled_ = false;
    engine::Rect shownHole_{};
    engine::Subscription pageOpened_, pageClosed_;
};

}  // namespace game
