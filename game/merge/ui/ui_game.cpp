#include "game/merge/ui/ui_game.h"

#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/ui/ui_selection_panel.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::Color;

UIGame* UIGame::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Board Page", parent);
    RectTransform::Of(root)->Stretch();
    auto* page = root->AddComponent<UIGame>();
    page->surface()->sortingOrder = 1;
    page->group_ = page->tapReceiver();

    engine::Node* bg = CreatePanel("Background", root, Theme::Cream);
    RectTransform::Of(bg)->Stretch();
    auto* img = bg->GetComponent<Image>();
    img->hasGradient = true;
    img->gradientBottom = Color::FromRgb(0xF4E1BE);
    img->raycastTarget = false;
    // The zone's picture, as tall as the page and faded into the cream, so that it shows around
    // the board; an emoji keeps its aspect.
    page->zoneBackground = CreateEmoji("Zone Background", root, "");
    RectTransform::Of(page->zoneBackground->node())->Stretch();
    page->zoneBackground->emojiTint = Color{1, 1, 1, 0.3f};
    page->zoneBackground->emojiScale = 1920.0f / 1080.0f;  // the page's height, not its width

    // Under the header (200 tall) the order cards, then the board, the selection panel and the
    // town button, stacked so that all of them fit the portrait reference screen.
    page->taskArea = CreateUINode("Task Area", root);
    RectTransform::Of(page->taskArea)->Anchor({0.5f, 0}, {0, 206}, {1080, 298});

    // The board: a rounded tray with a 7 x 9 checkerboard the merge board draws over.
    engine::Node* tray = CreatePanel("Board", root, Color::FromRgb(0xE9D3A9), 48, 24);
    RectTransform::Of(tray)->Anchor({0.5f, 0}, {0, 504}, {836, 1046});
    tray->GetComponent<Image>()->raycastTarget = false;
    page->boardArea = tray;
    // The cells, the items and the flying icons; the merge controller fills them.
    page->grid = MergeGrid::Create(tray, root);
    page->grid->containerSize = {808, 1018};

    page->selectionPanel = UISelectionPanel::Create(root);
    RectTransform::Of(page->selectionPanel->node())->Anchor({0.5f, 0}, {0, 1558}, {940, 164});

    page->mapButton = CreateButton("Town Button", root, "Town", Theme::Go, 52);
    RectTransform::Of(page->mapButton->node())->Anchor({0.5f, 1}, {0, -54}, {380, 130});
    auto* icon = CreateEmoji("Icon", page->mapButton->node(), "🏘️");
    RectTransform::Of(icon->node())->Anchor({0, 0.5f}, {20, 0}, {96, 96});
    RectTransform::Of(page->mapButton->node()->Find("Label"))->Stretch(110, 8, 24, 12);
    return page;
}

void UIGame::Init() {
    mapButton->onClick.Subscribe([] {
        engine::Audio::Instance().Play("button_sound");
        OnTownRequested.Invoke();
    });
}

void UIGame::SetBackground(const std::string& emoji) {
    if (zoneBackground) zoneBackground->emoji = emoji;
}

void UIGame::OnShow() {
    page_anim::Show(this, group_, nullptr, 0.25f, [this] { NotifyOpened(); });
}

void UIGame::OnHide() {
    page_anim::Hide(this, group_, nullptr, 0.2f, [this] { NotifyClosed(); });
}

}  // namespace game
