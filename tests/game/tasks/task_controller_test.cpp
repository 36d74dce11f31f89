// The orders' rules: binding to the board, the give, the zone's scripted batches and random
// orders, the placeholder, zone switches and the spawners won while no board exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/random.h"
#include "game/economy/currency_controller.h"
#include "game/economy/economy_registration.h"
#include "game/economy/experience_controller.h"
#include "game/merge/board_fixture.h"
#include "game/tasks/tasks_registration.h"
#include "game/tasks/task_controller.h"
#include "game/town/building_controller.h"
#include "game/town/character_controller.h"
#include "game/town/town_registration.h"
#include "game/town/zone_controller.h"
#include "game/ui/ui_queue_controller.h"
#include "game/ui/ui_registration.h"

using game::ClientOrderTask;
using game::CurrencyController;
using game::CurrencyType;
using game::OrderItemState;
using game::TaskController;
using game::ZoneController;
using merge_test::Cell;
using merge_test::HalfLocked;
using merge_test::Layout;

namespace {

// plain: no progression (the first zone, so the current one for a new player).
// street: at 0 upgrades A (Sequential), B (Parallel), C (Sequential); at 1 upgrade D, alone.
// market: random orders only, three at a time from three townspeople, paused from 2 x 10 coins.
constexpr const char* kZones = R"({
  "orderTemplates": [
    {"id": "tea_for_rosie", "character": "rosie", "items": [{"typeId": "tea", "grade": 2}], "coinsReward": 15},
    {"id": "two_cakes", "character": "nan", "items": [{"typeId": "cake", "grade": 1}, {"typeId": "cake", "grade": 1}], "coinsReward": 8},
    {"id": "teapot", "character": "basil", "items": [{"typeId": "tea", "grade": 3}], "coinsReward": 30},
    {"id": "big_cake", "character": "pip", "items": [{"typeId": "cake", "grade": 3}], "coinsReward": 12},
    {"id": "quick_tea", "items": [{"typeId": "tea", "grade": 1}], "coinsReward": 5}
  ],
  "zones": [
    {"zoneId": "plain", "zoneName": "Plain", "minLevelToUnlock": 1,
     "buildings": [{"buildingId": "hut", "defaultSprite": "🏚️", "upgrades": [{"cost": 50, "upgradedSprite": "🏠"}]}],
     "progression": []},
    {"zoneId": "street", "zoneName": "Street", "minLevelToUnlock": 1,
     "buildings": [{"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [
        {"cost": 1, "upgradedSprite": "🏠"}, {"cost": 1, "upgradedSprite": "🏪"}]}],
     "progression": [
       {"atUpgrade": 0, "sequentialTasks": [
          {"addMode": "Sequential", "task": "tea_for_rosie"},
          {"addMode": "Parallel", "task": "two_cakes"},
          {"addMode": "Sequential", "task": "teapot"}]},
       {"atUpgrade": 1, "sequentialTasks": [{"addMode": "Parallel", "task": "big_cake"}]}]},
    {"zoneId": "market", "zoneName": "Market", "minLevelToUnlock": 1,
     "buildings": [{"buildingId": "stall", "defaultSprite": "🏚️", "upgrades": [{"cost": 10, "upgradedSprite": "🏪"}]}],
     "progression": [
       {"atUpgrade": 0, "randomTasks": {
          "tasks": [{"weight": 1, "task": "quick_tea"}, {"weight": 1, "task": "big_cake"}],
          "characters": ["nan", "basil", "pip"], "stopSpawnCoinMultiplier": 2, "maxSimultaneousRandomTasks": 3}}]}
  ]
})";

// A board with a save, the balances, the town's zones and buildings and the townspeople; the task
// controller starts when a test is ready for it (the game starts it after the merge controller).
class OrdersTest : public merge_test::BoardTest {
protected:
    // Databases are filled first and the controllers are built over them afterwards, once the save
    // is loaded. TearDown takes the controllers down in the opposite order.
    void SetUp() override {
        game::RegisterEconomy();
        game::RegisterTown();
        game::RegisterTasks();
        StartSaveController();
        // Loading takes frames, so the app is stepped until the flag is set. The cap of 30 makes a
        // load that never finishes end in failed checks instead of a hang.
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        std::string error;
        ASSERT_TRUE(game::ParseZoneDatabase(kZones, "zones.json", zones, &error)) << error;
        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        // A new player starts with nothing, so a balance in these tests is just the rewards paid,
        // or the amount a test sets itself.
        coins.defaultAmount = 0;
        currencies.currencies = {coins};
        for (const char* id : {"rosie", "nan", "basil", "pip"}) {
            game::CharacterData c;
            c.characterId = id;
            people.characters.push_back(c);
        }
        queue = std::make_unique<game::UIQueueController>();
        currency = std::make_unique<CurrencyController>(currencies);
        experience = std::make_unique<game::ExperienceController>(experienceTable);
        characters = std::make_unique<game::CharacterController>(&people);
        content = game::TownContent::Make(zones, {"plain", "street", "market"});
        zone = std::make_unique<ZoneController>(content->zones);
        building = std::make_unique<game::BuildingController>(content->zones);
        // The seed is fixed so that the random orders come out the same on each run. The tests
        // still check sets, counts and id prefixes rather than a particular draw.
        engine::Random::Seed(7);
    }
    // Runs even when an ASSERT in SetUp stopped it halfway, hence the checks on the node and the
    // queue; resetting an empty unique_ptr does nothing. The task node goes first, with a frame
    // after it, while the controllers it works with still exist. The static state is cleared last,
    // so the next test does not inherit it.
    void TearDown() override {
        if (tasksNode) engine::Node::Destroy(tasksNode);
        app.RunFrames(1);
        building.reset();
        zone.reset();
        characters.reset();
        experience.reset();
        currency.reset();
        if (queue) queue->Unload();
        queue.reset();
        game::ResetTasksForTests();
        game::ResetTownForTests();
        game::ResetUiForTests();
        game::ResetEconomyForTests();
        game::ExperienceController::ResetForTests();
    }

    // Kept out of SetUp so that a test can first lay the board, pick the zone, set coins, lock the
    // progression or edit the saved orders. Init then finds all of that in place and picks the
    // first tasks from it.
    void StartTasks() {
        tasksNode = engine::Node::Create("[Tasks]");
        tasks = tasksNode->AddComponent<TaskController>();
        tasks->Init();
    }
    // What was marked is written, then the process is gone: the board, the orders and the
    // controllers that read the save, and the save itself; then all of it starts again.
    void Restart() {
        // After this call a test has to call Build and StartTasks again before it uses the board
        // or the tasks: the nodes behind controller and grid are destroyed here, and only the save
        // and the town controllers are made anew.
        game::SaveController::Save(true, false);
        if (tasksNode) engine::Node::Destroy(tasksNode);
        // Cleared so that TearDown does not destroy the same node a second time if the test never
        // starts the tasks again.
        tasksNode = nullptr;
        engine::Node::Destroy(controller->node());
        engine::Node::Destroy(grid->node());
        app.RunFrames(1);
        building.reset();
        zone.reset();
        experience.reset();
        currency.reset();
        saveModule->Unload();
        saveModule.reset();
        app.RunFrames(1);
        StartSaveController();
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        currency = std::make_unique<CurrencyController>(currencies);
        experience = std::make_unique<game::ExperienceController>(experienceTable);
        zone = std::make_unique<ZoneController>(content->zones);
        building = std::make_unique<game::BuildingController>(content->zones);
    }
    // Ids come in the order of the active list, so comparing with a vector also checks where a new
    // task was put.
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const auto& t : tasks->ActiveTasks()) ids.push_back(t->TaskId());
        return ids;
    }
    // Gives nullptr for an unknown id and also for a task of another kind, such as the
    // placeholder, because of the dynamic_cast. The pointer is borrowed from the active list: once
    // the task is removed or the zone is switched, it has to be looked up again.
    ClientOrderTask* Order(const std::string& id) const {
        for (const auto& t : tasks->ActiveTasks())
            if (t->TaskId() == id) return dynamic_cast<ClientOrderTask*>(t.get());
        return nullptr;
    }
    // Items start with nothing held (false, nullptr), so any binding a test sees was made by the
    // controller from the board.
    static std::vector<OrderItemState> Want(std::initializer_list<std::pair<const char*, int32_t>> items) {
        std::vector<OrderItemState> out;
        for (auto [type, grade] : items) out.push_back(OrderItemState{type, grade, false, nullptr});
        return out;
    }
    // Each zone has a save object of its own, keyed by the prefix and the zone id. The tests keep
    // the returned object, or a reference into it, and see later changes through it without a new
    // lookup.
    static std::shared_ptr<game::TaskSave> ZoneSave(const std::string& zoneId) {
        return game::SaveController::GetSaveObject<game::TaskSave>(game::TaskSave::KEY_PREFIX + zoneId);
    }
    static std::vector<std::string> SavedIds(const std::string& zoneId) {
        std::vector<std::string> ids;
        for (const auto& o : ZoneSave(zoneId)->ClientOrders) ids.push_back(o.TaskId);
        return ids;
    }
    // One entry per item, in the order's own item order: the cell as "x,y", or "-" for an item
    // that is not collected. The looked-up position is used only for a collected item.
    std::vector<std::string> BoundAt(const ClientOrderTask& order) {
        std::vector<std::string> where;
        for (const auto& item : order.Items()) {
            const auto p = controller->FindPosition(item.boundObject.get());
            where.push_back(item.collected ? std::to_string(p.x) + "," + std::to_string(p.y) : "-");
        }
        return where;
    }
    static int32_t Coins() { return CurrencyController::Get(CurrencyType::Coins); }
    bool Logged(int level, std::string_view prefix) const { return !log.Find(false, level, prefix).empty(); }
    // Dereferences the lookup, so the id has to be one of the three zones in kZones.
    const game::ZoneData& Zone(const char* id) const { return *content->database->GetZone(id); }

    // The databases are declared before the controllers that were given references or pointers to
    // them. Members are destroyed in reverse order, so the data outlives its readers even if
    // TearDown did not reset them.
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
    engine::Node* tasksNode = nullptr;
    TaskController* tasks = nullptr;
};

// ---------------------------------------------------------------- binding

TEST_F(OrdersTest, OrdersBindDistinctFreeObjectsAndLetGoOfWhatLeavesOrGreys) {
    // Three tea 2 in scan order (0,0), (1,0), then a grey one at (2,0) and another at (0,1).
    Build(Layout(3, 2, {{0, 0, Cell("tea", 2)}, {1, 0, Cell("tea", 2)}, {2, 0, HalfLocked("tea", 2)},
                        {0, 1, Cell("tea", 2)}}));
    StartTasks();
    // Both counters are subscribed after the orders were added, so the first bindings are not
    // counted and the numbers below cover only later changes of the board.
    int boundEvents = 0, progressEvents = 0;
    auto triple = TaskController::AddClientOrder("triple", nullptr, Want({{"tea", 2}, {"tea", 2}, {"tea", 2}}), 9);
    auto single = TaskController::AddClientOrder("single", nullptr, Want({{"tea", 2}}), 3);
    triple->OnItemBound.Subscribe([&](game::MergeFieldObject*) { ++boundEvents; });
    triple->OnProgressChanged.Subscribe([&] { ++progressEvents; });
    // One object per item, never the grey one; another order may use the same object.
    EXPECT_EQ(BoundAt(*triple), (std::vector<std::string>{"0,0", "1,0", "0,1"}));
    // Three items and three free teas: the grey one at (2,0) is skipped in the scan and (0,1)
    // fills the last item.
    EXPECT_TRUE(triple->IsComplete());
    EXPECT_EQ(BoundAt(*single), (std::vector<std::string>{"0,0"}));

    // (0,0) leaves the board: both orders let go of it, the single one takes the next free tea.
    controller->RemoveFromGrid(At(0, 0));
    // The two teas still free are already held by this order's own second and third items, so the
    // first one stays empty. The others keep what they hold instead of moving up.
    EXPECT_EQ(BoundAt(*triple), (std::vector<std::string>{"-", "1,0", "0,1"}));
    EXPECT_FALSE(triple->IsComplete());
    // The triple order holds (1,0) as well; an object is exclusive within one order, not between
    // orders.
    EXPECT_EQ(BoundAt(*single), (std::vector<std::string>{"1,0"}));
    EXPECT_EQ(progressEvents, 1);

    // (1,0) turns grey: released; the one at (2,0) turns free and is bound instead, with one
    // event each for the new binding and the change.
    At(1, 0)->SetHalfLocked(true);
    // Both flips are made before the board announces a change, so the release and the new binding
    // are judged together and the triple order reports one change (1 to 2), not two.
    At(2, 0)->SetHalfLocked(false);
    grid->RaiseFieldChanged();
    // The freed tea goes to the first item that lacks one, here item one, which has been empty
    // since (0,0) left. Item two, which just lost (1,0), now has no tea to take.
    EXPECT_EQ(BoundAt(*triple), (std::vector<std::string>{"2,0", "-", "0,1"}));
    EXPECT_EQ(boundEvents, 1);
    EXPECT_EQ(progressEvents, 2);
    // Nothing changed on the board: no event.
    grid->RaiseFieldChanged();
    EXPECT_EQ(progressEvents, 2);
}

TEST_F(OrdersTest, AnItemInTheFingersStaysBoundAndIsNotGivenUntilItIsDropped) {
    // The only tea on the board: if lifting it released the binding, no other could take its place
    // and the order would show as incomplete.
    Build(Layout(2, 1, {{0, 0, Cell("tea", 2)}}));
    StartTasks();
    auto order = TaskController::AddClientOrder("held", nullptr, Want({{"tea", 2}}), 4);
    ASSERT_TRUE(order->IsComplete());
    auto drag = BeginDragAt({0, 0});
    grid->RaiseFieldChanged();  // anything else happening on the board meanwhile
    EXPECT_TRUE(order->IsComplete());
    // IsComplete is still true here, so the give must refuse for the lifted item itself. A refusal
    // pays nothing and leaves the order in the list.
    EXPECT_FALSE(tasks->Give(*order));
    EXPECT_EQ(Coins(), 0);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"held"}));
    Drop(drag);
    EXPECT_TRUE(order->IsComplete());
    // The same order can be given once the item lies on a cell again; the earlier refusal left no
    // mark on it.
    EXPECT_TRUE(tasks->Give(*order));
    EXPECT_EQ(Coins(), 4);
}

// ---------------------------------------------------------------- the give

TEST_F(OrdersTest, AGivePaysOnceAndSavesTheBoardTheBalanceAndTheOrdersInItsFrame) {
    using CoinView = TaskController::CoinView;
    // Holds the credit callback of the second case beyond its give. It is still set in the third
    // round, so there it is a stale credit from an order given a round earlier.
    std::function<void()> kept;
    struct Case {
        const char* name;
        CoinView view;
    };
    // The view only decides how the coins are shown. With no view, with one that credits at once
    // and with one that never calls credit, the balance must hold the reward when Give returns.
    const std::vector<Case> cases = {
        {"no view", nullptr},
        {"a view that credits in its call", [&](int32_t, const std::function<void()>& credit) { credit(); kept = credit; }},
        {"a view that forgets", [](int32_t, const std::function<void()>&) {}},
    };
    Build(Layout(3, 3));
    StartTasks();
    // Grows by 7 a round: 7, 14, 21. A payment made twice or left out shows up in the round where
    // it happens.
    int32_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three teas on the board for an order of two: exactly two leave.
        for (int32_t x = 0; x < 3; ++x) grid->SpawnObject(controller->database.GetItem("tea"), 2, x, 0);
        // The same id serves each round, which works only because the give before it took the
        // order out of the list; a duplicate id would be refused.
        auto order = TaskController::AddClientOrder("give", nullptr, Want({{"tea", 2}, {"tea", 2}}), 7);
        ASSERT_TRUE(order->IsComplete());
        // Writes out what the spawns and the new order marked, so the save request checked after
        // the give can only come from the give.
        WriteSave();
        // A value no reward has, to tell a view that was never called from one that was called
        // with some amount.
        int32_t seenByView = -1;
        // The wrapper notes the amount before passing the call on. An empty view has to stay
        // empty: wrapped in the lambda it would look like a real one, and calling it would throw.
        const bool given = tasks->Give(*order, c.view ? CoinView([&](int32_t coins, const std::function<void()>& credit) {
            seenByView = coins;
            c.view(coins, credit);
        })
                                                     : CoinView());
        ASSERT_TRUE(given);
        expected += 7;
        EXPECT_EQ(Coins(), expected);
        if (c.view) EXPECT_EQ(seenByView, 7);
        EXPECT_TRUE(Ids().empty());
        EXPECT_TRUE(SavedIds("plain").empty());
        // Rows lists the highest y first, so the last string is y = 0. The order held the teas at
        // (0,0) and (1,0), the first two in scan order, and the one at (2,0) stays.
        EXPECT_EQ(Rows(), (std::vector<std::string>{"||", "||", "||tea 2"}));
        // Looks at the saved board without writing or running a frame in between: it already holds
        // the one remaining tea, so payment and board cannot be saved apart.
        EXPECT_EQ(std::count_if(SavedBoard()->Cells.begin(), SavedBoard()->Cells.end(),
                                [](const game::CellSaveData& e) { return e.TypeId == "tea"; }),
                  1);
        EXPECT_TRUE(SaveRequested());
        EXPECT_TRUE(Logged(0, "Client order fulfilled: give, reward 7 coins"));
        // A second give of the same order, or a stale credit, pays nothing more.
        EXPECT_FALSE(tasks->Give(*order));
        // Empty in the first round, since only the second case fills it.
        if (kept) kept();
        EXPECT_EQ(Coins(), expected);
        // Clears the leftover tea so that the next round can spawn three again on an empty row.
        controller->RemoveFromGrid(At(2, 0));
    }
}

TEST_F(OrdersTest, AnIncompleteOrderIsNotGiven) {
    // One tea for an order of two: an object counts for a single item, so the second item stays
    // open. The refused give must also leave alone the tea it does hold.
    Build(Layout(2, 1, {{0, 0, Cell("tea", 2)}}));
    StartTasks();
    auto order = TaskController::AddClientOrder("two", nullptr, Want({{"tea", 2}, {"tea", 2}}), 5);
    EXPECT_FALSE(order->IsComplete());
    EXPECT_FALSE(tasks->Give(*order));
    EXPECT_EQ(Coins(), 0);
    EXPECT_EQ(Describe(0, 0), "tea 2");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"two"}));
}

// ---------------------------------------------------------------- scripted batches

TEST_F(OrdersTest, ScriptedOrdersComeBatchByBatchAndAnUpgradeAppendsItsOwn) {
    Build(Layout(2, 2));
    ZoneController::SelectZone("street");
    // The lock is static and is set before the controller exists, so Init already finds it and
    // adds no scripted order that would have to be taken back.
    TaskController::SetProgressionLocked(true);
    StartTasks();
    // Locked: nothing scripted, but an order handed in by hand still appears.
    EXPECT_TRUE(Ids().empty());
    bool added = false;
    TaskController::AddClientOrder("tutorial_1", nullptr, Want({{"tea", 1}}), 1, &added);
    EXPECT_TRUE(added);
    // Emptying the list makes the controller look for new orders, and while locked it must find
    // none.
    tasks->RemoveTask(Order("tutorial_1"));
    EXPECT_TRUE(Ids().empty());

    // Unlocking evaluates at once. Entry 0 opens a batch, entry 1 is Parallel and joins it, and
    // entry 2 is Sequential and has to wait for both. The number in an id is the entry's index in
    // the zone's script.
    TaskController::SetProgressionLocked(false);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_seq_street_0", "zoneprog_seq_street_1"}));
    EXPECT_EQ(Order("zoneprog_seq_street_0")->Character()->characterId, "rosie");
    EXPECT_EQ(Order("zoneprog_seq_street_1")->CoinsReward(), 8);
    // A reference into the zone's save object, so the later checks read the live count. It counts
    // the entries already handed out, finished or not: 2 of the step's 3 here.
    const auto& state = ZoneSave("street")->ProgressionTasks;
    EXPECT_EQ(state.SequentialAdded, 2);

    // The batch is pending while either of its orders is active.
    tasks->RemoveTask(Order("zoneprog_seq_street_1"));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_seq_street_0"}));
    int allDone = 0;
    TaskController::OnAllTasksComplete.Subscribe([&] { ++allDone; });
    tasks->RemoveTask(Order("zoneprog_seq_street_0"));
    // Fires when the list runs empty, even though the next batch is added within the same
    // RemoveTask call.
    EXPECT_EQ(allDone, 1);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_seq_street_2"}));
    tasks->RemoveTask(Order("zoneprog_seq_street_2"));
    // All three entries of step 0 are used, and the fourth belongs to atUpgrade 1, which the shop
    // has not reached, so the list stays empty.
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(state.SequentialAdded, 3);

    // The first upgrade makes the next step's entry eligible; it is a batch of its own even
    // though it is marked Parallel, and the index keeps counting.
    CurrencyController::Set(CurrencyType::Coins, 5);
    game::BuildingController::Upgrade(Zone("street"), *Zone("street").GetBuilding("shop"));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_seq_street_3"}));
    // The counter runs across the steps: three entries from step 0 and one from step 1 make 4, and
    // the new id ends in 3.
    EXPECT_EQ(state.SequentialAdded, 4);
    EXPECT_EQ(SavedIds("street"), Ids());
}

TEST_F(OrdersTest, AnEvaluationThatThrowsStillLetsTheNextOneRun) {
    Build(Layout(2, 2));
    ZoneController::SelectZone("street");
    TaskController::SetProgressionLocked(true);
    StartTasks();
    // The listener throws only on the first change, which is the first order being added in the
    // middle of the evaluation. Later evaluations can run through it undisturbed.
    bool thrown = false;
    TaskController::OnTasksChanged.Subscribe([&] {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("listener failed");
        }
    });
    // The exception is not swallowed: it passes from the listener through the evaluation to
    // whoever caused it.
    EXPECT_THROW(TaskController::SetProgressionLocked(false), std::runtime_error);
    // The order whose adding threw is already in the list. Removing it starts another evaluation;
    // if the broken one still counted as running, this one would be skipped and the list would
    // stay empty.
    tasks->RemoveTask(tasks->ActiveTasks().front().get());
    EXPECT_FALSE(Ids().empty());
}

// ---------------------------------------------------------------- random orders and the placeholder

TEST_F(OrdersTest, RandomOrdersFillTheFreeSlotsEachFromAnotherTownsperson) {
    Build(Layout(2, 2));
    ZoneController::SelectZone("market");
    StartTasks();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_rand_market_0", "zoneprog_rand_market_1",
                                               "zoneprog_rand_market_2"}));
    std::vector<std::string> who;
    // Who gets which order depends on the draw, so the names are sorted before comparing. The same
    // template may come up more than once, but each of the pool's three characters appears once,
    // even though big_cake names pip in its template.
    for (const auto& id : Ids()) who.push_back(Order(id)->Character()->characterId);
    std::sort(who.begin(), who.end());
    EXPECT_EQ(who, (std::vector<std::string>{"basil", "nan", "pip"}));

    // One leaves: only its slot is filled, by the one townsperson without an order, under a new id.
    const std::string leaving = Order("zoneprog_rand_market_1")->Character()->characterId;
    tasks->RemoveTask(Order("zoneprog_rand_market_1"));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_rand_market_0", "zoneprog_rand_market_2",
                                               "zoneprog_rand_market_3"}));
    EXPECT_EQ(Order("zoneprog_rand_market_3")->Character()->characterId, leaving);
    // Counts orders ever created, 3 at the start and 1 refill, and is not lowered by a removal.
    // That is why the refill is number 3 and the freed id 1 is not used again.
    EXPECT_EQ(ZoneSave("market")->ProgressionTasks.RandomSpawnCount, 4);
}

TEST_F(OrdersTest, ThePlaceholderStandsInFromExactlyTheAffordableMultiple) {
    // The stall costs 10 and the pool pauses at 2 x 10.
    struct Case {
        int32_t coins;
        bool placeholder;
    };
    Build(Layout(2, 2));
    ZoneController::SelectZone("market");
    // The limit itself already pauses the pool: 20 is enough for 2 x 10, while 19 still gets
    // orders.
    for (const Case c : {Case{20, true}, Case{19, false}}) {
        SCOPED_TRACE(c.coins);
        CurrencyController::Set(CurrencyType::Coins, c.coins);
        // Starts each case with no saved orders, because a restored order would take a slot and
        // hide what the balance decides.
        ZoneSave("market")->ClientOrders.clear();
        StartTasks();
        if (c.placeholder) {
            ASSERT_EQ(Ids(), (std::vector<std::string>{"placeholder_market"}));
            EXPECT_NE(dynamic_cast<const game::PlaceholderTask*>(tasks->ActiveTasks().front().get()), nullptr);
            // The placeholder stands in the active list but is not saved; on a later start the
            // balance decides afresh whether it is needed.
            EXPECT_TRUE(SavedIds("market").empty());
        } else {
            EXPECT_EQ(Ids().size(), 3u);
            for (const auto& id : Ids()) EXPECT_TRUE(id.starts_with("zoneprog_rand_market_")) << id;
        }
        // The controller has to be gone before the next case starts another one. The frame run
        // after Destroy is what makes Instance null again.
        engine::Node::Destroy(tasksNode);
        tasksNode = nullptr;
        app.RunFrames(1);
        EXPECT_EQ(TaskController::Instance, nullptr);
    }
}

TEST_F(OrdersTest, AnUpgradeThatEndsThePauseReplacesThePlaceholderWithOrders) {
    Build(Layout(2, 2));
    ZoneController::SelectZone("market");
    CurrencyController::Set(CurrencyType::Coins, 20);
    StartTasks();
    ASSERT_EQ(Ids(), (std::vector<std::string>{"placeholder_market"}));
    int allDone = 0;
    TaskController::OnAllTasksComplete.Subscribe([&] { ++allDone; });
    // The stall was the zone's last upgrade: nothing is left to save up for.
    game::BuildingController::Upgrade(Zone("market"), *Zone("market").GetBuilding("stall"));
    // 20 less the stall's cost of 10.
    EXPECT_EQ(Coins(), 10);
    EXPECT_EQ(allDone, 1);  // the placeholder was the only task, even though orders follow at once
    EXPECT_EQ(Ids().size(), 3u);
    // The saved list holds exactly the three new orders, with no trace of the placeholder.
    EXPECT_EQ(SavedIds("market"), Ids());
}

TEST_F(OrdersTest, TheNextOrdersAreChosenOnTheBalanceThatHoldsTheReward) {
    // Three orders at 19 coins, one short of the pause; the one given pays 5 or 12, which
    // reaches it either way, so the placeholder takes the freed slot instead of a new order.
    Build(Layout(3, 1, {{0, 0, Cell("tea", 1)}, {1, 0, Cell("cake", 3)}}));
    ZoneController::SelectZone("market");
    CurrencyController::Set(CurrencyType::Coins, 19);
    StartTasks();
    // Whichever template was drawn, the board can serve it: quick_tea needs the tea 1 and big_cake
    // needs the cake 3. So at least one order is complete whatever the seed, and the last such one
    // is taken.
    ClientOrderTask* ready = nullptr;
    for (const auto& id : Ids())
        if (Order(id)->IsComplete()) ready = Order(id);
    ASSERT_NE(ready, nullptr);
    // Read before the give, which takes the order out of the list and may leave the pointer
    // without an object.
    const int32_t reward = ready->CoinsReward();
    ASSERT_TRUE(tasks->Give(*ready));
    // 24 or 31, both past the limit of 20. Choosing the next task on the balance from before the
    // payment, 19, would have brought a new random order instead.
    EXPECT_EQ(Coins(), 19 + reward);
    EXPECT_EQ(Ids().size(), 3u);
    EXPECT_EQ(Ids().back(), "placeholder_market");
}

// ---------------------------------------------------------------- zones and saves

TEST_F(OrdersTest, SwitchingZonesAndBackRestoresTheOrdersAndTheirBindings) {
    Build(Layout(2, 2, {{0, 0, Cell("tea", 2)}}));
    ZoneController::SelectZone("street");
    StartTasks();
    ASSERT_EQ(BoundAt(*Order("zoneprog_seq_street_0")), (std::vector<std::string>{"0,0"}));
    int changed = 0;
    // Subscribed after the first zone's orders are in, so the count covers the switch alone.
    TaskController::OnTasksChanged.Subscribe([&] { ++changed; });

    ZoneController::SelectZone("market");
    EXPECT_EQ(Ids().size(), 3u);
    EXPECT_TRUE(Ids().front().starts_with("zoneprog_rand_market_"));
    EXPECT_EQ(changed, 4);  // three adds and the switch
    // Leaving a zone takes its orders out of the active list but not out of that zone's save,
    // which is what the way back relies on.
    EXPECT_EQ(SavedIds("street"), (std::vector<std::string>{"zoneprog_seq_street_0", "zoneprog_seq_street_1"}));

    ZoneController::SelectZone("street");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_seq_street_0", "zoneprog_seq_street_1"}));
    // Looked up again after the switch: the orders of the first visit left the list, and these
    // were rebuilt from the save.
    const ClientOrderTask* a = Order("zoneprog_seq_street_0");
    const ClientOrderTask* b = Order("zoneprog_seq_street_1");
    EXPECT_EQ(a->Character()->characterId, "rosie");
    EXPECT_EQ(a->CoinsReward(), 15);
    // The save names only what an order wants; the binding is found anew on the board, which kept
    // its tea.
    EXPECT_EQ(BoundAt(*a), (std::vector<std::string>{"0,0"}));
    EXPECT_EQ(b->Character()->characterId, "nan");
    ASSERT_EQ(b->Items().size(), 2u);
    EXPECT_EQ(b->Items()[1].typeId, "cake");
    // Still 2: the restored orders were not handed out by the script again.
    EXPECT_EQ(ZoneSave("street")->ProgressionTasks.SequentialAdded, 2);
    EXPECT_EQ(SavedIds("market").size(), 3u);
}

TEST_F(OrdersTest, AfterAGiveARestartFindsThePaymentTheBoardAndTheOrdersAsTheyWere) {
    Build(Layout(2, 2, {{0, 0, Cell("tea", 2)}, {1, 1, Cell("cake", 1)}}));
    ZoneController::SelectZone("street");
    StartTasks();
    // Takes the tea and pays 15. One cake stays for the second order, which wants two.
    ASSERT_TRUE(tasks->Give(*Order("zoneprog_seq_street_0")));
    // No zone is selected after this, yet the ids below belong to street: the current zone comes
    // back from the save too.
    Restart();
    // The layout is empty on purpose, so the cake found below can only come from the saved board.
    Build(Layout(2, 2));
    StartTasks();
    EXPECT_EQ(Coins(), 15);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"|cake 1", "|"}));
    // The rest of the batch is back, bound again; nothing of the batch is added twice.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"zoneprog_seq_street_1"}));
    EXPECT_EQ(BoundAt(*Order("zoneprog_seq_street_1")), (std::vector<std::string>{"1,1", "-"}));
    EXPECT_EQ(Order("zoneprog_seq_street_1")->Character()->characterId, "nan");
    // Entries 0 and 1 count as handed out although 0 is finished, so it does not return, and entry
    // 2 still waits for the order that is left.
    EXPECT_EQ(ZoneSave("street")->ProgressionTasks.SequentialAdded, 2);
}

TEST_F(OrdersTest, SavedOrdersTheGameCanNoLongerServeAreDroppedAndOddValuesMended) {
    Build(Layout(2, 2, {{0, 0, Cell("tea", 1)}}));
    // Edited before the tasks start, as if an earlier session had left these orders behind.
    auto save = ZoneSave("plain");
    // Four ways a saved order can be off. 'kept' has no character and a negative reward. 'ghost'
    // has one item the board can serve and one of an unknown type, which drops the whole order.
    // 'too_high' asks for a grade its type does not have. 'stranger' names an unknown character,
    // which costs it only the portrait.
    save->ClientOrders = {
        {"kept", "", -5, {{"tea", 1}}},
        {"ghost", "rosie", 3, {{"tea", 1}, {"ghost", 1}}},
        {"too_high", "nan", 3, {{"tea", 9}}},
        {"stranger", "nobody", 2, {{"cake", 1}}},
    };
    StartTasks();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"kept", "stranger"}));
    EXPECT_EQ(Order("kept")->CoinsReward(), 0);
    EXPECT_EQ(Order("kept")->Character(), nullptr);
    EXPECT_TRUE(Order("kept")->IsComplete());
    EXPECT_EQ(Order("stranger")->Character(), nullptr);
    EXPECT_TRUE(Logged(2, "[Tasks] Dropping the saved order 'ghost'"));
    EXPECT_TRUE(Logged(2, "[Tasks] Dropping the saved order 'too_high'"));
    // The save is brought in line with the list at once, so dropped orders do not come up again on
    // the next start.
    EXPECT_EQ(SavedIds("plain"), Ids());
    // The mended reward is in the save object itself, not only in the running order.
    EXPECT_EQ(save->ClientOrders[0].CoinsReward, 0);
}

// ---------------------------------------------------------------- the list's own rules

TEST_F(OrdersTest, OnlyActiveTasksAreRemovedAndIdsAreNotAddedTwice) {
    Build(Layout(2, 2));
    // Starts out true so that the false below must have been written by the call. The flag is set
    // on refusal too, not only on success.
    bool added = true;
    TaskController::AddClientOrder("early", nullptr, Want({{"tea", 1}}), 1, &added);
    EXPECT_FALSE(added);  // no controller yet
    StartTasks();
    int changed = 0, allDone = 0;
    TaskController::OnTasksChanged.Subscribe([&] { ++changed; });
    TaskController::OnAllTasksComplete.Subscribe([&] { ++allDone; });
    // Built directly and never given to the controller, so it is a valid task that is not active.
    auto stranger = std::make_shared<ClientOrderTask>("stranger", nullptr, Want({{"tea", 1}}), 1);
    EXPECT_FALSE(tasks->RemoveTask(stranger.get()));
    EXPECT_FALSE(tasks->RemoveTask(nullptr));
    EXPECT_TRUE(Logged(1, "[Tasks] RemoveTask: the task 'stranger' is not active"));
    EXPECT_EQ(changed, 0);
    // The list is empty here, yet a refused removal does not report it as all done; only a removal
    // that empties the list does.
    EXPECT_EQ(allDone, 0);

    TaskController::AddClientOrder("one", nullptr, Want({{"tea", 1}}), 1, &added);
    EXPECT_TRUE(added);
    // Same id but other items: the id alone decides, and the first order stays as it was.
    TaskController::AddClientOrder("one", nullptr, Want({{"cake", 1}}), 1, &added);
    EXPECT_FALSE(added);
    EXPECT_FALSE(tasks->AddTask(nullptr));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"one"}));
    // One accepted add, one event; the duplicate and the null task raise none.
    EXPECT_EQ(changed, 1);
}

TEST_F(OrdersTest, SpawnersWonWithoutABoardWaitInTheSave) {
    Build(Layout(2, 2));
    // Written first, so that the request checked below can only come from the spawners.
    game::SaveController::Save(true, false);
    // No controller is running yet, so the calls go straight to the save. A grade below 1 is
    // raised to 1, and an entry without a type is logged and dropped.
    TaskController::EnqueueSpawner("mill", 0);
    TaskController::EnqueueSpawner("mill", 3);
    TaskController::EnqueueSpawner("", 2);
    EXPECT_TRUE(Logged(2, "[Tasks] EnqueueSpawner called with an empty typeId"));
    EXPECT_TRUE(SaveRequested());
    auto saved = game::SaveController::GetSaveObject<game::SpawnerQueueSave>(game::SpawnerQueueSave::KEY);
    const std::vector<game::SpawnerQueueEntry> two = {{"mill", 1}, {"mill", 3}};
    EXPECT_EQ(saved->Entries, two);

    StartTasks();
    // The starting controller takes over the waiting entries, in the same order and with the same
    // grades.
    EXPECT_EQ(tasks->SpawnerQueue().Entries(), two);
    // Clears the request again, to show that adding a spawner with a controller running asks for a
    // save as well.
    WriteSave();
    TaskController::EnqueueSpawner("chest", -4);
    EXPECT_TRUE(SaveRequested());
    EXPECT_EQ(saved->Entries, (std::vector<game::SpawnerQueueEntry>{{"mill", 1}, {"mill", 3}, {"chest", 1}}));
}

TEST_F(OrdersTest, TheAutomationSectionShowsOrdersPlaceholderAndSpawners) {
    EXPECT_TRUE(engine::automation::AutomationState::Snapshot()["tasks"].is_null());
    Build(Layout(2, 1, {{0, 0, Cell("tea", 2)}}));
    StartTasks();
    // The first character is rosie, as SetUp adds her first. The board has the tea but no cake, so
    // one item is bound and the order is not ready.
    TaskController::AddClientOrder("mixed", &people.characters[0], Want({{"tea", 2}, {"cake", 1}}), 6);
    tasks->AddTask(std::make_shared<game::PlaceholderTask>("placeholder_plain", nullptr));
    TaskController::EnqueueSpawner("mill", 2);
    const auto section = engine::automation::AutomationState::Snapshot()["tasks"];
    // Compared as parsed JSON, so spacing and the order of keys do not matter, but the order of
    // the arrays does.
    EXPECT_EQ(section, nlohmann::json::parse(R"({
      "orders": [{"id": "mixed", "character": "rosie", "coins": 6, "ready": false,
                  "items": [{"typeId": "tea", "grade": 2, "bound": true}, {"typeId": "cake", "grade": 1, "bound": false}]}],
      "placeholder": {"id": "placeholder_plain", "character": null},
      "spawnerQueue": [{"typeId": "mill", "grade": 2}]})"))
        << section.dump();
}

}  // namespace
