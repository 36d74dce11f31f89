/*
 * Builds the rows of the chat list: speech bubbles, thoughts and pictures. Each Create lays out
 * the nodes with empty content, and Setup then fills them from a step and starts the entrance, so
 * Setup has to follow Create. Messages and thoughts share the portrait column and the spring-in of
 * dialog_view, while a picture runs its own fade and tracks it in fading_. The tweens are linked
 * to the view's life token because they hold raw pointers into its nodes.
 */
#include "game/town/ui/ui_dialog_step_view.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/layout_pass.h"
#include "engine/ui/widgets.h"
#include "game/town/character_controller.h"
#include "game/town/dialog_data.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::Color;
using engine::Node;
using engine::Vec2;
using engine::tween::Ease;
using engine::tween::TweenManager;

namespace {
constexpr float kViewHeight = 300;
constexpr float kPortraitSize = 200;
constexpr float kBoxHeight = 240;
constexpr float kTextHeight = 130;
constexpr float kTextWidth = 640;
constexpr float kAppear = 0.25f;
constexpr float kBoxDelay = 0.08f;

// An empty id means no speaker. The views then use a white tint and an empty name.
const CharacterData* Speaker(const std::string& id) { return id.empty() ? nullptr : CharacterController::GetCharacter(id); }

// Alpha is scaled too, so an opaque colour times 0.7 also becomes 70% opaque.
Color Times(Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a * f}; }

Image* Ring(const char* name, Node* parent, float size) {
    Node* n = CreatePanel(name, parent, Color{1, 1, 1, 1});
    auto* img = n->GetComponent<Image>();
    img->shape = Image::Shape::Circle;
    // Rings take no raycasts, so they do not catch a tap meant for the page.
    img->raycastTarget = false;
    RectTransform::Of(n)->Anchor({0.5f, 0.5f}, {0, 0}, {size, size});
    return img;
}

// The portrait column: a back ring, a front ring, the face and the mood badge.
struct PortraitPart {
    RectTransform* root;
    Image *backRing, *frontRing, *face;
};
// Both rings are centred, so the front one at 180 leaves a rim of 10 of the 200 wide back ring.
// The badge is a child of the face, and ShowPortrait finds it there by the name "Emotion"; the two
// names must stay the same.
PortraitPart BuildPortrait(Node* parent, Vec2 anchor, Vec2 position) {
    Node* root = CreateUINode("Portrait Part", parent);
    RectTransform::Of(root)->Anchor(anchor, position, {kPortraitSize, kPortraitSize});
    PortraitPart p{RectTransform::Of(root), Ring("Back Ring", root, kPortraitSize), nullptr, nullptr};
    p.frontRing = Ring("Front Ring", root, kPortraitSize - 20);
    p.face = CreateEmoji("Portrait", root, "");
    RectTransform::Of(p.face->node())->Stretch(30, 30, 30, 30);
    auto* badge = CreateEmoji("Emotion", p.face->node(), "");
    RectTransform::Of(badge->node())->Anchor({1, 1}, {10, 10}, {70, 70});
    return p;
}

void ShowPortrait(Image* face, const CharacterData* character, EmotionType emotion) {
    // Without a character the default portrait is written, which replaces whatever face and badge
    // were there before.
    const CharacterPortrait portrait = character ? character->GetPortrait(emotion) : CharacterPortrait{};
    face->emoji = portrait.emoji;
    if (Node* badge = face->node()->Find("Emotion")) badge->GetComponent<Image>()->emoji = portrait.badge;
}
}  // namespace

namespace dialog_view {
void Grow(RectTransform* rect, float d) {
    // Anchors that span part of the parent already gain that share when the parent grows, so only
    // the rest is added. With both anchors at one height the full d is added; with anchors from 0
    // to 1 the amount is 0.
    const float amount = (rect->anchorMin.y - rect->anchorMax.y + 1) * d;
    rect->sizeDelta.y += amount;
    // For an amount of 40, a pivot of 0 leaves the position alone, while a pivot of 0.5 moves it
    // down by 20, which keeps the top edge in place.
    rect->anchoredPosition.y += amount * rect->pivot.y;  // y grows downwards here, pivot 0 is the top
}

void Appear(engine::Component* owner, RectTransform* portraitPart, RectTransform* messageBox, bool instant) {
    auto& tweens = TweenManager::Instance();
    // Earlier tweens on the two rectangles must go first, or they would keep writing the scale
    // against the new ones or the instant result.
    tweens.Kill(portraitPart, true);
    tweens.Kill(messageBox, true);
    if (instant) {
        portraitPart->localScale = {1, 1};
        messageBox->localScale = {1, 1};
        return;
    }
    auto scale = [&](RectTransform* rt, float from, float delay) {
        // The start scale is set at once, so the box waits out its delay at 0.9 instead of showing
        // at full size and then jumping. The portrait runs from 0 to 0.25 s and the box from 0.08
        // to 0.33 s; OutBack overshoots 1 before it settles.
        rt->localScale = {from, from};
        tweens.To([rt] { return rt->localScale.x; }, [rt](float s) { rt->localScale = {s, s}; }, 1, kAppear)
            .SetEase(Ease::OutBack)
            .SetDelay(delay)
            .SetTarget(rt)
            .SetLink(owner->LifeToken());
    };
    scale(portraitPart, 0.7f, 0);
    scale(messageBox, 0.9f, kBoxDelay);
}
}  // namespace dialog_view

UIMessageStepView* UIMessageStepView::Create(Node* parent, bool playerSide) {
    Node* root = CreateUINode(playerSide ? "Player Message" : "Message", parent);
    RectTransform::Of(root)->sizeDelta = {1000, kViewHeight};
    auto* view = root->AddComponent<UIMessageStepView>();
    view->playerSide = playerSide;
    // Used as the horizontal anchor: 1 pins portrait, box and name to the right edge, 0 to the
    // left. The x offsets below change sign with it so that they point inwards.
    const float side = playerSide ? 1.0f : 0.0f;
    PortraitPart p = BuildPortrait(root, {side, 0}, {playerSide ? -20.0f : 20.0f, 20});
    view->portraitPart = p.root;
    view->backRing = p.backRing;
    view->frontRing = p.frontRing;
    view->portrait = p.face;

    Node* box = CreatePanel("Message Box", root, Theme::Cream, 36, 10);
    view->messageBox = RectTransform::Of(box);
    view->messageBox->Anchor({side, 0}, {playerSide ? -240.0f : 240.0f, 40}, {kTextWidth + 80, kBoxHeight});
    view->characterBackground = box->GetComponent<Image>();
    Node* nameBg = CreatePanel("Name Background", box, Color{1, 1, 1, 1}, 24);
    RectTransform::Of(nameBg)->Anchor({side, 0}, {playerSide ? -30.0f : 30.0f, -30}, {320, 64});
    view->nameBackground = nameBg->GetComponent<Image>();
    view->nameText = CreateText("Name", nameBg, "", 38, Theme::Ink, true);
    RectTransform::Of(view->nameText->node())->Stretch(12, 4, 12, 4);
    view->messageText = CreateText("Text", box, "", 40, Theme::Ink);
    view->messageText->hAlign = engine::render::HAlign::Left;
    view->messageText->shrinkToFit = false;
    view->textArea = RectTransform::Of(view->messageText->node());
    view->textArea->Anchor({0.5f, 0}, {0, 60}, {kTextWidth, kTextHeight});
    return view;
}

// For callers without the character at hand; the lookup gives the same result as the one in
// UIDialog::AppendStep.
void UIMessageStepView::Setup(const MessageStep& step, bool instant) { Setup(step, Speaker(step.character), instant); }

// The character may be null, as for narration: the tint is white, the name empty and the box
// colour the same as white passed through Times.
void UIMessageStepView::Setup(const MessageStep& step, const CharacterData* character, bool instant) {
    ShowPortrait(portrait, character, step.emotion);
    const Color tint = character ? character->portraitColor : Color{1, 1, 1, 1};
    nameBackground->color = tint;
    frontRing->color = tint;
    backRing->color = tint;
    characterBackground->color = character ? Times(tint, 0.7f) : Color{0.7f, 0.7f, 0.7f, 0.7f};
    speakerName = character ? character->characterName : "";
    bodyText = step.text;
    nameText->text = speakerName;
    messageText->text = step.text;

    // Long lines make the bubble taller instead of shrinking the letters.
    const float d =
        LayoutPass::SizesOf(messageText->node(), 1, textArea->sizeDelta.x).preferred - textArea->sizeDelta.y;
    // If the text wants 200 and the area has 130, d is 70: the area grows to 200 and moves down
    // 10, and box and row grow by 90, to 330 and 390. The extra 20 gives 10 above and 10 below the
    // text. Shorter text keeps the built size. A repeated Setup measures against the grown area,
    // so a bubble can get taller but does not shrink back.
    if (d > 0) {
        dialog_view::Grow(textArea, d);
        textArea->anchoredPosition.y += 10;
        dialog_view::Grow(messageBox, d + 20);
        // The row must grow with the box, or the bubble would reach into the next row of the list.
        dialog_view::Grow(RectTransform::Of(node()), d + 20);
    }
    dialog_view::Appear(this, portraitPart, messageBox, instant);
}

UIThoughtStepView* UIThoughtStepView::Create(Node* parent) {
    Node* root = CreateUINode("Thought", parent);
    RectTransform::Of(root)->sizeDelta = {1000, kViewHeight};
    auto* view = root->AddComponent<UIThoughtStepView>();
    // Thoughts sit on the right, with the same anchors and offsets as a message of the player's
    // side.
    PortraitPart p = BuildPortrait(root, {1, 0}, {-20, 20});
    view->portraitPart = p.root;
    view->backRing = p.backRing;
    view->frontRing = p.frontRing;
    view->portrait = p.face;
    Node* box = CreatePanel("Thought Box", root, Color{1, 1, 1, 0.92f}, 80, 10);
    view->messageBox = RectTransform::Of(box);
    view->messageBox->Anchor({1, 0}, {-240, 40}, {kTextWidth + 80, kBoxHeight});
    Node* titleBg = CreatePanel("Title Background", box, Color{1, 1, 1, 1}, 24);
    RectTransform::Of(titleBg)->Anchor({1, 0}, {-30, -30}, {320, 64});
    view->titleBackground = titleBg->GetComponent<Image>();
    view->nameText = CreateText("Name", titleBg, "", 38, Theme::Ink, true);
    RectTransform::Of(view->nameText->node())->Stretch(12, 4, 12, 4);
    view->messageText = CreateText("Text", box, "", 40, Theme::InkSoft);
    RectTransform::Of(view->messageText->node())->Anchor({0.5f, 0}, {0, 60}, {kTextWidth, kTextHeight});
    return view;
}

// Unlike a message, a thought is not measured, so box and row keep their built heights whatever
// the length of the text.
void UIThoughtStepView::Setup(const ThoughtStep& step, bool instant) {
    const CharacterData* character = Speaker(step.character);
    ShowPortrait(portrait, character, step.emotion);
    const Color tint = character ? character->portraitColor : Color{1, 1, 1, 1};
    backRing->color = tint;
    frontRing->color = tint;
    titleBackground->color = tint;
    speakerName = character ? character->characterName : "";
    bodyText = step.text;
    nameText->text = speakerName;
    messageText->text = step.text;
    dialog_view::Appear(this, portraitPart, messageBox, instant);
}

UIImageStepView* UIImageStepView::Create(Node* parent) {
    Node* root = CreateUINode("Image", parent);
    // The row is 360 high for a picture of 320, which leaves 20 above and below.
    RectTransform::Of(root)->sizeDelta = {1000, 360};
    auto* view = root->AddComponent<UIImageStepView>();
    view->image = CreateEmoji("Picture", root, "");
    RectTransform::Of(view->image->node())->Anchor({0.5f, 0.5f}, {0, 0}, {320, 320});
    return view;
}

void UIImageStepView::Setup(const ImageStep& step, bool instant) {
    image->emoji = step.image;
    auto& tweens = TweenManager::Instance();
    // A fade still running from an earlier Setup would go on changing the alpha set below.
    tweens.Kill(image);
    if (instant) {
        image->color.a = 1;
        image->emojiTint.a = 1;
        fading_ = false;
        return;
    }
    // Set before the tween starts, so a tap right after Setup already finishes the fade instead of
    // continuing the dialog. The alpha is kept in both color and emojiTint, and the two must move
    // together.
    fading_ = true;
    image->color.a = 0;
    image->emojiTint.a = 0;
    Image* img = image;
    tweens.To([img] { return img->emojiTint.a; },
              [img](float a) {
                  img->emojiTint.a = a;
                  img->color.a = a;
              },
              1, kAppear)
        .SetTarget(img)
        .SetLink(LifeToken())
        .OnComplete([this] { fading_ = false; });
}

// End values and flag are written by hand, so the result does not depend on the killed tween
// reaching its end or calling OnComplete.
void UIImageStepView::CompleteInstant() {
    TweenManager::Instance().Kill(image);
    image->emojiTint.a = 1;
    image->color.a = 1;
    fading_ = false;
}

}  // namespace game
