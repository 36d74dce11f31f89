/*
 * Builds the speaking character's strip in code, then places, styles, animates and hides it.
 * Create wires the nodes once and leaves the strip hidden. Both forms of Show settle the tap
 * callback, restyle the parts, set the text and pass a position to Present, which makes the strip
 * visible and starts the pops. StyleFrom reads onContinue_ to decide whether the strip takes taps,
 * so the callback has to be set before it runs.
 */
#include "game/tutorial/tutorial_speech_bubble.h"

#include <algorithm>

#include "engine/tween/ease.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"
#include "game/tutorial/tutorial_bounds_helper.h"

namespace game {

using engine::Color;
using engine::Vec2;
using engine::tween::TweenManager;
using engine::ui::Image;
using engine::ui::RectTransform;

namespace {

// Where the strip rests until a step places it: low on the screen, clear of the board's middle.
constexpr Vec2 kDefaultPosition{0, 1300};
constexpr Color kCream = Color::FromRgb(0xFFFBF2);
constexpr Color kInk = Color::FromRgb(0x4A3524);

// Darkens the colour channels only; alpha is kept, so the box stays as opaque as its tint.
Color Times(Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a * f}; }
// Moves each channel part of the way to 1: 0.5 with 0.6 becomes 0.8.
Color Lighter(Color c, float towardsWhite) {
    return {engine::Lerp(c.r, 1, towardsWhite), engine::Lerp(c.g, 1, towardsWhite), engine::Lerp(c.b, 1, towardsWhite),
            c.a};
}

Image* Circle(const char* name, engine::Node* parent, float size) {
    engine::Node* n = engine::ui::CreatePanel(name, parent, Color{1, 1, 1, 1});
    auto* image = n->GetComponent<Image>();
    image->shape = Image::Shape::Circle;
    image->raycastTarget = false;
    RectTransform::Of(n)->Anchor({0.5f, 0.5f}, {0, 0}, {size, size});
    return image;
}

// The parent's rectangle in its own units, as the bounds helper measures: origin at its corner.
Vec2 ParentSize(const RectTransform* parent) {
    if (!parent) return {1080, 1920};
    // worldRect includes the scale, so dividing by it gives back the node's own units: 540 wide at
    // scale 0.5 is 1080. A zero scale counts as 1 to avoid dividing by zero.
    const Vec2 s = parent->worldScale();
    return {parent->worldRect().w / (s.x == 0 ? 1 : s.x), parent->worldRect().h / (s.y == 0 ? 1 : s.y)};
}

}  // namespace

TutorialSpeechBubble* TutorialSpeechBubble::Create(engine::Node* parent) {
    engine::Node* n = engine::ui::CreateUINode("Speech Bubble", parent);
    auto* bubble = n->AddComponent<TutorialSpeechBubble>();
    instance = bubble;
    auto* rt = bubble->rect_ = RectTransform::Of(n);
    rt->anchorMin = rt->anchorMax = rt->pivot = {0.5f, 0};
    rt->sizeDelta = {WIDTH, HEIGHT};
    rt->anchoredPosition = kDefaultPosition;
    bubble->group_ = n->AddComponent<engine::ui::CanvasGroup>();
    // The whole strip is the tap area while a caller waits for a tap; it draws nothing itself.
    n->AddComponent<Image>()->shape = Image::Shape::None;
    // The receiver sits on the bubble's own node, so the captured pointer does not outlive its
    // owner by way of another node.
    n->AddComponent<engine::ui::TapReceiver>()->onTap.Subscribe([bubble] { bubble->Continue(); });

    engine::Node* character = engine::ui::CreateUINode("Character", n);
    bubble->characterPart_ = RectTransform::Of(character);
    bubble->characterPart_->Anchor({0, 0.5f}, {0, 0}, {PORTRAIT_SIZE, PORTRAIT_SIZE});
    bubble->backRing_ = Circle("Back Ring", character, PORTRAIT_SIZE);
    // 24 less across leaves a band of the back ring 12 units wide all round.
    bubble->frontRing_ = Circle("Front Ring", character, PORTRAIT_SIZE - 24);
    bubble->portrait_ = engine::ui::CreateEmoji("Portrait", character, "");
    bubble->portrait_->raycastTarget = false;
    bubble->portrait_->emojiScale = 0.9f;
    RectTransform::Of(bubble->portrait_->node())->Stretch(34, 34, 34, 34);
    bubble->badge_ = engine::ui::CreateEmoji("Emotion", character, "");
    bubble->badge_->raycastTarget = false;
    RectTransform::Of(bubble->badge_->node())->Anchor({1, 1}, {-4, -4}, {72, 72});

    // The box's own colour is the character's, darkened; the message sits on a cream inset so it
    // reads whatever that colour is.
    const float boxLeft = PORTRAIT_SIZE - 10;
    engine::Node* box = engine::ui::CreatePanel("Message Box", n, Color{1, 1, 1, 1}, 40, 14);
    // The rest of the strip's width, growing from the portrait's side when it pops.
    auto* boxRect = bubble->messageBox_ = RectTransform::Of(box);
    boxRect->anchorMin = {0, 0.5f};
    boxRect->anchorMax = {1, 0.5f};
    boxRect->pivot = {0, 0.5f};
    // 220 - 10 = 210, so the box starts 10 units inside the portrait's right edge.
    boxRect->anchoredPosition = {boxLeft, 0};
    // The anchors span the strip's width, so this x is what gets taken off it: 1000 - 210 = 790,
    // or 550 on a strip narrowed to 760. The box therefore follows when Present changes the width.
    boxRect->sizeDelta = {-boxLeft, HEIGHT - 30};
    bubble->background_ = box->GetComponent<Image>();
    bubble->background_->raycastTarget = false;
    engine::Node* inset = engine::ui::CreatePanel("Text Panel", box, kCream, 30);
    inset->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(inset)->Stretch(12, 12, 12, 12);
    bubble->text_ = engine::ui::CreateText("Line", inset, "", 44, kInk);
    bubble->text_->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(bubble->text_->node())->Stretch(40, 14, 30, 14);
    bubble->hint_ = engine::ui::CreateText("Hint", inset, "Tap to continue", 28, Color::FromRgb(0xA08466));
    bubble->hint_->hAlign = engine::render::HAlign::Right;
    RectTransform::Of(bubble->hint_->node())->Anchor({1, 1}, {-28, -8}, {360, 40});
    // Comes last, since it records the resting place set above and hides parts that must exist by
    // now.
    bubble->Init();
    return bubble;
}

void TutorialSpeechBubble::Init() {
    // Calling Init again while the strip is placed elsewhere would make that place the default.
    defaultPosition_ = rect_->anchoredPosition;
    Hide();
}

void TutorialSpeechBubble::OnDestroy() {
    StopAnimations();
    // A bubble created later may have taken over the static pointer; it must keep it.
    if (instance == this) instance = nullptr;
}

// A fixed offset wins over the anchor. In each case x stays the default; only the height is
// chosen.
Vec2 TutorialSpeechBubble::PositionFor(RectTransform* anchorBelow, float gapBelow,
                                       std::optional<float> fixedOffsetY) const {
    if (fixedOffsetY) return {defaultPosition_.x, *fixedOffsetY};
    const auto* parent = node()->parent() ? RectTransform::Of(node()->parent()) : nullptr;
    const engine::Rect anchor = TutorialBoundsHelper::ComputeEncapsulatingRect({anchorBelow}, parent);
    // Without a parent to measure in, or with an anchor that has no area, the default place is
    // used.
    if (!parent || anchor.w <= 0 || anchor.h <= 0) return defaultPosition_;
    // The strip's top gapBelow under the anchor's bottom edge, inside the screen; a screen too
    // short for the strip keeps its top in view.
    const float lowest = ParentSize(parent).y - rect_->sizeDelta.y - SCREEN_MARGIN;
    // With a parent 1920 high the lowest top is 1920 - 250 - 20 = 1650, so an anchor bottom at
    // 1700 plus a gap of 90 gives 1650 and not 1790. The max is outermost on purpose: a parent 200
    // high makes the lowest top -70, and the strip then goes to 20.
    const float y = std::max(std::min(anchor.Bottom() + gapBelow, lowest), SCREEN_MARGIN);
    return {defaultPosition_.x, y};
}

void TutorialSpeechBubble::Show(const CharacterData* character, EmotionType emotion, const std::string& text,
                                RectTransform* anchorBelow, float gapBelow, std::optional<float> fixedOffsetY) {
    if (!instance) return;
    // Drops the callback of an earlier line, so this message shows no hint and lets taps through.
    onContinue_ = nullptr;
    const Vec2 position = PositionFor(anchorBelow, gapBelow, fixedOffsetY);
    StyleFrom(character, character ? character->GetPortrait(emotion) : CharacterPortrait{});
    text_->text = text;
    Present(position);
}

void TutorialSpeechBubble::Show(const std::string& portraitEmoji, const std::string& line, Vec2 nearPoint,
                                std::function<void()> onContinue) {
    if (!instance) return;
    onContinue_ = std::move(onContinue);
    StyleFrom(nullptr, CharacterPortrait{portraitEmoji, ""});
    text_->text = line;
    const auto* parent = node()->parent() ? RectTransform::Of(node()->parent()) : nullptr;
    const engine::Rect area = parent ? parent->worldRect() : engine::Rect{0, 0, 1080, 1920};
    const bool below = nearPoint.y < area.y + area.h * 0.5f;
    const float height = rect_->sizeDelta.y;
    // In a 1920-high area starting at 0, a point at 400 puts the top at 440, and a point at 1500
    // puts it at 1500 - 40 - 250 = 1210.
    float top = below ? nearPoint.y + GAP : nearPoint.y - GAP - height;
    const float first = area.y + SCREEN_MARGIN;
    // std::clamp needs its low bound not to exceed the high one, so the high bound is raised to
    // `first` when the area is too short for the strip.
    top = std::clamp(top, first, std::max(first, area.Bottom() - height - SCREEN_MARGIN));
    // The top was worked out from the area's own origin, which is taken off again because the
    // anchored y counts from the parent's top.
    Present({defaultPosition_.x, top - area.y});
}

// The hint and the raycast blocking hang on the same test, so the player is asked to tap exactly
// when a tap is awaited. Without a character the tint is white: both rings are white and the box
// is a 0.7 grey.
void TutorialSpeechBubble::StyleFrom(const CharacterData* character, const CharacterPortrait& picture) {
    portrait_->emoji = picture.emoji;
    badge_->emoji = picture.badge;
    badge_->node()->SetActive(!picture.badge.empty());
    const Color tint = character ? character->portraitColor : Color{1, 1, 1, 1};
    backRing_->color = tint;
    frontRing_->color = Lighter(tint, 0.6f);
    background_->color = Times(tint, BACKGROUND_SHADE);
    hint_->node()->SetActive(onContinue_ != nullptr);
    group_->blocksRaycasts = onContinue_ != nullptr;
}

void TutorialSpeechBubble::Present(Vec2 position) {
    // A narrow screen gets a narrower strip rather than one cut off at the sides.
    const auto* parent = node()->parent() ? RectTransform::Of(node()->parent()) : nullptr;
    // A parent 800 wide gives 800 - 40 = 760, one 1080 wide the full 1000. The width never drops
    // below the portrait's.
    rect_->sizeDelta.x = std::max(PORTRAIT_SIZE, std::min(WIDTH, ParentSize(parent).x - 2 * SCREEN_MARGIN));
    const Vec2 d = rect_->anchoredPosition - position;
    // Has to be worked out before the position and the active flag are overwritten below. The
    // distance is squared, so 1e-10 means the two places lie within 0.00001 units.
    const bool repeat = IsShown() && d.x * d.x + d.y * d.y < 1e-10f;
    StopAnimations();
    rect_->anchoredPosition = position;
    node()->SetAsLastSibling();
    node()->SetActive(true);
    if (repeat) {
        // The first pop may have been stopped halfway just above, so the portrait is set to full
        // size.
        characterPart_->localScale = {1, 1};
        Pop(messageBox_, REPEAT_POP_FROM, 0);
        return;
    }
    Pop(characterPart_, CHARACTER_POP_FROM, 0);
    Pop(messageBox_, MESSAGE_POP_FROM, MESSAGE_POP_DELAY);
}

// The small scale applies at once, not after the delay: the message box waits at 0.65 for 0.08 s
// and is done at 0.38 s. The tween is targeted at the part, which is how StopAnimations finds it.
void TutorialSpeechBubble::Pop(RectTransform* part, float from, float delay) {
    part->localScale = {from, from};
    TweenManager::Instance()
        .To([part] { return part->localScale.x; }, [part](float s) { part->localScale = {s, s}; }, 1.0f, POP_DURATION)
        .SetEase(engine::tween::Ease::OutBack)
        .SetDelay(delay)
        .SetTarget(part)
        .SetLink(LifeToken());
}

void TutorialSpeechBubble::StopAnimations() {
    auto& tweens = TweenManager::Instance();
    if (characterPart_) tweens.Kill(characterPart_);
    if (messageBox_) tweens.Kill(messageBox_);
}

// Stopped pops leave their parts at an in-between size, so both scales are reset. A waiting
// callback is dropped without being run.
void TutorialSpeechBubble::Hide() {
    StopAnimations();
    if (characterPart_) characterPart_->localScale = {1, 1};
    if (messageBox_) messageBox_->localScale = {1, 1};
    onContinue_ = nullptr;
    node()->SetActive(false);
}

const std::string& TutorialSpeechBubble::Line() const { return text_->text; }

// The callback is moved out and the member cleared before the call, so a second tap finds nothing
// to run, and a callback that calls Show with a new one does not have it wiped afterwards. The
// strip stays visible; hiding it or showing the next line is left to the callback.
void TutorialSpeechBubble::Continue() {
    if (!IsShown()) return;
    auto next = std::move(onContinue_);
    onContinue_ = nullptr;
    if (next) next();
}

}  // namespace game
