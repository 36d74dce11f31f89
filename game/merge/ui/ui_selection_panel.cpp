/*
 * Shows what is selected on the merge board: picture, name with level, description, one action
 * button and an information button, or an undo row after a delete. The view is built once, and
 * from then on the panel switches parts on and off and rewrites their texts. While enabled it
 * listens to three controller events, selected, deselected and deleted, and each one leads to its
 * own filling method. These methods share the same nodes, so each must hide what another may have
 * left showing. Button presses go back to the controller, or to the information hook with the
 * current object.
 */
#include "game/merge/ui/ui_selection_panel.h"

#include <fmt/format.h>

#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/merge/data/level_database.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/merge_controller.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::Color;

// Builds the node tree and wires the buttons. The click handlers capture the component pointer, so
// they rely on the buttons, which are children of the panel, not outliving it.
UISelectionPanel* UISelectionPanel::Create(engine::Node* parent) {
    engine::Node* root = CreatePanel("Selection Panel", parent, Theme::Panel, 36, 14);
    auto* bg = root->GetComponent<Image>();
    bg->outlineThickness = 3;
    bg->outlineColor = Color::FromRgb(0xE6D2AC);
    bg->raycastTarget = true;  // taps on the panel stay on the panel
    auto* p = root->AddComponent<UISelectionPanel>();

    engine::Node* picBack = CreatePanel("Picture Back", root, Color::FromRgb(0xF6EAD2), 26);
    RectTransform::Of(picBack)->Anchor({0, 0.5f}, {22, 0}, {124, 124});
    p->picture_ = CreateEmoji("Picture", picBack, "");
    RectTransform::Of(p->picture_->node())->Stretch(12, 12, 12, 12);

    p->name_ = CreateText("Name", root, "", 44, Theme::Ink, true);
    p->name_->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(p->name_->node())->Anchor({0, 0}, {166, 22}, {440, 60});
    p->description_ = CreateText("Description", root, "", 32, Theme::InkSoft);
    p->description_->hAlign = engine::render::HAlign::Left;
    p->description_->vAlign = engine::render::VAlign::Top;
    RectTransform::Of(p->description_->node())->Anchor({0, 0}, {166, 84}, {440, 72});
    // Takes the place of the name and description pair for one-line messages; the filling methods
    // show one or the other.
    p->single_ = CreateText("Single Line", root, "", 38, Theme::InkSoft);
    p->single_->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(p->single_->node())->Anchor({0, 0.5f}, {166, 0}, {560, 120});

    // The action: title with its extra text and icon.
    p->actionButton_ = CreateButton("Action Button", root, "", Theme::Go, 40);
    RectTransform::Of(p->actionButton_->node())->Anchor({1, 0.5f}, {-122, 0}, {200, 112});
    p->actionArea_ = p->actionButton_->node();
    // The title reuses the button's own Label child, so later titles are written there instead of
    // into a second text.
    p->actionTitle_ = p->actionButton_->node()->Find("Label")->GetComponent<Text>();
    RectTransform::Of(p->actionTitle_->node())->Anchor({0.5f, 0}, {16, 10}, {150, 52});
    p->actionExtra_ = CreateText("Extra", p->actionButton_->node(), "", 32, Color{1, 1, 1, 0.92f}, true);
    RectTransform::Of(p->actionExtra_->node())->Anchor({0.5f, 1}, {16, -10}, {150, 44});
    p->actionIcon_ = CreateEmoji("Icon", p->actionButton_->node(), "");
    RectTransform::Of(p->actionIcon_->node())->Anchor({0, 0.5f}, {8, 0}, {52, 52});

    // A gray item has no action; its place says how to free the item instead.
    p->hint_ = CreateText("Locked Hint", root, HALF_LOCKED_HINT, 28, Theme::InkSoft, true);
    // Same anchor, offset and width as the action button. The two can share the spot because the
    // button requires an item that is not half locked and the hint requires one that is.
    RectTransform::Of(p->hint_->node())->Anchor({1, 0.5f}, {-122, 0}, {200, 132});

    p->infoButton_ = CreateButton("Info Button", root, "", Theme::Gems, 40);
    RectTransform::Of(p->infoButton_->node())->Anchor({1, 0.5f}, {-18, 0}, {92, 92});
    // Half of the 92 unit side, which makes the button a circle.
    if (auto* img = p->infoButton_->node()->GetComponent<Image>()) img->cornerRadius = 46;
    auto* info = CreateEmoji("Icon", p->infoButton_->node(), "ℹ️");
    RectTransform::Of(info->node())->Stretch(18, 18, 18, 18);

    // The undo of the last delete.
    p->undoArea_ = CreateUINode("Undo Area", root);
    // The left inset of 160 clears the picture back, which ends at 22 + 124 = 146.
    RectTransform::Of(p->undoArea_)->Stretch(160, 10, 20, 10);
    // Lies under the picture back, not under the undo area, so hiding the undo area does not hide
    // it. It covers the same rectangle as the normal picture, so showing one must go with hiding
    // the other.
    p->undoIcon_ = CreateEmoji("Icon", picBack, "");
    RectTransform::Of(p->undoIcon_->node())->Stretch(12, 12, 12, 12);
    p->undoText_ = CreateText("Text", p->undoArea_, "Undo deleting", 40, Theme::Ink, true);
    p->undoText_->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(p->undoText_->node())->Anchor({0, 0.5f}, {8, 0}, {460, 80});
    p->undoButton_ = CreateButton("Undo Button", p->undoArea_, "Undo", Theme::Coins, 40);
    RectTransform::Of(p->undoButton_->node())->Anchor({1, 0.5f}, {0, 0}, {220, 104});
    auto* undoIcon = CreateEmoji("Arrow", p->undoButton_->node(), "↩️");
    RectTransform::Of(undoIcon->node())->Anchor({0, 0.5f}, {10, 0}, {56, 56});
    // The label starts where the arrow ends: 10 + 56 = 66.
    RectTransform::Of(p->undoButton_->node()->Find("Label"))->Stretch(66, 8, 12, 12);

    p->actionButton_->onClick.Subscribe([p] {
        // The current object is just a gate here; the controller acts on its own selection.
        if (p->current_ && MergeController::Instance) {
            engine::Audio::Instance().Play("button_sound");
            MergeController::Instance->ActivateSelected();
        }
    });
    p->infoButton_->onClick.Subscribe([p] {
        engine::Audio::Instance().Play("button_sound");
        // Does nothing when the handle is empty, as after a deselect or a delete, or when no one
        // has set the hook.
        if (auto* shown = p->current_.get(); shown && openInfo) openInfo(shown);
    });
    p->undoButton_->onClick.Subscribe([] {
        engine::Audio::Instance().Play("button_sound");
        if (MergeController::Instance) MergeController::Instance->UndoDelete();
    });
    // Has to come after all parts are made, because it dereferences them without checks.
    p->ShowDefault();
    return p;
}

void UISelectionPanel::OnEnable() {
    selected_ = MergeController::OnObjectSelected.Subscribe([this](MergeFieldObject* o) { OnSelected(o); });
    deselected_ = MergeController::OnObjectDeselected.Subscribe([this] { ShowDefault(); });
    deleted_ = MergeController::OnItemDeleted.Subscribe([this](const std::string& pic) { OnDeleted(pic); });
}

// The handlers capture this component, so they must be removed before it goes away. The tokens
// stored on enabling identify which ones to remove.
void UISelectionPanel::OnDisable() {
    MergeController::OnObjectSelected.Unsubscribe(selected_);
    MergeController::OnObjectDeselected.Unsubscribe(deselected_);
    MergeController::OnItemDeleted.Unsubscribe(deleted_);
}

// The resting state with nothing selected; also the first state after creation.
void UISelectionPanel::ShowDefault() {
    current_.reset();
    undoArea_->SetActive(false);
    undoIcon_->node()->SetActive(false);
    name_->node()->SetActive(false);
    description_->node()->SetActive(false);
    actionArea_->SetActive(false);
    hint_->node()->SetActive(false);
    infoButton_->node()->SetActive(false);
    picture_->node()->SetActive(true);
    picture_->emoji = "🫖";
    single_->text = "Tap an item to learn more.";
    single_->node()->SetActive(true);
    node()->SetActive(true);
}

// Fills the panel for a board object. A null object leaves the panel as it was.
void UISelectionPanel::OnSelected(MergeFieldObject* obj) {
    if (!obj) return;
    current_ = obj;
    undoArea_->SetActive(false);
    undoIcon_->node()->SetActive(false);
    picture_->node()->SetActive(true);
    const ItemSprite* sprite = obj->CurrentSprite();
    // The grade's sprite comes first, then the emoji of the object's main image, then an empty
    // picture.
    picture_->emoji = sprite ? sprite->emoji : (obj->mainImage ? obj->mainImage->emoji : "");
    // The locked color replaces the sprite's own tint, so a half locked item looks gray even when
    // its sprite is tinted.
    picture_->emojiTint = obj->IsHalfLocked ? MergeFieldObject::LOCKED_COLOR : (sprite ? sprite->tint : Color{1, 1, 1, 1});

    // Cleared before the locked cell branch, whose early return would otherwise keep the hint of a
    // half locked item selected before.
    hint_->node()->SetActive(false);
    if (dynamic_cast<LockedCell*>(obj)) {
        name_->node()->SetActive(false);
        description_->node()->SetActive(false);
        actionArea_->SetActive(false);
        infoButton_->node()->SetActive(false);
        single_->text = "What secrets are hidden inside?";
        single_->node()->SetActive(true);
        return;
    }
    const auto* g = obj->GradeData();
    const bool named = g && !g->displayName.empty();
    if (!named) {
        name_->node()->SetActive(false);
        description_->node()->SetActive(false);
        single_->node()->SetActive(true);  // keeps its previous text
    } else {
        single_->node()->SetActive(false);
        // A name Cup at grade 3 reads "Cup Lv.(3)", with tags asking for the level part at 70
        // percent size and alpha B4, 180 of 255.
        name_->text = fmt::format("{} <size=70%><alpha=#B4>Lv.({})", obj->GetDisplayName(), obj->Grade);
        name_->node()->SetActive(true);
        std::string description = g->description;
        // Energy and currency items get no merge text as a fallback, so without a description of
        // their own the line stays empty. For other kinds a written description wins over the
        // fallback.
        const bool collectable = dynamic_cast<EnergyItem*>(obj) || dynamic_cast<CurrencyItem*>(obj);
        if (!collectable && description.empty())
            description = dynamic_cast<SpawnerObject*>(obj) ? "Merge 2 same items to level up! Tap to produce a new one."
                                                            : "Merge 2 same items to level up!";
        description_->text = description;
        description_->node()->SetActive(true);
    }
    const ActionButtonConfig action = obj->GetActionButton();
    // Spawn gets no button; the spawner's fallback description tells the player to tap the item
    // instead.
    const bool showAction =
        action.Type != ActionButtonType::None && action.Type != ActionButtonType::Spawn && !obj->IsHalfLocked;
    actionArea_->SetActive(showAction);
    hint_->node()->SetActive(obj->IsHalfLocked);
    if (showAction) {
        actionTitle_->text = action.Title;
        actionExtra_->text = action.ExtraText;
        // With extra text the title sits 10 from the top and leaves room below. Without it the
        // title moves to 30, since (112 - 52) / 2 = 30 centers it in the button.
        actionExtra_->node()->SetActive(!action.ExtraText.empty());
        const LevelDatabase* level = MergeController::Instance ? MergeController::Instance->levelDatabase : nullptr;
        const ItemSprite* icon = level ? level->GetActionButtonIcon(action.Type) : nullptr;
        // Without a controller, a level database or an icon for this action type, the icon is
        // hidden, so an earlier action's icon does not stay.
        actionIcon_->node()->SetActive(icon != nullptr);
        if (icon) actionIcon_->emoji = icon->emoji;
        // Without extra text the title sits in the middle.
        RectTransform::Of(actionTitle_->node())->anchoredPosition = {16, action.ExtraText.empty() ? 30.0f : 10.0f};
    }
    infoButton_->node()->SetActive(!dynamic_cast<LockedItem*>(obj));
    node()->SetActive(true);
}

// Turns the panel into the undo row. The argument is the emoji of the deleted item, needed because
// the current object is dropped here.
void UISelectionPanel::OnDeleted(const std::string& picture) {
    current_.reset();
    name_->node()->SetActive(false);
    description_->node()->SetActive(false);
    single_->node()->SetActive(false);
    actionArea_->SetActive(false);
    hint_->node()->SetActive(false);
    infoButton_->node()->SetActive(false);
    picture_->node()->SetActive(false);
    undoIcon_->node()->SetActive(true);
    undoIcon_->emoji = picture;
    undoText_->text = "Undo deleting";
    undoArea_->SetActive(true);
}

// A snapshot of texts and visibility. Hidden parts keep their last text, so a text counts as
// displayed only together with its flag. The flags are each node's own: the extra text can still
// report shown while the action button above it is hidden.
UISelectionPanel::Texts UISelectionPanel::CurrentTexts() const {
    Texts t;
    t.name = name_->text;
    t.description = description_->text;
    t.single = single_->text;
    t.actionTitle = actionTitle_->text;
    t.actionExtra = actionExtra_->text;
    t.undo = undoText_->text;
    t.hint = hint_->text;
    t.nameShown = name_->node()->activeSelf();
    t.descriptionShown = description_->node()->activeSelf();
    t.singleShown = single_->node()->activeSelf();
    t.actionShown = actionArea_->activeSelf();
    t.extraShown = actionExtra_->node()->activeSelf();
    t.infoShown = infoButton_->node()->activeSelf();
    t.undoShown = undoArea_->activeSelf();
    t.hintShown = hint_->node()->activeSelf();
    return t;
}

}  // namespace game
