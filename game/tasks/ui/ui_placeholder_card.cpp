/*
 * Builds the strip card for a PlaceholderTask: a slot node holding a cream face, a round portrait
 * with a small badge, and a text label. Create assembles the widgets first and takes the task
 * last, so the default picture is in place before a character can replace it. The card shares
 * ownership of its task, and Id and Task read through that pointer, answering with an empty string
 * or null when there is none.
 */
#include "game/tasks/ui/ui_placeholder_card.h"

#include "engine/ui/widgets.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/ui/ui_client_order_card.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

UIPlaceholderCard* UIPlaceholderCard::Create(engine::Node* parent, std::shared_ptr<PlaceholderTask> task) {
    engine::Node* slot = CreateCardSlot("Placeholder Card " + (task ? task->TaskId() : std::string()), parent,
                                        PreferredWidthValue);
    auto* card = slot->AddComponent<UIPlaceholderCard>();
    engine::Node* face = CreatePanel("Face", slot, Theme::Cream, 34, 6);
    RectTransform::Of(face)->Anchor({0.5f, 0}, {0, 0}, {PreferredWidthValue - 14, HEIGHT});
    auto* faceImg = face->GetComponent<Image>();
    faceImg->raycastTarget = false;
    faceImg->outlineThickness = 3;
    faceImg->outlineColor = engine::Color::FromRgb(0xE6D2AC);

    engine::Node* ring = CreatePanel("Portrait Back", face, Theme::CreamDark, 0);
    ring->GetComponent<Image>()->shape = Image::Shape::Circle;
    ring->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(ring)->Anchor({0.5f, 0}, {0, 14}, {110, 110});
    // Without a character the card shows the town it points to.
    card->portrait = CreateEmoji("Portrait", ring, "🏘️");
    RectTransform::Of(card->portrait->node())->Stretch(8, 8, 8, 8);
    card->portraitBadge = CreateText("Mood", ring, "", 34, Theme::Ink);
    RectTransform::Of(card->portraitBadge->node())->Anchor({1, 1}, {10, 6}, {48, 48});
    // Hidden from the start: without a task nothing below touches the badge again, so it stays
    // off.
    card->portraitBadge->node()->SetActive(false);

    card->label = CreateText("Label", face, TEXT, 40, Theme::Ink, true);
    RectTransform::Of(card->label->node())->Anchor({0.5f, 1}, {0, -18}, {PreferredWidthValue - 50, 84});

    // The parameter is moved from here, so later lines must read card->task_ instead.
    card->task_ = std::move(task);
    if (card->task_) ShowCharacterPortrait(card->portrait, card->portraitBadge, card->task_->Character());
    return card;
}

std::string UIPlaceholderCard::Id() const { return task_ ? task_->TaskId() : std::string(); }

const ITask* UIPlaceholderCard::Task() const { return task_.get(); }

}  // namespace game
