// The task panel on the board page: the order cards and their give, the spawner and hammer
// cards, the highlight frames on the board and the bounce of the objects orders hold.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_system.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/currency_controller.h"
#include "game/economy/economy_registration.h"
#include "game/economy/experience_controller.h"
#include "game/economy/ui/ui_header.h"
#include "game/merge/board_fixture.h"
#include "game/merge/ui/ui_game.h"
#include "game/tasks/tasks_registration.h"
#include "game/tasks/task_controller.h"
#include "game/merge/field/bounce_animation.h"
#include "game/tasks/ui/client_order_highlight.h"
#include "game/tasks/ui/task_panel_automation.h"
#include "game/tasks/ui/ui_client_order_card.h"
#include "game/tasks/ui/ui_hammer_card.h"
#include "game/tasks/ui/ui_placeholder_card.h"
#include "game/tasks/ui/ui_spawner_reward_card.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/town/building_controller.h"
#include "game/town/character_controller.h"
#include "game/town/town_registration.h"
#include "game/town/zone_controller.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"
#include "game/ui/ui_registration.h"

using engine::ui::RectTransform;
using game::ClientOrderHighlightController;
using game::ClientOrderTask;
using game::CurrencyController;
using game::CurrencyType;
using game::OrderItemState;
using game::TaskController;
using game::UIClientOrderCard;
using game::UITaskPanel;
using game::ZoneController;
using merge_test::Cell;
using merge_test::HalfLocked;
using merge_test::Layout;

namespace {

// street: one building whose first step costs 20 coins. lane: nothing to build, no orders.
constexpr const char* kZones = R"({
  "orderTemplates": [],
  "zones": [
    {"zoneId": "street", "zoneName": "Tea Street", "minLevelToUnlock": 1, "backgroundSprite": "🍵",
     "buildings": [{"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [{"cost": 20, "upgradedSprite": "🏪"}]}],
     "progression": []},
    {"zoneId": "lane", "zoneName": "Lane", "minLevelToUnlock": 1, "buildings": [], "progression": []}
  ]
})";

// Lets a unique_ptr own a surface from IMG_Load, which has to be freed through SDL and not with
// delete.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// The board page with its header on the reference screen, the save, the balances, the town's
// rules, the townspeople, the task controller, the panel in the page's strip and the highlights.
class TaskPanelTest : public merge_test::BoardTest {
protected:
    // Builds everything up to the shown pages but neither board nor orders, which Start adds with
    // the layout of the test.
    void SetUp() override {
        game::RegisterEconomy();
        game::RegisterTown();
        game::RegisterTasks();
        std::string error;
        ASSERT_TRUE(game::Theme::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" / "theme.json", &error))
            << error;
        StartSaveController();
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        // The same rule as for the save: an ASSERT that fails here ends SetUp early, and TearDown
        // has to cope with the members that are still null.
        ASSERT_TRUE(game::ParseZoneDatabase(kZones, "zones.json", zones, &error)) << error;
        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 0;
        currencies.currencies = {coins};
        struct Person {
            const char *id, *emoji;
        };
        for (Person p : {Person{"rosie", "👩‍🍳"}, Person{"basil", "👴"}, Person{"pip", "👧"}}) {
            game::CharacterData c;
            c.characterId = p.id;
            c.defaultPortrait.emoji = p.emoji;
            people.characters.push_back(c);
        }
        queue = std::make_unique<game::UIQueueController>();
        currency = std::make_unique<CurrencyController>(currencies);
        experience = std::make_unique<game::ExperienceController>(experienceTable);
        characters = std::make_unique<game::CharacterController>(&people);
        content = game::TownContent::Make(zones, {"street", "lane"});
        zone = std::make_unique<ZoneController>(content->zones);
        building = std::make_unique<game::BuildingController>(content->zones);

        ui = engine::ui::CreateCanvas("UI", 0);
        // Both pages hang under the canvas before the UI controller sets up its pages, so that
        // ShowPage can find them by type afterwards.
        page = game::UIGame::Create(ui);
        header = game::UIHeader::Create(ui);
        uiController = ui->AddComponent<game::UIController>();
        uiController->Init();
        uiController->InitPages();
        game::UIController::ShowPage<game::UIGame>();
        game::UIController::ShowPage<game::UIHeader>();
        services = engine::Node::Create("[Services]");
        // A give from a card sends its coins through the cloud under this case, so the case has to
        // be registered before a test taps Give.
        auto* cloud = services->AddComponent<game::CurrencyCloud>();
        cloud->RegisterCase({.name = "Coins", .emoji = "🪙"});
        // Drops the sounds of the setup, so Played counts only what the test causes.
        engine::Audio::Instance().ClearRecentPlays();
    }
    // The nodes go first, because the cards and views on them use the controllers and balances
    // reset after the frame. The panel's own static state is cleared as well, since it is reached
    // through static calls.
    void TearDown() override {
        for (engine::Node* n : {ui, services, tasksNode})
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
        game::ResetTasksForTests();
        game::ResetTownForTests();
        game::ResetUiForTests();
        game::ResetEconomyForTests();
        game::ExperienceController::ResetForTests();
    }

    // As the game starts them: the board's rules, the orders, the board, then the views.
    void Start(game::MergeLevelData layout, bool panelFirst = false) {
        // With panelFirst the panel exists before there is a task controller, so it has to catch
        // up when that one starts. Otherwise it is made last and reads the tasks already there.
        if (panelFirst) panel = UITaskPanel::Create(page->taskArea);
        level.mergeLevelData = std::move(layout);
        // Points the fixture's grid at the one on the page, so that At and the other helpers work
        // on the board the player sees.
        grid = page->grid;
        controller = engine::Node::Create("[Merge Controller]")->AddComponent<game::MergeController>();
        // The controller's data has to be in place before Init, and the cells are filled only by
        // InitGrid, after the tasks have started.
        controller->database = merge_test::Catalogue();
        controller->grid = grid;
        controller->levelDatabase = &level;
        controller->Init();
        tasksNode = engine::Node::Create("[Tasks]");
        tasks = tasksNode->AddComponent<TaskController>();
        tasks->Init();
        controller->InitGrid();
        if (!panelFirst) panel = UITaskPanel::Create(page->taskArea);
        // Sits on the task node, so destroying that node in TearDown takes the highlights along
        // with the orders.
        highlights = tasksNode->AddComponent<ClientOrderHighlightController>();
        app.RunSeconds(0.5);
    }

    static std::vector<OrderItemState> Want(std::initializer_list<std::pair<const char*, int32_t>> items) {
        std::vector<OrderItemState> out;
        for (auto [type, grade] : items) out.push_back(OrderItemState{type, grade, false, nullptr});
        return out;
    }
    // Goes through the same static call the game uses and looks the character up by id, so the
    // card shows the portrait set for it in SetUp.
    std::shared_ptr<ClientOrderTask> AddOrder(const std::string& id, std::vector<OrderItemState> items,
                                              int32_t coins = 10, const char* who = "rosie") {
        return TaskController::AddClientOrder(id, game::CharacterController::GetCharacter(who), std::move(items), coins);
    }
    // Raises the change after spawning, so the orders and their cards have reacted when the call
    // returns; the tests check them without running a frame.
    game::MergeFieldObject* Put(const char* typeId, int32_t grade, int32_t x, int32_t y) {
        auto* o = grid->SpawnObject(controller->database.GetItem(typeId), grade, x, y);
        grid->RaiseFieldChanged();
        return o;
    }
    // Reads the cards from the panel's own list in display order: the kind, then the id if the
    // card has one. The hammer card has none and is just "hammer".
    std::vector<std::string> Kinds() const {
        std::vector<std::string> out;
        for (auto* card : panel->Cards()) out.push_back(card->Kind() + (card->Id().empty() ? "" : " " + card->Id()));
        return out;
    }
    // Counts the plays of one key since SetUp cleared the list, so the numbers in a test are
    // running totals.
    static int Played(std::string_view key) {
        int n = 0;
        for (const auto& p : engine::Audio::Instance().RecentPlays()) n += p.key == key;
        return n;
    }
    // False for a null button and for one hidden through a parent, not only for one switched off
    // itself.
    static bool Shown(engine::ui::Button* b) { return b && b->node()->activeInHierarchy(); }
    static int32_t Coins() { return CurrencyController::Get(CurrencyType::Coins); }
    // A finger on the node's centre: down in one frame, up (and the click) in the next.
    void Tap(engine::Node* n) {
        // An ASSERT in a helper leaves only the helper; the test goes on, with the failure
        // recorded.
        ASSERT_NE(n, nullptr);
        // The layout is brought up to date first, or the centre could come from an older
        // arrangement of the cards. The rectangle is in canvas units, and the scale turns it into
        // the screen position that input events use.
        engine::ui::UISystem::Layout();
        const engine::Vec2 at = RectTransform::Of(n)->worldRect().Center() * engine::ui::UISystem::ScaleOf(n);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, at, {}, {}});
        app.RunFrames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, at, {}, {}});
        app.RunFrames(1);
    }
    // Starts from the strip's content node, so a test names only the card and what is inside it.
    // Null once the node is gone, which shows that a leaving card was really destroyed.
    engine::Node* Path(const std::string& inStrip) {
        return engine::SceneManager::Instance().FindNode("UI/Board Page/Task Area/Task Panel/Viewport/Content/" +
                                                         inStrip);
    }

    game::ZoneDatabase zones;
    game::CurrencyDatabase currencies;
    game::ExperienceDatabase experienceTable;
    game::CharacterDatabase people;
    std::shared_ptr<const game::TownContent> content;
    std::unique_ptr<game::UIQueueController> queue;
    std::unique_ptr<CurrencyController> currency;
    std::unique_ptr<game::ExperienceController> experience;
    std::unique_ptr<game::CharacterController> characters;
    std::unique_ptr<ZoneController> zone;
    std::unique_ptr<game::BuildingController> building;
    // These pointers do not own anything: the node tree does, and destroying the three nodes in
    // TearDown frees the components behind the others.
    engine::Node* ui = nullptr;
    engine::Node* services = nullptr;
    engine::Node* tasksNode = nullptr;
    game::UIGame* page = nullptr;
    game::UIHeader* header = nullptr;
    game::UIController* uiController = nullptr;
    TaskController* tasks = nullptr;
    UITaskPanel* panel = nullptr;
    ClientOrderHighlightController* highlights = nullptr;
};

}  // namespace

TEST_F(TaskPanelTest, AnOrderCardIsAsWideAsItsItemsNeedWithAFloor) {
    Start(Layout(7, 9));
    struct Case {
        std::vector<OrderItemState> items;
        float width;
    };
    // From two items to three the card grows by 170. By the same step one item would need only
    // 230, so the floor of 340 decides its width.
    const std::vector<Case> cases = {{Want({{"tea", 1}}), 340},
                                     {Want({{"tea", 1}, {"cake", 1}}), 400},
                                     {Want({{"tea", 1}, {"cake", 1}, {"cake", 2}}), 570}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "order" + std::to_string(i);
        SCOPED_TRACE(id);
        AddOrder(id, cases[i].items);
        // Each card is measured at rest; the scale check below would not hold while it is still
        // growing in.
        app.RunSeconds(0.5);  // past the enter animation
        UIClientOrderCard* card = UITaskPanel::FindOrderCard(id);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->node(), Path("Order Card " + id));
        EXPECT_FLOAT_EQ(card->rect()->sizeDelta.x, cases[i].width);
        EXPECT_FLOAT_EQ(card->rect()->localScale.x, 1);
        EXPECT_EQ(card->ItemIcons().size(), cases[i].items.size());
        EXPECT_EQ(card->rewardText->text, "+10");
        EXPECT_EQ(card->portrait->emoji, "👩‍🍳");
    }
    EXPECT_EQ(UITaskPanel::FindOrderCard("missing"), nullptr);
}

// The sound is for the moment an order becomes complete, not for a card that stays complete.
namespace {
// A task that is neither an order nor a placeholder, with just enough to satisfy the interface. It
// is never complete.
struct OtherTask final : game::ITask {
    std::string id = "other";
    const std::string& TaskId() const override { return id; }
    bool IsComplete() const override { return false; }
};
}  // namespace

TEST_F(TaskPanelTest, APlaceholderHasItsCardWithThePortraitAndOtherKindsOfTaskHaveNone) {
    Start(Layout(2, 1));
    // Added first, so that a card wrongly made for it would come before the placeholder's in the
    // list below.
    ASSERT_TRUE(tasks->AddTask(std::make_shared<OtherTask>()));
    ASSERT_TRUE(tasks->AddTask(
        std::make_shared<game::PlaceholderTask>("placeholder_street", game::CharacterController::GetCharacter("basil"))));
    app.RunSeconds(0.5);
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"placeholder placeholder_street"}));
    auto* card = dynamic_cast<game::UIPlaceholderCard*>(panel->Cards().front());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->portrait->emoji, "👴");
    EXPECT_EQ(card->label->text, "Visit the town!");
    EXPECT_FLOAT_EQ(card->rect()->sizeDelta.x, 350);
}

TEST_F(TaskPanelTest, CompletingAnOrderPlaysItsSoundOnceAndShowsGiveWhileItLasts) {
    // The tea is there and the cake is not, so the card starts with one item ticked and one open.
    Start(Layout(3, 2, {{0, 0, Cell("tea", 1)}}));
    AddOrder("tea_and_cake", Want({{"tea", 1}, {"cake", 2}}));
    app.RunSeconds(0.5);
    UIClientOrderCard* card = UITaskPanel::FindOrderCard("tea_and_cake");
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->ItemIcons().size(), 2u);
    EXPECT_TRUE(card->ItemIcons()[0]->Ticked());
    EXPECT_FALSE(card->ItemIcons()[1]->Ticked());
    EXPECT_EQ(card->ItemIcons()[1]->icon->emoji, "🍰");
    EXPECT_EQ(card->ItemIcons()[0]->background->color, game::UIOrderItemIcon::ACTIVATED_BACKGROUND);
    EXPECT_EQ(card->ItemIcons()[1]->background->color, game::UIOrderItemIcon::DEFAULT_BACKGROUND);
    EXPECT_FALSE(Shown(card->GiveButton()));
    // A single ticked item is not worth a sound; only the whole order is.
    EXPECT_EQ(Played("task_complete"), 0);

    game::MergeFieldObject* cake = Put("cake", 2, 1, 0);
    EXPECT_TRUE(card->ItemIcons()[1]->Ticked());
    EXPECT_TRUE(Shown(card->GiveButton()));
    EXPECT_EQ(Played("task_complete"), 1);
    grid->RaiseFieldChanged();  // nothing new: no second sound
    EXPECT_EQ(Played("task_complete"), 1);

    // Losing an item takes back the tick and the button, so the order counts as incomplete again
    // and may sound once more.
    controller->RemoveFromGrid(cake);
    EXPECT_FALSE(card->ItemIcons()[1]->Ticked());
    EXPECT_FALSE(Shown(card->GiveButton()));

    Put("cake", 2, 2, 1);
    EXPECT_TRUE(Shown(card->GiveButton()));
    // The second completion is a new one, so it sounds again: one play for each time the order
    // becomes complete.
    EXPECT_EQ(Played("task_complete"), 2);
}

TEST_F(TaskPanelTest, TheGiveButtonCreditsTheCoinsInTheFrameOfTheTapAndTheCardLeaves) {
    Start(Layout(3, 2, {{0, 0, Cell("tea", 2)}, {1, 0, Cell("cake", 1)}}));
    // The reward of 25 is above the shop's 20, so the give also makes an upgrade affordable, which
    // brings the hammer card below.
    AddOrder("give_me", Want({{"tea", 2}}), 25);
    app.RunSeconds(0.5);
    ASSERT_NE(Path("Order Card give_me/Give Button"), nullptr);
    ASSERT_EQ(Coins(), 0);
    // The section is registered, read once and taken out again, so that no later snapshot asks a
    // panel that is gone.
    game::RegisterTaskPanelAutomation();
    const nlohmann::json section = engine::automation::AutomationState::Snapshot()["taskPanel"];
    engine::automation::AutomationState::Unregister("taskPanel");
    EXPECT_EQ(section, nlohmann::json::parse(R"({"cards": [{"kind": "order", "id": "give_me", "width": 340.0, "ready": true}]})"));

    Tap(Path("Order Card give_me/Give Button"));
    // No frame has run since the tap: the balance already holds the reward, the cloud only flies.
    EXPECT_EQ(Coins(), 25);
    // One cloud is in the air although the balance is already credited: it is only for show, and
    // its landing must not pay again.
    EXPECT_EQ(game::CurrencyCloud::instance->ActiveClouds().size(), 1u);
    EXPECT_EQ(At(0, 0), nullptr);
    // The cake was not asked for and stays; only the tea the order held is taken.
    EXPECT_NE(At(1, 0), nullptr);
    EXPECT_TRUE(tasks->ActiveTasks().empty());
    // A leaving card is no longer found by its id, even if its node still plays the exit. The node
    // itself is checked to be gone further down.
    EXPECT_EQ(UITaskPanel::FindOrderCard("give_me"), nullptr);
    // What is left is the way to spend them.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"hammer"}));

    app.RunSeconds(2);
    EXPECT_EQ(Coins(), 25);  // paid once
    EXPECT_EQ(Path("Order Card give_me"), nullptr);
}

TEST_F(TaskPanelTest, TheHammerCardStandsSecondBehindTheSpawnerCardAndFirstWithoutIt) {
    Start(Layout(3, 2));
    AddOrder("first", Want({{"tea", 1}}));
    app.RunSeconds(0.5);
    EXPECT_EQ(UITaskPanel::ActiveHammerCard(), nullptr);

    // Exactly the cost of the shop's next step, so reaching the price is enough for the card to
    // appear.
    CurrencyController::Set(CurrencyType::Coins, 20);
    ASSERT_NE(UITaskPanel::ActiveHammerCard(), nullptr);
    EXPECT_EQ(Played("building_available"), 1);
    // With no spawner card the hammer moves to the very front, ahead of an order that was there
    // before it.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"hammer", "order first"}));

    TaskController::EnqueueSpawner("mill", 1);
    // The spawner card takes the first place whenever it comes, and pushes the hammer to second.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"spawner mill", "hammer", "order first"}));

    // Away and back: it comes in again behind the spawner card.
    CurrencyController::Set(CurrencyType::Coins, 0);
    // Gives the hammer card time to leave before it is asked for again.
    app.RunSeconds(0.5);
    EXPECT_EQ(UITaskPanel::ActiveHammerCard(), nullptr);
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"spawner mill", "order first"}));
    CurrencyController::Set(CurrencyType::Coins, 20);
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"spawner mill", "hammer", "order first"}));
    // Counted per appearance: the sound plays each time an upgrade becomes affordable, not once
    // per session.
    EXPECT_EQ(Played("building_available"), 2);

    int clicked = 0;
    UITaskPanel::OnHammerClicked.Subscribe([&] { ++clicked; });
    // The bounce starts only after the card has come in, so the check waits for that.
    app.RunSeconds(0.5);
    EXPECT_TRUE(UITaskPanel::ActiveHammerCard()->IsBouncing());
    Tap(Path("Hammer Card"));
    EXPECT_EQ(clicked, 1);
}

TEST_F(TaskPanelTest, ClaimingPlacesTheSpawnerAfterItsFlightAndAFullBoardKeepsTheEntry) {
    // Both cells are taken, so a claim works only after the test frees one.
    Start(Layout(2, 1, {{0, 0, Cell("tea", 1)}, {1, 0, Cell("tea", 1)}}));
    TaskController::EnqueueSpawner("mill", 2);
    TaskController::EnqueueSpawner("mill", 0);  // newest on top, offered at grade 1
    app.RunSeconds(0.5);
    game::UISpawnerRewardCard* card = UITaskPanel::ActiveSpawnerCard();
    ASSERT_NE(card, nullptr);
    // The picture follows the offered grade: this one is the mill at grade 1, and the other emoji
    // below is grade 2.
    EXPECT_EQ(card->icon->emoji, "🌾");
    EXPECT_EQ(card->Grade(), 1);
    // The top one goes to the only free cell; the same card offers the next one with a bounce.
    controller->RemoveFromGrid(At(1, 0));
    Tap(Path("Spawner Card/Claim Button"));
    ASSERT_NE(At(1, 0), nullptr);
    EXPECT_EQ(At(1, 0)->Grade, 1);
    // The card is reused for the next entry instead of being replaced, so pointers to it stay good
    // as long as spawners are waiting.
    EXPECT_EQ(UITaskPanel::ActiveSpawnerCard(), card);
    EXPECT_EQ(card->icon->emoji, "🏭");
    EXPECT_TRUE(game::BounceAnimation::IsPlaying(RectTransform::Of(card->icon->node())));
    // Lets the first spawner land and the bounce end, so the next tap meets a card at rest.
    app.RunSeconds(1);

    // A full board keeps the entry and lets the player try again.
    Tap(Path("Spawner Card/Claim Button"));
    // The claim finds no free cell, so the entry of grade 2 is not used up, and the button has to
    // be usable again for the next try.
    EXPECT_EQ(tasks->SpawnerQueue().Count(), 1u);
    EXPECT_TRUE(card->ClaimButton()->interactable);

    controller->RemoveFromGrid(At(0, 0));
    Tap(Path("Spawner Card/Claim Button"));
    // The entry leaves the queue at the tap, not at the landing, because the object is on the
    // board from that moment and only its picture is hidden until the flight ends.
    EXPECT_FALSE(tasks->SpawnerQueue().HasPending());
    ASSERT_NE(At(0, 0), nullptr);
    EXPECT_EQ(At(0, 0)->TypeId, "mill");
    EXPECT_EQ(At(0, 0)->Grade, 2);
    EXPECT_FALSE(At(0, 0)->IsVisualVisible());  // still in the air
    app.RunSeconds(1);
    EXPECT_TRUE(At(0, 0)->IsVisualVisible());
    EXPECT_EQ(UITaskPanel::ActiveSpawnerCard(), nullptr);
    EXPECT_EQ(Path("Spawner Card"), nullptr);
}

// As in the game, where the board page is built before the orders start: spawners saved in an
// earlier session show on the card, newest first, though no order came to announce them.
TEST_F(TaskPanelTest, SpawnersSavedEarlierShowOnTheCardOfAPanelMadeBeforeTheOrdersStart) {
    auto saved = game::SaveController::GetSaveObject<game::SpawnerQueueSave>(game::SpawnerQueueSave::KEY);
    // The last entry is the newest, so the card has to offer grade 2 first.
    saved->Entries = {{"mill", 1}, {"mill", 2}};
    // The panel is made before the task controller, so nothing but the start of that controller
    // can tell it about the waiting spawners.
    Start(Layout(2, 1), true);
    game::UISpawnerRewardCard* card = UITaskPanel::ActiveSpawnerCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Grade(), 2);
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"spawner mill"}));
}

TEST_F(TaskPanelTest, EveryMatchingObjectGetsOneFrameHoweverManyOrdersAskForIt) {
    Start(Layout(3, 2, {{0, 0, Cell("tea", 2)}, {1, 0, Cell("tea", 2)}, {2, 0, Cell("cake", 1)},
                        {0, 1, HalfLocked("tea", 2)}}));
    AddOrder("one", Want({{"tea", 2}}));
    AddOrder("two", Want({{"tea", 2}}), 10, "basil");
    // Two orders ask for tea 2 and two free teas match: a frame per object, not per order, and
    // also for a tea that no order holds.
    EXPECT_EQ(highlights->FrameCount(), 2u);
    EXPECT_TRUE(highlights->HasFrame({0, 0}));
    EXPECT_TRUE(highlights->HasFrame({1, 0}));
    EXPECT_FALSE(highlights->HasFrame({2, 0}));
    EXPECT_FALSE(highlights->HasFrame({0, 1}));  // grey
    // A new frame starts invisible and fades in, so its presence is checked by cell and its alpha
    // separately, 0 now and 1 after 0.3 seconds.
    EXPECT_FLOAT_EQ(highlights->FrameAt({0, 0})->outlineColor.a, 0);
    app.RunSeconds(0.3);
    EXPECT_FLOAT_EQ(highlights->FrameAt({0, 0})->outlineColor.a, 1);

    // Unlocked: the next change of the board frames it.
    At(0, 1)->SetHalfLocked(false);
    grid->RaiseFieldChanged();
    // Both orders were already complete without this tea; it is framed because it matches, not
    // because it is needed.
    EXPECT_TRUE(highlights->HasFrame({0, 1}));
    EXPECT_EQ(highlights->FrameCount(), 3u);

    // Gone from the board, and no longer asked for: the frames go back to the pool.
    controller->RemoveFromGrid(At(1, 0));
    EXPECT_FALSE(highlights->HasFrame({1, 0}));
    // Loops over a copy, because RemoveTask changes the active list. The copied shared pointers
    // also keep each task alive while it is being removed.
    for (const auto& t : std::vector<std::shared_ptr<game::ITask>>(tasks->ActiveTasks())) tasks->RemoveTask(t.get());
    EXPECT_EQ(highlights->FrameCount(), 0u);
}

// A lifted item takes its frame with it until it lands again.
TEST_F(TaskPanelTest, AFrameLeavesWithALiftedItemAndComesBackWhenItLands) {
    Start(Layout(3, 1, {{0, 0, Cell("tea", 2)}}));
    AddOrder("one", Want({{"tea", 2}}));
    ASSERT_TRUE(highlights->HasFrame({0, 0}));
    engine::ui::PointerEventData e;
    // Driven through the controller with an empty event instead of the input queue, so there is no
    // cell under the finger when the drag ends.
    controller->BeginDrag(grid->GetBackground({0, 0}), e);
    EXPECT_FALSE(highlights->HasFrame({0, 0})) << "the cell is empty while the item is in the finger";
    controller->EndDrag(e);  // let go over nothing: it flies home
    // The flight home has to end first: the frame belongs to the cell, and the cell counts as
    // filled only after the landing.
    app.RunSeconds(0.6);
    EXPECT_TRUE(highlights->HasFrame({0, 0}));
}

// Only what an order holds bounces; letting go of it (a zone switch, a give of the order that
// held it) stops it at once.
TEST_F(TaskPanelTest, ExactlyTheObjectsOrdersHoldBounce) {
    Start(Layout(3, 2, {{0, 0, Cell("tea", 2)}, {1, 0, Cell("tea", 2)}, {2, 0, Cell("cake", 1)}}));
    // Needs one tea and the cake. The tea at (0,0) comes first in scan order, so this order and
    // the next one both take it.
    auto teaAndCake = AddOrder("tea_and_cake", Want({{"tea", 2}, {"cake", 1}}));
    auto tea = AddOrder("tea", Want({{"tea", 2}}));
    // Both hold the first tea; the second is held by none.
    EXPECT_TRUE(At(0, 0)->TaskBounceRunning());
    EXPECT_TRUE(At(2, 0)->TaskBounceRunning());
    EXPECT_FALSE(At(1, 0)->TaskBounceRunning());

    game::MergeFieldObject* cake = At(2, 0);
    ASSERT_TRUE(tasks->Give(*teaAndCake));
    // The other order took the free tea in place of the given one; the cake left with the give.
    EXPECT_EQ(At(2, 0), nullptr);
    (void)cake;
    // The given tea was shared. The remaining order binds the other one within the same call, so
    // its bounce runs without waiting for a frame.
    EXPECT_TRUE(At(1, 0)->TaskBounceRunning());

    // The lane has neither orders nor buildings, so nothing holds the tea any more. The board
    // keeps the object; only its bounce and its frame must end, and that at once.
    ZoneController::SelectZone("lane");
    ASSERT_TRUE(tasks->ActiveTasks().empty());
    EXPECT_FALSE(At(1, 0)->TaskBounceRunning());
    EXPECT_EQ(highlights->FrameCount(), 0u);
    // The count of bouncing objects is checked as well, so that none is still tracked after its
    // order is gone.
    EXPECT_EQ(highlights->BouncingCount(), 0u);
}

// The board page with three orders, the spawner and the hammer, drawn at the reference size for
// a look; set MERGESHIRE_SCREENSHOT_DIR to keep the picture.
TEST_F(TaskPanelTest, PictureOfTheBoardPageWithThreeOrders) {
    Start(Layout(7, 9,
                 {{0, 0, Cell("tea", 2)}, {1, 0, Cell("cake", 1)}, {2, 0, Cell("mill", 1)}, {3, 1, Cell("cake", 3)},
                  {4, 2, Cell("tea", 1)}, {5, 4, HalfLocked("cake", 2)}, {1, 6, Cell("tea", 3)}}));
    AddOrder("rosie", Want({{"tea", 2}}), 15, "rosie");
    // The only cake 2 on the board is grey, so this order stays open while the other two are
    // complete, and the picture shows cards both with and without the Give button.
    AddOrder("basil", Want({{"cake", 1}, {"cake", 2}}), 24, "basil");
    AddOrder("pip", Want({{"tea", 3}, {"cake", 3}, {"tea", 1}}), 40, "pip");
    TaskController::EnqueueSpawner("mill", 2);
    CurrencyController::Set(CurrencyType::Coins, 20);
    app.RunSeconds(1);
    // Without the variable the picture goes to a temporary folder, so an ordinary run keeps
    // nothing in the source tree.
    test_support::TempDir shots("task_panel");
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    const std::filesystem::path folder = keep ? std::filesystem::path(keep) : shots.Path();
    std::string error;
    const auto file = folder / "board_page_orders.png";
    ASSERT_TRUE(app.app().Screenshot(file, &error)) << error;
    // Read back from the file, so the check covers what was really written and not just that the
    // call succeeded.
    std::unique_ptr<SDL_Surface, SurfaceDeleter> shot(IMG_Load(file.string().c_str()));
    ASSERT_NE(shot, nullptr) << IMG_GetError();
    // Only the size is checked. What the picture shows is left to the eye, and the path is printed
    // so that it can be found.
    EXPECT_EQ(shot->w, 1080);
    EXPECT_EQ(shot->h, 1920);
    std::cout << "[picture] " << file.string() << std::endl;
}
