// The board's rules with no page built at all: no page controller, no header, no floating texts,
// no fly-clouds. Collecting, selling and spawning pay and are saved in the frame of the action,
// the grades met are recorded, and what a player would be shown goes out as events.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "board_fixture.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/ui_controller.h"

using namespace merge_test;

namespace {

// Must equal the maxEnergy written to energy.json in SetUp.
constexpr int32_t kMaxEnergy = 50;

// A board with saving, energy, currencies and a spawner controller, but nothing that draws. What a
// view would be told is written into plain lists by event handlers, which the tests then compare.
class HeadlessRulesTest : public BoardTest {
protected:
    void SetUp() override {
        StartSaveController();
        // Waits for the save to load, for at most 30 frames, so that a save that never loads
        // cannot hang the run.
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the energy module reads it.
        std::ofstream(saveDir / "energy.json") << R"({"maxEnergy": 50, "regenIntervalSeconds": 120,
            "freeEnergyAmount": 100, "paidEnergyAmount": 100, "paidEnergyCostGems": 100})";
        energyModule = std::make_unique<game::EnergyInitModule>();
        energyModule->dataFile = (saveDir / "energy.json").string();
        saveOwner->GetComponent<Host>()->StartRoutine(energyModule->InitAsync(saveOwner));
        // No frame is run between starting the routine and this check, so the module has to finish
        // loading within the call.
        ASSERT_TRUE(game::EnergyController::IsInitialized());
        game::Currency coins;
        coins.currencyType = game::CurrencyType::Coins;
        // The 100 coins every test starts with; the expected balances below build on it.
        coins.defaultAmount = 100;
        game::Currency gems;
        gems.currencyType = game::CurrencyType::Gems;
        currencyDatabase.currencies = {coins, gems};
        currencies = std::make_unique<game::CurrencyController>(currencyDatabase);

        Build(Layout(3, 3));
        // A gem to collect besides the catalogue's energy bolt; added while nothing stands on the
        // board, so that nothing points into the old list.
        auto gem = std::make_shared<game::CurrencyGradeConfig>();
        gem->currencyAmount = {game::CurrencyType::Gems, 30};
        controller->database.items.push_back(Item("gem", game::MergeItemType::CurrencyItem, {Grade("💎", gem)}));
        // Run again because the list has grown, before anything asks the database for the gem.
        controller->database.Init();
        spawner = engine::Node::Create("[Spawner Controller]")->AddComponent<game::SpawnerController>();
        // The grid and the database have to be in place before Init is called.
        spawner->grid = grid;
        spawner->database = &controller->database;
        spawner->Init();

        // The events are static and the handlers capture this fixture, so each subscription is
        // kept for TearDown to remove.
        tokens.push_back(game::MergeController::OnItemCollected.Subscribe(
            [this](const game::BoardReward& r) { collected.push_back(Reward(r)); }));
        tokens.push_back(game::MergeController::OnItemSold.Subscribe(
            [this](const game::BoardReward& r) { sold.push_back(Reward(r)); }));
        tokens.push_back(game::MergeController::OnNewItemSeen.Subscribe(
            [this](MergeFieldObject* o, Vec2) { newItems.push_back(o->TypeId + " " + std::to_string(o->Grade)); }));
        tokens.push_back(game::SpawnerController::OnSpawnRefused.Subscribe(
            [this](game::SpawnerObject*, game::SpawnRefusal why) { refusals.push_back(why); }));
    }
    // The indexes follow the order of subscribing in SetUp, so a new subscription belongs at the
    // end of both lists.
    void TearDown() override {
        game::MergeController::OnItemCollected.Unsubscribe(tokens[0]);
        game::MergeController::OnItemSold.Unsubscribe(tokens[1]);
        game::MergeController::OnNewItemSeen.Unsubscribe(tokens[2]);
        game::SpawnerController::OnSpawnRefused.Unsubscribe(tokens[3]);
        currencies.reset();
        if (energyModule) energyModule->Unload();
    }

    // Puts a reward into one line, such as "5 energy for bolt". When the energy flag is set, the
    // currency is not looked at.
    static std::string Reward(const game::BoardReward& r) {
        const std::string what = r.energy ? "energy" : game::CurrencyTypeName(r.currency);
        return std::to_string(r.amount) + " " + what + " for " + r.item->TypeId;
    }
    // Puts an item straight on the board, past the spawner and its energy cost. This alone does
    // not announce a new item, which the merge test below relies on.
    MergeFieldObject* Place(const std::string& typeId, int32_t grade, GridPosition p) {
        return grid->SpawnObject(controller->database.GetItem(typeId), grade, p.x, p.y);
    }
    // The balance readers are static so that the table of cases can hold them as plain functions.
    static int Coins() { return game::CurrencyController::Get(game::CurrencyType::Coins); }
    static int Gems() { return game::CurrencyController::Get(game::CurrencyType::Gems); }
    static int Energy() { return game::EnergyController::Current(); }

    std::unique_ptr<game::EnergyInitModule> energyModule;
    // Declared before the controller built from it, so it is destroyed after the controller.
    game::CurrencyDatabase currencyDatabase;
    std::unique_ptr<game::CurrencyController> currencies;
    game::SpawnerController* spawner = nullptr;
    std::vector<engine::Subscription> tokens;
    std::vector<std::string> collected, sold, newItems;
    std::vector<game::SpawnRefusal> refusals;
};

TEST_F(HeadlessRulesTest, CollectingAndSellingPayAndSaveInTheFrameOfTheActionWithNoPage) {
    // Confirms the premise first: were any of these present, the test would no longer show that
    // the rules work without a page.
    ASSERT_EQ(game::UIController::instance, nullptr);
    ASSERT_EQ(game::CurrencyCloud::instance, nullptr);
    ASSERT_EQ(game::FloatingTextController::instance, nullptr);
    ASSERT_EQ(Energy(), kMaxEnergy);

    // One row for each way to be paid: which balance should grow, by how much, and which list the
    // event should land in.
    struct Case {
        const char* typeId;
        int32_t grade;
        std::function<int()> balance;
        int gain;
        std::vector<std::string>* raised;
        const char* reward;
    } cases[] = {
        {"bolt", 1, Energy, 5, &collected, "5 energy for bolt"},
        {"gem", 1, Gems, 30, &collected, "30 Gems for gem"},
        {"cake", 3, Coins, 20, &sold, "20 Coins for cake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reward);
        // Every row starts from a written save and empty lists, so that what is found afterwards
        // belongs to its own action.
        WriteSave();
        collected.clear();
        sold.clear();
        const int before = c.balance();
        controller->Select(Place(c.typeId, c.grade, {1, 1}));
        // The same call collects the bolt and the gem and sells the cake; the item decides which.
        controller->ActivateSelected();
        // The bolt takes energy from the full 50 to 55, so collecting is not capped at the
        // maximum.
        EXPECT_EQ(c.balance(), before + c.gain) << "paid at once";
        // Compares the whole list, so a second event for the same action would fail as well.
        EXPECT_EQ(*c.raised, std::vector<std::string>{c.reward});
        EXPECT_EQ(At(1, 1), nullptr);
        EXPECT_EQ(controller->Selected(), nullptr);
        EXPECT_TRUE(SaveRequested());
        // Leaves time for a late payment, which would change the balance a second time.
        app.RunSeconds(1);
        EXPECT_EQ(c.balance(), before + c.gain) << "and nothing more later";
    }
}

// A view that shows the payment pays it from its handler, to hold its counter first; the
// reward is still paid once.
TEST_F(HeadlessRulesTest, ARewardPaidFromAHandlerIsPaidOnce) {
    // Stays at -1 if the handler never runs, so a missing event cannot pass for a payment.
    int duringHandler = -1;
    auto token = game::MergeController::OnItemSold.Subscribe([&](const game::BoardReward& r) {
        // The first call pays and the second must do nothing. A sale also pays when no handler
        // asks for it, as the test above shows, and that must not add to this one: 100 + 12 = 112,
        // where a double payment would give 124.
        r.pay();
        r.pay();
        duringHandler = Coins();
    });
    controller->Select(Place("cake", 2, {0, 0}));
    controller->ActivateSelected();
    // Removed before the checks, because the handler refers to a local variable of this test.
    game::MergeController::OnItemSold.Unsubscribe(token);
    EXPECT_EQ(duringHandler, 112);
    EXPECT_EQ(Coins(), 112);
}

// Follows a product from the spawn to its landing, then makes the same mill refuse, once for each
// reason.
TEST_F(HeadlessRulesTest, SpawningAndItsRefusalsRunWithNoPageAndTheLandingIsMet) {
    auto* mill = dynamic_cast<game::SpawnerObject*>(Place("mill", 1, {1, 1}));
    ASSERT_NE(mill, nullptr);
    ASSERT_TRUE(spawner->TryActivate(mill, {1, 1}));
    // The mill is in the middle of the board and the cell above it is tried first. The product
    // occupies that cell, and the energy is spent, within the call, while it is counted as met
    // only after the flight.
    MergeFieldObject* product = At(1, 2);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->TypeId, "tea");
    EXPECT_EQ(Energy(), kMaxEnergy - 1);
    EXPECT_FALSE(controller->IsGradeSeen("tea", 1)) << "met when it lands, not before";
    app.RunSeconds(0.6);
    EXPECT_TRUE(product->IsVisualVisible());
    EXPECT_TRUE(controller->IsGradeSeen("tea", 1));
    EXPECT_EQ(newItems, std::vector<std::string>{"tea 1"});
    // Another tea lands, but its grade was met before, so the list of new items does not grow.
    ASSERT_TRUE(spawner->TryActivate(mill, {1, 1}));
    app.RunSeconds(0.6);
    EXPECT_EQ(newItems.size(), 1u) << "announced once";

    // Out of energy, then out of room: refused, nothing spent, the reason told.
    game::EnergyController::Set(0);
    EXPECT_FALSE(spawner->TryActivate(mill, {1, 1}));
    // Energy is full again, so only the lack of room can cause the next refusal.
    game::EnergyController::Set(kMaxEnergy);
    // Fills whatever cells are still empty and leaves the mill and its products where they are.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            if (!At(x, y)) Place("cake", 1, {x, y});
    EXPECT_FALSE(spawner->TryActivate(mill, {1, 1}));
    EXPECT_EQ(Energy(), kMaxEnergy);
    // One reason for each refused attempt, in the order they were made.
    EXPECT_EQ(refusals, (std::vector<game::SpawnRefusal>{game::SpawnRefusal::NoEnergy, game::SpawnRefusal::NoSpace}));
}

TEST_F(HeadlessRulesTest, MergesRevealsAndWhatStandsFreeOnTheBoardAreMet) {
    Place("tea", 1, {0, 0});
    Place("tea", 1, {1, 0});
    // The fog is directly above the cell where the merge happens, so the merge opens it.
    grid->CreateLockedCell(0, 1, "cake", 2);
    Drag({1, 0}, {0, 0});
    ASSERT_EQ(Describe(0, 0), "tea 2");
    // The opened cake 2 is announced before the tea 2 made by the merge. The two teas placed by
    // hand are not announced at all.
    EXPECT_EQ(newItems, (std::vector<std::string>{"cake 2", "tea 2"})) << "the fog the merge opened, and the merge";

    // The chain of a kind, as the item information reads it: a free grade on the board counts as
    // met and is recorded; a gray one that was never met is shown faded and is not recorded.
    Place("tea", 3, {2, 2});
    const auto* cake = controller->database.GetItem("cake");
    grid->SpawnObject(cake, 4, 2, 0, true, true);
    using S = game::InfoCellState;
    auto& discovery = controller->Discovery();
    // One state for each grade of the kind, lowest first. Asking is not free of effects: the tea
    // 3, placed by hand and never announced, counts as seen from here on.
    EXPECT_EQ(discovery.Chain("tea", controller->database.GetItem("tea"), 1, grid),
              (std::vector<S>{S::Open, S::Open, S::Open}));
    EXPECT_TRUE(controller->IsGradeSeen("tea", 3));
    // Grade by grade: 2 was revealed, 3 and 5 were never met, 4 stands gray on the board. Grade 1
    // is open although no cake 1 ever stood here, so an open cell does not prove that the grade
    // was met.
    EXPECT_EQ(discovery.Chain("cake", cake, 1, grid),
              (std::vector<S>{S::Open, S::Open, S::Mystery, S::Faded, S::Mystery}))
        << "the revealed cake 2 was met, gray as it is";
    EXPECT_FALSE(controller->IsGradeSeen("cake", 4));

    // The producers of a kind: the mill at the grade met.
    const auto none = discovery.ProducersOf("tea", &controller->database, grid);
    EXPECT_TRUE(none.any);
    EXPECT_TRUE(none.found.empty()) << "no mill met yet";
    Place("mill", 2, {2, 1});
    const auto found = discovery.ProducersOf("tea", &controller->database, grid);
    ASSERT_EQ(found.found.size(), 1u) << "the chest, never met, is left out";
    EXPECT_EQ(found.found[0].item->typeId, "mill");
    // The grade listed is that of the mill on the board, not the lowest one that could produce
    // tea.
    EXPECT_EQ(found.found[0].grade, 2);
    EXPECT_TRUE(found.found[0].open);
    EXPECT_TRUE(controller->IsGradeSeen("mill", 2));
}

}  // namespace
