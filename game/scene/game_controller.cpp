#include "game/scene/game_controller.h"

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "game/boot/game_loading.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_reward.h"
#include "game/economy/energy_reward.h"
#include "game/economy/ui/reward_fly_controller.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/merge/data/merge_database.h"
#include "game/tasks/spawner_queue_reward.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/town/ui/ui_building.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/floating_text_controller.h"
#include "game/merge/ui/ui_game.h"
#include "game/economy/ui/ui_header.h"
#include "game/town/ui/ui_main_menu.h"
#include "game/town/building_controller.h"
#include "game/town/zone_controller.h"
#include "game/tutorial/building_upgrade_hint_tutorial.h"
#include "game/tutorial/first_start_tutorial.h"
#include "game/tutorial/spawner_reward_tutorial.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/ui/ui_controller.h"

namespace game {

void GameController::Awake() {
    instance = this;
    isBuildingActive = false;
    floatingText = nullptr;
    mergeController = nullptr;
    currencyCloud = nullptr;
    // Scene controllers live on this object; later subsystems add theirs to this list in order.
    floatingText = node()->GetComponent<FloatingTextController>();
    currencyCloud = node()->GetComponent<CurrencyCloud>();
    if (uiController) {
        uiController->Init();
        uiController->InitPages();
    } else {
        engine::PlatformLog::Error("[GameController]: No UIController in the game scene.");
    }
    mergeController = node()->GetComponent<MergeController>();
    // A scene without the first-start tutorial (a test's) plays as if it were done.
    if (node()->GetComponent<FirstStartTutorial>() && !FirstStartTutorial::leaveOut)
        FirstStartTutorial::CompleteForEarlierSave();
    // The board page asks for the town; the switch between the two is the scene's business.
    townRequested_ = UIGame::OnTownRequested.Subscribe([] { SetBuildingActive(true); });
    boardRequested_ = UIMainMenu::OnBoardRequested.Subscribe([] { SetBuildingActive(false); });
    // A spawner won as a reward flies from the middle of the screen to the town's way back to
    // the board, where its card waits; it is queued (and saved) before this is called.
    SpawnerQueueReward::FlySpawner = [](const std::string& typeId, int32_t grade, std::function<void()> onDone) {
        CurrencyCloud* cloud = CurrencyCloud::instance;
        UIHeader* header = UIController::GetPage<UIHeader>();
        UIMainMenu* town = UIController::GetPage<UIMainMenu>();
        const std::string sprite = SpawnerQueueReward::SpriteOf(MergeDatabase::Instance, typeId, grade < 1 ? 1 : grade);
        if (!cloud || !header || !header->screenCenter || !town || !town->IsPageDisplayed() || !town->backButton ||
            sprite.empty()) {
            onDone();
            return;
        }
        const std::string key = "SpawnerFly_" + typeId + "_" + std::to_string(grade);
        if (!cloud->IsRegistered(key)) {
            CurrencyCloudSettings kind;
            kind.name = key;
            kind.emoji = sprite;
            kind.size = {140, 140};
            kind.appearSound = "item_flying";
            cloud->RegisterCase(kind);
        }
        cloud->SpawnCurrency(key, header->screenCenter, engine::ui::RectTransform::Of(town->backButton->node()), 1, "",
                             std::move(onDone));
    };
    // The hammer card leads to the town's building list.
    hammerClicked_ = UITaskPanel::OnHammerClicked.Subscribe([] {
        SetBuildingActive(true);
        UIBuilding::Show();
    });
    // A progression step's coins fly from the middle of the screen to the counter; the whole
    // reward is paid in this call, before anything flies.
    BuildingController::showReward = [](const RewardBundle& bundle, const std::function<void()>& pay) {
        UIHeader* header = UIController::GetPage<UIHeader>();
        engine::ui::RectTransform* source = header ? header->screenCenter : nullptr;
        bool coins = false;
        bool energy = false;
        for (const auto& reward : bundle.GetRewards()) {
            if (reward->TypeName() == CurrencyReward::kTypeName)
                coins |= static_cast<const CurrencyReward&>(*reward).GetAmount(CurrencyType::Coins) > 0;
            energy |= reward->TypeName() == EnergyReward::kTypeName;
        }
        if (coins) RewardFlyController::FlyCurrency(CurrencyType::Coins, source, RewardFlyController::kDefaultElements, nullptr, pay);
        pay();
        if (energy) RewardFlyController::FlyEnergy(source, RewardFlyController::kDefaultElements, nullptr, [] {});
    };
    // Particles are a process-wide service and need no set-up here.
    if (floatingText) {
        std::string error;
        if (!floatingText->LoadConfig(FloatingTextController::DefaultConfigFile(), &error))
            engine::PlatformLog::Error("[GameController]: " + error);
        floatingText->Init();
    }
    if (mergeController) mergeController->Init();
    // Orders (and their highlight) before the spawner controller and before the board is built,
    // so that the board's first field change binds them.
    // Orders come only from the tutorial's script until it is done.
    TaskController::SetProgressionLocked(FirstStartPending());
    if (auto* tasks = node()->GetComponent<TaskController>()) tasks->Init();
    if (auto* spawner = node()->GetComponent<SpawnerController>()) spawner->Init();
    if (currencyCloud) {
        CurrencyCloud::playSound = [](const std::string& key) { engine::Audio::Instance().Play(key); };
        if (CurrencyController::IsInitialized()) {
            for (Currency* c : CurrencyController::Currencies()) {
                if (!c->floatingCloud.addToCloud) continue;
                CurrencyCloudSettings kind;
                kind.name = CurrencyTypeName(c->Type());
                kind.emoji = c->floatingCloud.specialTemplate.empty() ? c->Icon() : c->floatingCloud.specialTemplate;
                kind.size = {100, 100};
                kind.appearSound = c->floatingCloud.appearSound;
                kind.collectSound = c->floatingCloud.collectSound;
                kind.cloudRadius = c->floatingCloud.radius;
                if (!currencyCloud->IsRegistered(kind.name)) currencyCloud->RegisterCase(kind);
            }
        }
    }
    // Last: the tutorials talk to everything above.
    if (auto* tutorials = node()->GetComponent<TutorialController>()) {
        tutorials->Init();
        // A start that asks to begin past the tutorials (testers of later parts) leaves out the
        // hints as well: each dims the board until its card is tapped.
        if (FirstStartTutorial::leaveOut)
            for (const auto& t : tutorials->tutorials)
                if (t) t->Skip();
    }
}

bool GameController::FirstStartPending() const {
    return node()->GetComponent<FirstStartTutorial>() && !FirstStartTutorial::leaveOut &&
           !FirstStartTutorial::IsCompleted();
}

void GameController::Start() {
    if (mergeController) mergeController->InitGrid();
    const bool tutorialPending = FirstStartPending();
    // The first-start tutorial opens in the town for its first two steps.
    isBuildingActive = tutorialPending && FirstStartTutorial::ShouldOpenMainMenuAtBoot();
    if (isBuildingActive) UIController::ShowPage<UIMainMenu>();
    else UIController::ShowPage<UIGame>();
    UIController::ShowPage<UIHeader>();
    // A rebuild in the same process starts from the defaults: only the tutorial that runs sets
    // its locks again.
    FirstStartTutorial::ResetFeatureLocks();
    TaskController::SetProgressionLocked(tutorialPending);
    if (TutorialController::instance && TutorialController::instance->IsInitialised()) {
        if (tutorialPending) TutorialController::ActivateTutorial<FirstStartTutorial>();
        TutorialController::ActivateTutorial<SpawnerRewardTutorial>();
        TutorialController::ActivateTutorial<BuildingUpgradeHintTutorial>();
    }
    // Progression steps an earlier run left unpaid play first.
    BuildingController::ReplayUnpaidSteps();
    // While the tutorial runs its story is the greeting; its end starts the zone's progression.
    if (tutorialPending) return;
    BuildingController::TriggerInitialProgression(ZoneController::CurrentZone());
    // A greeting once the loading screen has gone.
    auto greet = [] {
        FloatingTextOptions welcome;
        welcome.BackgroundColor = engine::Color{0.2f, 0.15f, 0.1f, 0.86f};
        welcome.Duration = 2.5f;
        FloatingTextController::Show("Welcome to Emberwick!", welcome);
    };
    // A step about to play (the zone's welcome on a first start) greets instead.
    if (!BuildingController::PendingProgression().empty()) return;
    if (GameLoading::IsActive) loadingCompleted_ = GameLoading::OnLoadingCompleted.Subscribe(greet);
    else greet();
}

void GameController::OnDestroy() {
    UIGame::OnTownRequested.Unsubscribe(townRequested_);
    townRequested_ = {};
    UIMainMenu::OnBoardRequested.Unsubscribe(boardRequested_);
    boardRequested_ = {};
    SpawnerQueueReward::FlySpawner = nullptr;
    UITaskPanel::OnHammerClicked.Unsubscribe(hammerClicked_);
    hammerClicked_ = {};
    BuildingController::showReward = nullptr;
    GameLoading::OnLoadingCompleted.Unsubscribe(loadingCompleted_);
    loadingCompleted_ = {};
    if (instance == this) instance = nullptr;
}

void GameController::SetBuildingActive(bool active) {
    if (active == isBuildingActive) return;
    isBuildingActive = active;
    engine::Checkpoint::Log(std::string("Building mode: ") + (active ? "True" : "False"));
    if (active) {
        UIController::HidePage<UIGame>();
        UIController::ShowPage<UIMainMenu>();
    } else {
        UIController::HidePage<UIMainMenu>();
        UIController::ShowPage<UIGame>();
    }
}

}  // namespace game
