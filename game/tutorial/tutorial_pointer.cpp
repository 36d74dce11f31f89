/*
 * Builds the tutorial hand, animates it by named state and draws it. The pointer's own node sits
 * at the target point, while its child "Hand" carries the motion in its offset and scale, so the
 * target can move in mid-animation without disturbing a tween. The tweens are tagged with the
 * pointer, which lets Play and Hide stop whatever ran before. Play resets the hand, starts the new
 * motion and then raises stateEntered.
 */
#include "game/tutorial/tutorial_pointer.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/render/fonts.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"

namespace game {

using engine::Vec2;
using engine::tween::Ease;
using engine::tween::LoopType;
using engine::tween::TweenManager;
using engine::ui::RectTransform;

namespace {

// Where the fingertip is in the hand's box (the emoji's and the drawn finger's alike).
constexpr Vec2 kFingertip{0.42f, 0.04f};
constexpr const char* kHandEmoji = "\xF0\x9F\x91\x86";  // backhand index pointing up

struct SwipeState {
    const char* name;
    // Offset from the target in y-down units, so a negative y moves the hand up.
    Vec2 to;
};
// Slides away from the point and starts over: the way the finger should move.
constexpr SwipeState kSwipes[] = {
    {TutorialPointer::SWIPE_UP, {0, -220}},
    {TutorialPointer::SWIPE_LEFT_UP, {-160, -160}},
    {TutorialPointer::SWIPE_DOWN, {0, 220}},
};

}  // namespace

TutorialPointer* TutorialPointer::Create(engine::Node* parent) {
    engine::Node* n = engine::ui::CreateUINode("Pointer", parent);
    auto* rt = RectTransform::Of(n);
    // With anchors and pivot at the parent's corner and no size, anchoredPosition is simply the
    // target point.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->sizeDelta = {0, 0};
    auto* pointer = n->AddComponent<TutorialPointer>();
    engine::Node* hand = engine::ui::CreateUINode("Hand", n);
    pointer->hand_ = RectTransform::Of(hand);
    pointer->hand_->anchorMin = pointer->hand_->anchorMax = {0, 0};
    // The fingertip is the pivot, so a zero offset puts it right on the target and presses scale
    // around it. In the 180-unit box it lies 75.6 from the left and 7.2 from the top.
    pointer->hand_->pivot = kFingertip;
    pointer->hand_->sizeDelta = {HAND_SIZE, HAND_SIZE};
    // Shows the way, never takes the tap meant for what it points at.
    hand->AddComponent<TutorialHandGraphic>()->raycastTarget = false;
    n->SetActive(false);
    return pointer;
}

Vec2 TutorialPointer::HandOffset() const { return hand_ ? hand_->anchoredPosition : Vec2{}; }

void TutorialPointer::KillTweens() { TweenManager::Instance().Kill(this); }

void TutorialPointer::SetTarget(Vec2 point) {
    target_ = point;
    if (auto* rt = RectTransform::Of(node())) rt->anchoredPosition = point;
}

// Puts offset, scale and drag flag back to neutral, because killing a tween leaves the hand
// wherever it had got to. The target is kept.
void TutorialPointer::Hide() {
    KillTweens();
    state_.clear();
    drag_ = false;
    if (hand_) {
        hand_->anchoredPosition = {0, 0};
        hand_->localScale = {1, 1};
    }
    node()->SetActive(false);
}

// Turning the flag on moves nothing by itself: the pressed scale comes from "Drag Start", or from
// "Idle" played while the flag is set. Set it before Play(IDLE) if the press is to hold.
void TutorialPointer::SetDrag(bool drag) {
    drag_ = drag;
    if (!hand_ || drag) return;
    // Letting go: the press of "Drag Start" springs back.
    RectTransform* hand = hand_;
    TweenManager::Instance()
        .To([hand] { return hand->localScale; }, [hand](Vec2 v) { hand->localScale = v; }, Vec2{1, 1}, 0.15f)
        .SetEase(Ease::OutSine)
        .SetTarget(this)
        .SetLink(hand->LifeToken());
}

void TutorialPointer::Play(const std::string& state) {
    if (!hand_) return;
    // The click and swipe loops have no end of their own, so the old state must be stopped before
    // the new one writes to the same offset and scale.
    KillTweens();
    RectTransform* hand = hand_;
    auto& tweens = TweenManager::Instance();
    auto offset = [&](Vec2 to, float duration) {
        return tweens.To([hand] { return hand->anchoredPosition; }, [hand](Vec2 v) { hand->anchoredPosition = v; },
                         to, duration)
            .SetTarget(this)
            .SetLink(hand->LifeToken());
    };
    auto scale = [&](Vec2 to, float duration) {
        return tweens.To([hand] { return hand->localScale; }, [hand](Vec2 v) { hand->localScale = v; }, to, duration)
            .SetTarget(this)
            .SetLink(hand->LifeToken());
    };
    // Playing a state is also what brings the hand back after Hide.
    node()->SetActive(true);
    state_ = state;
    if (state == IDLE) {
        hand->anchoredPosition = {0, 0};
        // Eases from whatever scale the last state left. The dragging value equals that of "Drag
        // Start", so going from one to the other keeps the hand pressed.
        scale(drag_ ? Vec2{0.88f, 0.88f} : Vec2{1, 1}, 0.15f).SetEase(Ease::OutSine);
    } else if (state == SHOW) {
        hand->anchoredPosition = {0, 0};
        // Starts from nothing; OutBack swells a little past full size before settling.
        hand->localScale = {0, 0};
        scale({1, 1}, 0.35f).SetEase(Ease::OutBack);
    } else if (state == CLICK) {
        // Rests a little below the point and taps up into it, pressing as it lands.
        hand->anchoredPosition = {0, 34};
        hand->localScale = {1, 1};
        // This and the scale loop below share duration, ease and loop type, so they stay in step:
        // in 0.4 s the offset goes from 34 to 0 while the scale goes from 1 to 0.9, then both run
        // back, 0.8 s for a whole tap.
        offset({0, 0}, 0.4f).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
        scale({0.9f, 0.9f}, 0.4f).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
    } else if (state == DRAG_START) {
        hand->anchoredPosition = {0, 0};
        scale({0.88f, 0.88f}, 0.15f).SetEase(Ease::OutSine);
    } else {
        // Names without a branch above are looked up here. DRAG is a flag and not a state, so
        // Play(DRAG) ends in the warning too. An unknown name still shows the hand, is kept in
        // state_ and is announced.
        const SwipeState* swipe = nullptr;
        for (const auto& s : kSwipes)
            if (state == s.name) swipe = &s;
        hand->localScale = {1, 1};
        hand->anchoredPosition = {0, 0};
        if (swipe) {
            // Restart jumps back to the target after 0.9 s, so the hand shows one direction and
            // never strokes backwards.
            offset(swipe->to, 0.9f).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Restart);
        } else {
            engine::LogManager::LogWarning("[Tutorial] the hand has no state '" + state + "'");
        }
    }
    // Raised last, so a listener finds the hand visible and State() already up to date.
    stateEntered.Invoke(state_);
}

void TutorialPointer::OnDestroy() { KillTweens(); }

bool TutorialHandGraphic::EmojiAvailable() {
    static const bool available = !engine::render::FindFonts().emoji.empty();
    return available;
}

void TutorialHandGraphic::Draw(engine::ui::DrawContext& ctx) {
    if (!rect_) return;
    const engine::Rect r = ctx.ToPixels(rect_->worldRect());
    // Nothing worth drawing at a pixel or less, as when "Show" begins at zero scale.
    if (r.w <= 1 || r.h <= 1) return;
    auto& R = ctx.renderer;
    const float a = ctx.alpha;
    const float s = std::min(r.w, r.h);
    if (useEmoji.value_or(EmojiAvailable())) {
        // A soft shadow from a few faint copies spread around a drop offset.
        const Vec2 drop{s * 0.05f, s * 0.07f};
        const float spread = s * 0.025f;
        // The copies add up where they overlap: with ordinary blending five layers at 0.09 give 1
        // - 0.91^5, about 0.38, and the edges fade as fewer of them cover a pixel.
        const Vec2 taps[] = {{0, 0}, {spread, 0}, {-spread, 0}, {0, spread}, {0, -spread}};
        for (const Vec2& t : taps)
            R.DrawEmoji(kHandEmoji, {r.x + drop.x + t.x, r.y + drop.y + t.y, r.w, r.h}, {0, 0, 0, 0.09f * a});
        R.DrawEmoji(kHandEmoji, r, {1, 1, 1, a});
        return;
    }
    // A drawn hand: a raised finger over a rounded fist, in a warm skin tone with a dark rim.
    const engine::Color skin{1.0f, 0.84f, 0.66f, a};
    const engine::Color rim{0.35f, 0.22f, 0.12f, a};
    // The parts are fractions of the shorter side. The finger's middle is at 0.30 + 0.12 = 0.42,
    // the x of kFingertip, so in a square box it points at the same spot as the emoji. It reaches
    // down to 0.60, past the fist's top at 0.46, which leaves no gap.
    const engine::Rect finger{r.x + s * 0.30f, r.y + s * 0.02f, s * 0.24f, s * 0.58f};
    const engine::Rect fist{r.x + s * 0.22f, r.y + s * 0.46f, s * 0.56f, s * 0.48f};
    const engine::Rect thumb{r.x + s * 0.12f, r.y + s * 0.52f, s * 0.22f, s * 0.30f};
    const engine::Color shadow{0, 0, 0, 0.28f * a};
    const Vec2 drop{s * 0.05f, s * 0.07f};
    // All shadows go down before any part is painted, so none falls on a neighbouring part.
    for (const engine::Rect& part : {finger, fist, thumb})
        R.DrawShadow({part.x + drop.x, part.y + drop.y, part.w, part.h}, part.w * 0.5f, s * 0.08f, shadow);
    // Back to front: the finger comes last and keeps its whole rim over the fist.
    for (const engine::Rect& part : {thumb, fist, finger}) {
        R.FillRect(part, skin, std::min(part.w, part.h) * 0.5f);
        R.StrokeRect(part, rim, std::max(1.0f, s * 0.025f), std::min(part.w, part.h) * 0.5f);
    }
    // The nail marks the tip, so the hand reads as pointing even at a glance.
    R.FillRect({finger.x + finger.w * 0.25f, finger.y + finger.w * 0.18f, finger.w * 0.5f, finger.w * 0.4f},
               {1, 0.95f, 0.92f, a}, finger.w * 0.2f);
}

}  // namespace game
