/*
 * Builds the town page in code and connects it to the game. Create makes the whole node tree, from
 * backdrop and title to four fixed plots and the button to the board, and stores the button and
 * tap receiver in the page. Init and the show and hide handlers use those stored pointers, so they
 * depend on Create having run. Showing and hiding are handed to the page animations, together with
 * a callback that sends the page's notification.
 */
#include "game/scene/ui_main_menu.h"

#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/scene/game_controller.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::Color;

UIMainMenu* UIMainMenu::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Town Page", parent);
    RectTransform::Of(root)->Stretch();
    auto* page = root->AddComponent<UIMainMenu>();
    page->surface()->sortingOrder = 2;
    page->group_ = page->tapReceiver();

    // Sky, sea and the street.
    engine::Node* sky = CreatePanel("Sky", root, Color::FromRgb(0xBFE3F2));
    RectTransform::Of(sky)->Stretch();
    auto* skyImg = sky->GetComponent<Image>();
    skyImg->hasGradient = true;
    skyImg->gradientBottom = Color::FromRgb(0xFCE7C8);
    // The backdrop and the panels below are decoration, so they are kept from being hit by pointer
    // raycasts.
    skyImg->raycastTarget = false;
    engine::Node* sea = CreatePanel("Sea", root, Color::FromRgb(0x7CC3DF));
    RectTransform::Of(sea)->Anchor({0.5f, 0.34f}, {0, 0}, {1400, 220});
    sea->GetComponent<Image>()->hasGradient = true;
    sea->GetComponent<Image>()->gradientBottom = Color::FromRgb(0x5AA9CC);
    sea->GetComponent<Image>()->raycastTarget = false;
    engine::Node* street = CreatePanel("Street", root, Color::FromRgb(0xEBD3A5), 0);
    // With anchors apart and no extra size, the rectangle is exactly the anchor span: in a parent
    // 2000 high it runs from 800 to 2000, whatever the width.
    RectTransform::Of(street)->anchorMin = {0, 0.4f};
    RectTransform::Of(street)->anchorMax = {1, 1};
    RectTransform::Of(street)->sizeDelta = {0, 0};
    street->GetComponent<Image>()->hasGradient = true;
    street->GetComponent<Image>()->gradientBottom = Color::FromRgb(0xD9BC86);
    street->GetComponent<Image>()->raycastTarget = false;
    auto* sun = CreateEmoji("Sun", root, "☀️");
    RectTransform::Of(sun->node())->Anchor({0.82f, 0.16f}, {0, 0}, {150, 150});
    auto* boat = CreateEmoji("Boat", root, "⛵");
    RectTransform::Of(boat->node())->Anchor({0.2f, 0.33f}, {0, 0}, {110, 110});

    engine::Node* title = CreatePanel("Zone Title", root, Theme::Panel, 40, 16);
    RectTransform::Of(title)->Anchor({0.5f, 0}, {0, 300}, {620, 120});
    title->GetComponent<Image>()->raycastTarget = false;
    auto* titleText = CreateText("Text", title, "Tea Street", 60, Theme::Ink, true);
    RectTransform::Of(titleText->node())->Stretch(20, 8, 20, 8);

    page->townArea = CreateUINode("Town", root);
    RectTransform::Of(page->townArea)->Stretch();
    struct Plot {
        const char* name;
        const char* emoji;
        float x, y;
    };
    // The positions are fractions of the town area, while the panels have a fixed size of 420 by
    // 340. Columns lie 0.44 of the width apart and rows 0.2 of the height, so an area 1000 by 2000
    // leaves gaps of 20 and 60 between panels. Larger panels or closer fractions would make them
    // overlap.
    const Plot plots[] = {{"Tea Shop", "🏚️", 0.28f, 0.53f}, {"Bakery", "🏚️", 0.72f, 0.53f},
                          {"Rosie's Cottage", "🏚️", 0.28f, 0.73f}, {"Fountain", "⛲", 0.72f, 0.73f}};
    for (const auto& p : plots) {
        engine::Node* plot = CreatePanel(p.name, page->townArea, Color::FromRgb(0xF7E9CC, 0.85f), 36, 12);
        RectTransform::Of(plot)->Anchor({p.x, p.y}, {0, 0}, {420, 340});
        // A centred pivot puts the middle of the panel, not a corner, on the plot's point.
        RectTransform::Of(plot)->pivot = {0.5f, 0.5f};
        plot->GetComponent<Image>()->raycastTarget = false;
        auto* pic = CreateEmoji("Picture", plot, p.emoji);
        RectTransform::Of(pic->node())->Anchor({0.5f, 0}, {0, 24}, {210, 210});
        auto* label = CreateText("Name", plot, p.name, 38, Theme::Ink, true);
        RectTransform::Of(label->node())->Anchor({0.5f, 1}, {0, -26}, {390, 64});
    }

    page->backButton = CreateButton("Board Button", root, "Board", Theme::Go, 52);
    RectTransform::Of(page->backButton->node())->Anchor({0.5f, 1}, {0, -110}, {380, 140});
    auto* icon = CreateEmoji("Icon", page->backButton->node(), "🧩");
    RectTransform::Of(icon->node())->Anchor({0, 0.5f}, {20, 0}, {96, 96});
    // Relies on the button having a child named "Label", since the result of Find is used
    // directly. The left inset is much wider than the right to make room for the icon.
    RectTransform::Of(page->backButton->node()->Find("Label"))->Stretch(110, 8, 24, 12);
    return page;
}

void UIMainMenu::Init() {
    // The handler captures nothing and reaches the game through static calls, so it holds no
    // pointer to this page.
    backButton->onClick.Subscribe([] {
        engine::Audio::Instance().Play("button_sound");
        GameController::SetBuildingActive(false);
    });
}

// NotifyOpened is left to the animation's callback instead of being called here. The callback
// holds a plain pointer to the page, which must still exist when it runs.
void UIMainMenu::OnShow() {
    page_anim::Show(this, group_, nullptr, 0.25f, [this] { NotifyOpened(); });
}

void UIMainMenu::OnHide() {
    page_anim::Hide(this, group_, nullptr, 0.2f, [this] { NotifyClosed(); });
}

}  // namespace game
