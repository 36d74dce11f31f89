#include "game/tutorial/tutorial_speech_bubble.h"

#include <algorithm>

#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"

namespace game {

using engine::Vec2;
using engine::ui::RectTransform;

TutorialSpeechBubble* TutorialSpeechBubble::Create(engine::Node* parent) {
    engine::Node* n = engine::ui::CreateUINode("Speech Bubble", parent);
    auto* bubble = n->AddComponent<TutorialSpeechBubble>();
    bubble->rect_ = RectTransform::Of(n);
    bubble->rect_->anchorMin = bubble->rect_->anchorMax = {0, 0};
    bubble->rect_->pivot = {0.5f, 0};
    bubble->rect_->sizeDelta = {WIDTH, HEIGHT};
    engine::ui::Image* panel = engine::ui::AddPanel(n, engine::Color::FromRgb(0xFFFBF2), 36, 24);
    panel->outlineThickness = 4;
    panel->outlineColor = engine::Color::FromRgb(0xB98B54);
    n->AddComponent<engine::ui::TapReceiver>()->onTap.Subscribe([bubble] { bubble->Continue(); });

    engine::Node* frame = engine::ui::CreatePanel("Portrait", n, engine::Color::FromRgb(0xF6C97A), 0);
    auto* frameImage = frame->GetComponent<engine::ui::Image>();
    frameImage->shape = engine::ui::Image::Shape::Circle;
    frameImage->raycastTarget = false;
    RectTransform::Of(frame)->Anchor({0, 0.5f}, {30, 0}, {190, 190});
    bubble->portrait_ = frameImage;
    frameImage->emojiScale = 0.78f;

    bubble->text_ = engine::ui::CreateText("Line", n, "", 46, engine::Color::FromRgb(0x4A3524));
    bubble->text_->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(bubble->text_->node())->Stretch(250, 24, 36, 64);
    engine::ui::Text* hint = engine::ui::CreateText("Hint", n, "Tap to continue", 30, engine::Color::FromRgb(0xA08466));
    hint->hAlign = engine::render::HAlign::Right;
    RectTransform::Of(hint->node())->Anchor({1, 1}, {-36, -18}, {400, 44});
    n->SetActive(false);
    return bubble;
}

void TutorialSpeechBubble::Show(const std::string& portraitEmoji, const std::string& line, Vec2 nearPoint,
                                std::function<void()> onContinue) {
    portrait_->emoji = portraitEmoji;
    text_->text = line;
    onContinue_ = std::move(onContinue);
    const auto* parent = node()->parent() ? RectTransform::Of(node()->parent()) : nullptr;
    const engine::Rect area = parent ? parent->worldRect() : engine::Rect{0, 0, 1080, 1920};
    const bool below = nearPoint.y < area.y + area.h * 0.5f;
    float top = below ? nearPoint.y + GAP : nearPoint.y - GAP - HEIGHT;
    top = std::clamp(top, area.y + 20, std::max(area.y + 20, area.Bottom() - HEIGHT - 20));
    // Narrow screens get a narrower bubble rather than one cut off at the sides.
    const float width = std::min(WIDTH, std::max(area.w - 40, 1.0f));
    const float half = width * 0.5f;
    const float centre = std::clamp(nearPoint.x, area.x + half, std::max(area.x + half, area.Right() - half));
    rect_->sizeDelta = {width, HEIGHT};
    rect_->anchoredPosition = {centre - area.x, top - area.y};
    node()->SetActive(true);
}

void TutorialSpeechBubble::Hide() {
    onContinue_ = nullptr;
    node()->SetActive(false);
}

const std::string& TutorialSpeechBubble::Line() const { return text_->text; }

void TutorialSpeechBubble::Continue() {
    if (!IsShown()) return;
    auto next = std::move(onContinue_);
    onContinue_ = nullptr;
    if (next) next();
}

}  // namespace game
