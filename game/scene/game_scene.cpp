#include "game/scene/game_scene.h"

#include <memory>

#include "engine/core/scene_manager.h"
#include "engine/ui/widgets.h"
#include "game/scene/game_controller.h"
#include "game/economy/ui/energy_ui_panel.h"
#include "game/merge/ui/ui_game.h"
#include "game/economy/ui/ui_header.h"
#include "game/town/ui/ui_main_menu.h"
#include "game/economy/ui/ui_recover_energy.h"
#include "game/ui/pages/ui_settings.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/ui/client_order_highlight.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/merge/ui/board_feedback.h"
#include "game/merge/ui/ui_info_window.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/floating_text_controller.h"
#include "game/economy/ui/ui_level_up_popup.h"
#include "game/merge/game_data.h"
#include "game/town/ui/building_behavior.h"
#include "game/town/ui/ui_building.h"
#include "game/town/ui/ui_dialog.h"
#include "game/town/ui/ui_zones.h"
#include "game/town/ui/zone_background.h"
#include "game/ui/ui_controller.h"
#include "game/commerce/ui/gift_code_page.h"
#include "game/commerce/ui/open_store_button.h"
#include "game/commerce/ui/ui_store.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "game/tutorial/building_upgrade_hint_tutorial.h"
#include "game/tutorial/first_start_tutorial.h"
#include "game/tutorial/spawner_reward_tutorial.h"
#include "game/tutorial/tutorial_canvas_controller.h"
#include "game/tutorial/tutorial_controller.h"

namespace game {

using namespace engine::ui;

void BuildGameScene(engine::SceneBuilder& b) {
    // The steps run on later frames, so what they share lives on the heap.
    struct Parts {
        engine::Node* ui = nullptr;
        UIController* controller = nullptr;
        UIGame* board = nullptr;
        TutorialCanvasController* tutorialLayer = nullptr;
    };
    auto parts = std::make_shared<Parts>();
    b.Step([&b, parts] {
        // The interface root comes first so its widgets are awake when the game controller starts.
        engine::Node* ui = b.CreateRoot("UI");
        ui->AddComponent<RectTransform>();
        ui->AddComponent<Canvas>();
        ui->AddComponent<CanvasScaler>();
        RectTransform::Of(ui)->Stretch();
        parts->ui = ui;
        parts->controller = ui->AddComponent<UIController>();
        parts->controller->cachedPages.Add<UISettings>(UISettings::Create);
        parts->controller->cachedPages.Add<UIInfoWindow>(UIInfoWindow::Create);
        UIInfoWindow::ConnectSelectionPanel();
        parts->controller->cachedPages.Add<UIRecoverEnergy>(UIRecoverEnergy::Create);
        parts->controller->cachedPages.Add<UIBuilding>(UIBuilding::Create);
        parts->controller->cachedPages.Add<UIZones>(UIZones::Create);
        parts->controller->cachedPages.Add<GiftCodePage>(GiftCodePage::Create);
        // The town cannot read the board's settings; the scene hands the flash its colour.
        if (GameData::Data) BuildingBehavior::flashColor = GameData::Data->BuildingUpgradeFlashColor();
    });
    b.Step([parts] {
        parts->board = UIGame::Create(parts->ui);
        // The orders' cards in the strip above the board.
        UITaskPanel::Create(parts->board->taskArea);
        BindBoardBackground(parts->board->node(),
                            [board = parts->board](const std::string& emoji) { board->SetBackground(emoji); });
    });
    b.Step([parts] { UIMainMenu::Create(parts->ui); });
    // The story dialog page lives as long as the scene: a dialog that holds a popup-queue turn
    // never loses its page to a cache.
    b.Step([parts] { UIDialog::Create(parts->ui); });
    // The store follows the catalogue and stands ready for the energy popup the whole scene long.
    b.Step([parts] { UIStore::Create(parts->ui); });
    b.Step([parts] {
        UIHeader* header = UIHeader::Create(parts->ui);
        // Level-ups queue here from the first grant on, and it holds their popup-queue turn, so
        // it lives as long as the scene.
        UILevelUpPopup::Create(parts->ui);
        header->settingsButton->node()->AddComponent<SettingsPanelButton>();
        EnergyUIPanel::Attach(header->energy);
        OpenStoreButton::AttachToGems(header->gems);
    });
    // The tutorials' layer draws over every page of the interface.
    b.Step([parts] { parts->tutorialLayer = TutorialCanvasController::Create(parts->ui); });
    b.Step([&b, parts] {
        engine::Node* root = b.CreateRoot("GameController");
        root->AddComponent<FloatingTextController>();
        root->AddComponent<CurrencyCloud>();
        // The board's rules raise events; this shows them (texts, clouds, the energy popup).
        root->AddComponent<BoardFeedback>();
        auto* merge = root->AddComponent<MergeController>();
        merge->grid = parts->board->grid;
        // The orders of the current zone, bound to the board; started by the game controller
        // right after the merge controller.
        root->AddComponent<TaskController>();
        // Frames on what the orders ask for, and the bounce of what they hold.
        root->AddComponent<ClientOrderHighlightController>();
        auto* spawner = root->AddComponent<SpawnerController>();
        spawner->grid = parts->board->grid;
        spawner->database = &merge->database;
        // The tutorials, started by the game controller once everything they guide is up.
        auto* tutorials = root->AddComponent<TutorialController>();
        tutorials->canvasController = parts->tutorialLayer;
        auto* firstStart = root->AddComponent<FirstStartTutorial>();
        firstStart->mergeGrid = parts->board->grid;
        std::string error;
        const auto file = engine::Paths::AssetFolder() / "content" / FirstStartTutorialConfig::FILE_NAME;
        if (!FirstStartTutorialConfig::Load(file, firstStart->config, error))
            engine::PlatformLog::Error("[Tutorial] " + std::string(FirstStartTutorialConfig::FILE_NAME) + ": " + error);
        tutorials->tutorials.push_back(firstStart);
        // The one-time hints after it (they share its layer, so they wait for it to end).
        auto* upgradeHint = root->AddComponent<BuildingUpgradeHintTutorial>();
        auto* rewardHint = root->AddComponent<SpawnerRewardTutorial>();
        for (TaskCardHintTutorial* hint : {static_cast<TaskCardHintTutorial*>(upgradeHint),
                                           static_cast<TaskCardHintTutorial*>(rewardHint)}) {
            hint->heroineCharacter = firstStart->config.heroineCharacter;
            hint->heroineEmotion = firstStart->config.heroineEmotion;
            tutorials->tutorials.push_back(hint);
        }
        auto* controller = root->AddComponent<GameController>();
        controller->uiController = parts->controller;
    });
}

}  // namespace game
