// The two hints on the board's task strip, over the real board page, strip, balances, town rules
// and save: the hammer card's "go build" and the spawner card's "place your rewards". They wait
// for the first-start tutorial, settle before they show, follow the board page and their card,
// take turns on the shared layer, and end when the player has done what they point at.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/currency_controller.h"
#include "game/economy/economy_registration.h"
#include "game/economy/experience_controller.h"
#include "game/merge/board_fixture.h"
#include "game/merge/ui/ui_game.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/tasks_registration.h"
#include "game/tasks/ui/ui_hammer_card.h"
#include "game/tasks/ui/ui_spawner_reward_card.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/town/building_controller.h"
#include "game/town/character_controller.h"
#include "game/town/town_registration.h"
#include "game/town/ui/ui_building.h"
#include "game/town/zone_controller.h"
#include "game/tutorial/building_upgrade_hint_tutorial.h"
#include "game/tutorial/spawner_reward_tutorial.h"
#include "game/tutorial/tutorial_base_save.h"
#include "game/tutorial/tutorial_canvas_controller.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/tutorial/tutorial_pointer.h"
#include "game/tutorial/tutorial_registration.h"
#include "game/tutorial/tutorial_speech_bubble.h"
#include "game/tutorial/tutorial_spotlight_mask_controller.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"
#include "game/ui/ui_registration.h"

namespace game {
namespace {

using engine::Rect;
using engine::Vec2;
using engine::ui::RectTransform;
using merge_test::Layout;

// street: one building whose first step costs 20 coins.
constexpr const char* kZones = R"({
  "orderTemplates": [],
  "zones": [
    {"zoneId": "street", "zoneName": "Tea Street", "minLevelToUnlock": 1, "backgroundSprite": "🍵",
     "buildings": [{"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [{"cost": 20, "upgradedSprite": "🏪"}]}],
     "progression": []}
  ]
})";

bool Contains(const Rect& outer, const Rect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.Right() >= inner.Right() &&
           outer.Bottom() >= inner.Bottom();
}

// The board page with its strip and the building list on the reference screen, the save, the
// balances, the town's rules, the heroine, the orders, and the scene's tutorials with both hints
// started, as the game scene starts them.
class HintTutorialsTest : public merge_test::BoardTest {
protected:
    void SetUp() override {
        RegisterEconomy();
        RegisterTown();
        RegisterTasks();
        RegisterTutorial();
        std::string error;
        ASSERT_TRUE(Theme::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" / "theme.json", &error))
            << error;
        StartSaveController();
        for (int i = 0; i < 30 && !SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        ASSERT_TRUE(ParseZoneDatabase(kZones, "zones.json", zones, &error)) << error;
        Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 0;
        currencies.currencies = {coins};
        CharacterData rosie;
        rosie.characterId = "rosie";
        rosie.portraitColor = engine::Color::FromRgb(0xF08A5D);
        rosie.defaultPortrait.emoji = "👩";
        rosie.emotions = {{EmotionType::Proud, {"👩‍🦰", ""}}};
        people.characters = {rosie};
        queue = std::make_unique<UIQueueController>();
        currency = std::make_unique<CurrencyController>(currencies);
        experience = std::make_unique<ExperienceController>(experienceTable);
        characters = std::make_unique<CharacterController>(&people);
        content = TownContent::Make(zones, {"street"});
        zone = std::make_unique<ZoneController>(content->zones);
        building = std::make_unique<BuildingController>(content->zones);

        ui = engine::ui::CreateCanvas("UI", 0);
        page = UIGame::Create(ui);
        UIBuilding::Create(ui);
        uiController = ui->AddComponent<UIController>();
        uiController->Init();
        uiController->InitPages();
        UIController::ShowPage<UIGame>();

        level.mergeLevelData = Layout(3, 2);
        grid = page->grid;
        controller = engine::Node::Create("[Merge Controller]")->AddComponent<MergeController>();
        controller->database = merge_test::Catalogue();
        controller->grid = grid;
        controller->levelDatabase = &level;
        controller->Init();
        tasksNode = engine::Node::Create("[Tasks]");
        tasks = tasksNode->AddComponent<TaskController>();
        tasks->Init();
        controller->InitGrid();
        panel = UITaskPanel::Create(page->taskArea);

        layer = TutorialCanvasController::Create(ui);
        tutorialsNode = engine::Node::Create("[Tutorials]");
        tutorials = tutorialsNode->AddComponent<TutorialController>();
        buildingHint = tutorialsNode->AddComponent<BuildingUpgradeHintTutorial>();
        spawnerHint = tutorialsNode->AddComponent<SpawnerRewardTutorial>();
        for (TaskCardHintTutorial* hint : {static_cast<TaskCardHintTutorial*>(buildingHint),
                                           static_cast<TaskCardHintTutorial*>(spawnerHint)}) {
            hint->heroineCharacter = "rosie";
            hint->heroineEmotion = EmotionType::Proud;
            tutorials->tutorials.emplace_back(hint);
        }
        tutorials->canvasController = layer;
        tutorials->Init();
        clicks = layer->pointer->stateEntered.Subscribe([this](const std::string& state) {
            if (state == TutorialPointer::CLICK) ++pointerClicks;
        });
        app.RunSeconds(0.5);
    }
    void TearDown() override {
        for (engine::Node* n : {tutorialsNode, ui, tasksNode})
            if (n) engine::Node::Destroy(n);
        app.RunFrames(1);
        building.reset();
        zone.reset();
        characters.reset();
        experience.reset();
        currency.reset();
        if (queue) queue->Unload();
        queue.reset();
        UITaskPanel::ResetForTests();
        ResetTutorialForTests();
        ResetTasksForTests();
        ResetTownForTests();
        ResetUiForTests();
        ResetEconomyForTests();
        ExperienceController::ResetForTests();
    }

    static std::shared_ptr<TutorialBaseSave> SaveOf(const std::string& className) {
        return SaveController::GetSaveObject<TutorialBaseSave>(TutorialBaseSave::KEY_PREFIX + className);
    }
    static void CompleteFirstStart() { SaveOf("FirstStartTutorial")->isFinished = true; }
    void StartHints() {
        buildingHint->StartTutorial();
        spawnerHint->StartTutorial();
    }
    // What brings each hint's card to the strip.
    static void Afford() { CurrencyController::Set(CurrencyType::Coins, 20); }
    static void Reward() { TaskController::EnqueueSpawner("mill", 1); }

    // A finger on the node's centre: down in one frame, up (and the click) in the next.
    void Tap(engine::Node* n) {
        ASSERT_NE(n, nullptr);
        engine::ui::UISystem::Layout();
        const Vec2 at = RectTransform::Of(n)->worldRect().Center() * engine::ui::UISystem::ScaleOf(n);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, at, {}, {}});
        app.RunFrames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, at, {}, {}});
        app.RunFrames(1);
    }
    // Nothing of a hint is left on the layer.
    void ExpectLayerAtRest() {
        EXPECT_FALSE(layer->spotlight->IsShown());
        EXPECT_FALSE(layer->pointer->IsShown());
        EXPECT_FALSE(layer->speechBubble->IsShown());
        EXPECT_FALSE(layer->IsLayerEnabled());
    }

    ZoneDatabase zones;
    CurrencyDatabase currencies;
    ExperienceDatabase experienceTable;
    CharacterDatabase people;
    std::shared_ptr<const TownContent> content;
    std::unique_ptr<UIQueueController> queue;
    std::unique_ptr<CurrencyController> currency;
    std::unique_ptr<ExperienceController> experience;
    std::unique_ptr<CharacterController> characters;
    std::unique_ptr<ZoneController> zone;
    std::unique_ptr<BuildingController> building;
    engine::Node* ui = nullptr;
    engine::Node* tasksNode = nullptr;
    engine::Node* tutorialsNode = nullptr;
    UIGame* page = nullptr;
    UIController* uiController = nullptr;
    TaskController* tasks = nullptr;
    UITaskPanel* panel = nullptr;
    TutorialCanvasController* layer = nullptr;
    TutorialController* tutorials = nullptr;
    BuildingUpgradeHintTutorial* buildingHint = nullptr;
    SpawnerRewardTutorial* spawnerHint = nullptr;
    engine::Subscription clicks;
    int pointerClicks = 0;
};

// Both hints, told apart by the card they are about and what the hand taps on it.
struct HintCase {
    const char* name;
    bool building;
};
const HintCase kHints[] = {{"building upgrade hint", true}, {"spawner reward hint", false}};

TEST_F(HintTutorialsTest, EachHintWaitsForTheFirstStartTutorialThenSettlesOnItsCardAndFollowsTheBoardPage) {
    for (const HintCase& c : kHints) {
        SCOPED_TRACE(c.name);
        TaskCardHintTutorial* hint = c.building ? static_cast<TaskCardHintTutorial*>(buildingHint) : spawnerHint;
        hint->StartTutorial();
        c.building ? Afford() : Reward();
        app.RunSeconds(1);
        UITaskCard* card = c.building ? static_cast<UITaskCard*>(UITaskPanel::ActiveHammerCard())
                                      : UITaskPanel::ActiveSpawnerCard();
        ASSERT_NE(card, nullptr);
        // The first-start tutorial shares the layer: not a trace of the hint while it runs.
        EXPECT_FALSE(hint->IsHighlightShown());
        EXPECT_EQ(hint->PendingCard(), nullptr);
        ExpectLayerAtRest();

        // Once it is over, the next event brings the hint, after the card has settled.
        CompleteFirstStart();
        c.building ? CurrencyController::Set(CurrencyType::Coins, 25) : Reward();
        app.RunFrames(2);
        EXPECT_EQ(hint->PendingCard(), card);
        EXPECT_FALSE(hint->IsHighlightShown());
        app.RunSeconds(0.35);
        ASSERT_TRUE(hint->IsHighlightShown());
        EXPECT_EQ(hint->HighlightedCard(), card);
        EXPECT_TRUE(layer->IsLayerEnabled());
        EXPECT_EQ(layer->canvas->sortingOrder, page->surface()->sortingOrder + 1);
        ASSERT_TRUE(layer->spotlight->TargetHole());
        RectTransform* target =
            c.building ? card->rect() : RectTransform::Of(UITaskPanel::ActiveSpawnerCard()->ClaimButton()->node());
        EXPECT_TRUE(Contains(*layer->spotlight->TargetHole(), *layer->RectOf(target)));
        EXPECT_EQ(layer->pointer->State(), TutorialPointer::CLICK);
        EXPECT_EQ(layer->pointer->Target(), *layer->PointOf(target));
        TutorialSpeechBubble* bubble = layer->speechBubble;
        EXPECT_EQ(bubble->Line(), c.building ? BuildingUpgradeHintTutorial::DEFAULT_HINT_TEXT
                                             : SpawnerRewardTutorial::DEFAULT_HINT_TEXT);
        EXPECT_EQ(bubble->portrait()->emoji, "👩‍🦰");
        // Under the card by the gap (the hammer card bounces by a tenth of its size meanwhile).
        EXPECT_NEAR(bubble->rect()->worldRect().y, card->rect()->worldRect().Bottom() + 90, 12);

        // Off to the town: the hint goes with the board page and comes back with it.
        UIController::HidePage<UIGame>();
        app.RunSeconds(0.5);
        EXPECT_FALSE(hint->IsHighlightShown());
        ExpectLayerAtRest();
        UIController::ShowPage<UIGame>();
        app.RunSeconds(0.7);
        EXPECT_TRUE(hint->IsHighlightShown());
        EXPECT_EQ(hint->HighlightedCard(), card);

        hint->Unload();
        ExpectLayerAtRest();
        SaveOf("FirstStartTutorial")->isFinished = false;
        app.RunFrames(1);
    }
}

TEST_F(HintTutorialsTest, ABalanceChangeKeepsTheHammerHighlightAndANewCardReplacesItOnceSettled) {
    CompleteFirstStart();
    StartHints();
    Afford();
    app.RunSeconds(1);  // shown, and the bubble's pops are over
    UIHammerCard* first = UITaskPanel::ActiveHammerCard();
    ASSERT_EQ(buildingHint->HighlightedCard(), first);
    ASSERT_EQ(pointerClicks, 1);
    ASSERT_EQ(layer->speechBubble->messageBox()->localScale.x, 1);

    // Still affordable, same card: nothing starts over, not even the bubble's pop.
    CurrencyController::Set(CurrencyType::Coins, 26);
    app.RunFrames(2);
    EXPECT_EQ(layer->speechBubble->messageBox()->localScale.x, 1);
    app.RunSeconds(0.5);
    EXPECT_EQ(buildingHint->HighlightedCard(), first);
    EXPECT_EQ(pointerClicks, 1);

    // The card leaves and a new one comes in the same frame: the old highlight goes at once, the
    // new card gets its own once it has settled.
    CurrencyController::Set(CurrencyType::Coins, 0);
    CurrencyController::Set(CurrencyType::Coins, 20);
    UIHammerCard* second = UITaskPanel::ActiveHammerCard();
    ASSERT_NE(second, first);
    app.RunFrames(2);
    EXPECT_FALSE(buildingHint->IsHighlightShown());
    EXPECT_EQ(buildingHint->PendingCard(), second);
    app.RunSeconds(0.35);
    EXPECT_EQ(buildingHint->HighlightedCard(), second);
    EXPECT_EQ(pointerClicks, 2);

    // Not affordable any more: the hint is taken down with the card.
    CurrencyController::Set(CurrencyType::Coins, 0);
    app.RunFrames(2);
    EXPECT_FALSE(buildingHint->IsHighlightShown());
    ExpectLayerAtRest();
    EXPECT_FALSE(buildingHint->IsFinished());
}

TEST_F(HintTutorialsTest, TheBuildingHintEndsWhenTheBuildingListOpensShownOrNotEvenDuringTheFirstStart) {
    struct Case {
        const char* name;
        bool firstStartDone;
    };
    for (const Case c : {Case{"during the first-start tutorial", false}, Case{"while shown", true}}) {
        SCOPED_TRACE(c.name);
        if (c.firstStartDone) CompleteFirstStart();
        buildingHint->StartTutorial();
        Afford();
        app.RunSeconds(0.6);
        EXPECT_EQ(buildingHint->IsHighlightShown(), c.firstStartDone);

        UIBuilding::Show();
        app.RunSeconds(0.6);
        EXPECT_TRUE(buildingHint->IsFinished());
        EXPECT_FALSE(buildingHint->IsHighlightShown());
        EXPECT_TRUE(SaveOf(BuildingUpgradeHintTutorial::CLASS_NAME)->isFinished);
        ExpectLayerAtRest();

        // Finished for good: balance changes and the board page bring it back no more.
        UIController::HidePage<UIBuilding>();
        CompleteFirstStart();
        CurrencyController::Set(CurrencyType::Coins, 0);
        CurrencyController::Set(CurrencyType::Coins, 30);
        app.RunSeconds(0.6);
        EXPECT_FALSE(buildingHint->IsHighlightShown());
        ExpectLayerAtRest();

        // The next round starts from a fresh hint and player.
        CurrencyController::Set(CurrencyType::Coins, 0);
        SaveOf(BuildingUpgradeHintTutorial::CLASS_NAME)->isFinished = false;
        SaveOf("FirstStartTutorial")->isFinished = false;
        engine::Node::Destroy(tutorialsNode);
        app.RunFrames(1);
        tutorialsNode = engine::Node::Create("[Tutorials]");
        tutorials = tutorialsNode->AddComponent<TutorialController>();
        buildingHint = tutorialsNode->AddComponent<BuildingUpgradeHintTutorial>();
        tutorials->tutorials.emplace_back(buildingHint);
        tutorials->canvasController = layer;
        tutorials->Init();
        app.RunSeconds(0.5);
    }
}

TEST_F(HintTutorialsTest, TheSpawnerHintEndsWhenThePlayerClaimsThroughTheSpotlight) {
    CompleteFirstStart();
    StartHints();
    Reward();
    app.RunSeconds(0.6);
    UISpawnerRewardCard* card = UITaskPanel::ActiveSpawnerCard();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(spawnerHint->HighlightedCard(), card);

    // Elsewhere the dim takes the tap; the claim button in the hole gets it.
    EXPECT_TRUE(layer->spotlight->CatchesTap({540, 1700}));
    Tap(card->ClaimButton()->node());
    EXPECT_TRUE(spawnerHint->IsFinished());
    EXPECT_TRUE(SaveOf(SpawnerRewardTutorial::CLASS_NAME)->isFinished);
    EXPECT_FALSE(tasks->SpawnerQueue().HasPending());
    ExpectLayerAtRest();

    Reward();
    app.RunSeconds(0.6);
    EXPECT_FALSE(spawnerHint->IsHighlightShown());
    ExpectLayerAtRest();
}

TEST_F(HintTutorialsTest, TheHintsTakeTurnsOnTheSharedLayer) {
    CompleteFirstStart();
    StartHints();
    // One order's worth of reward: the coins for an upgrade and a spawner, in the same frame.
    Reward();
    Afford();
    app.RunSeconds(0.6);
    ASSERT_NE(UITaskPanel::ActiveSpawnerCard(), nullptr);
    ASSERT_NE(UITaskPanel::ActiveHammerCard(), nullptr);
    EXPECT_NE(buildingHint->IsHighlightShown(), spawnerHint->IsHighlightShown());
    EXPECT_EQ(pointerClicks, 1);

    // Whichever went first, the other one gets the layer once it is done.
    if (spawnerHint->IsHighlightShown()) {
        Tap(UITaskPanel::ActiveSpawnerCard()->ClaimButton()->node());
        EXPECT_TRUE(spawnerHint->IsFinished());
        app.RunSeconds(0.6);
        EXPECT_EQ(buildingHint->HighlightedCard(), UITaskPanel::ActiveHammerCard());
    } else {
        UIBuilding::Show();
        app.RunSeconds(0.6);
        EXPECT_TRUE(buildingHint->IsFinished());
        UIController::HidePage<UIBuilding>();
        app.RunSeconds(0.6);
        EXPECT_EQ(spawnerHint->HighlightedCard(), UITaskPanel::ActiveSpawnerCard());
    }
    EXPECT_EQ(pointerClicks, 2);
}

}  // namespace
}  // namespace game
