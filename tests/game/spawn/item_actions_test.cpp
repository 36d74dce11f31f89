// Using a selected object: selling, deleting with its one undo, collecting energy and currency
// (paid at once, shown by their fly-clouds), and what the selection panel offers for each kind.
#include <functional>

#include "game/ui/pages/hud_widgets.h"
#include "spawn_fixture.h"

namespace spawn_test {
namespace {

// The cloud heading for a counter, if one is flying.
const game::CurrencyCloud::Animation* FlyingCloud(const std::string& name) {
    for (const auto& c : game::CurrencyCloud::instance->ActiveClouds())
        if (c->data && c->data->name == name) return c.get();
    return nullptr;
}

TEST_F(SpawnTest, SellingOffersThePriceAndCannotBeUndone) {
    auto* cake = Place("cake", 1, {1, 1});
    merge->Select(cake);
    auto t = panel->CurrentTexts();
    ASSERT_TRUE(t.actionShown);
    EXPECT_EQ(t.actionTitle, "Sell");
    EXPECT_TRUE(t.extraShown);
    EXPECT_EQ(t.actionExtra, "+5");
    EXPECT_EQ(t.name, "The cake 1 <size=70%><alpha=#B4>Lv.(1)");
    EXPECT_EQ(t.description, "Merge 2 same items to level up!");

    auto life = cake->LifeToken();
    PanelButton("Action Button")->onClick.Invoke();
    EXPECT_EQ(At(1, 1), nullptr);
    EXPECT_EQ(merge->Selected(), nullptr);
    const auto* cloud = FlyingCloud("Coins");
    ASSERT_NE(cloud, nullptr) << "the coins fly to the header counter";
    EXPECT_EQ(cloud->elementsAmount, 5);
    app.RunSeconds(3);
    EXPECT_EQ(Coins(), 105);
    EXPECT_TRUE(life.expired());

    EXPECT_FALSE(merge->pendingDelete.has_value());
    t = panel->CurrentTexts();
    EXPECT_FALSE(t.undoShown);
    EXPECT_EQ(t.single, "Tap an item to learn more.");
    merge->UndoDelete();
    EXPECT_EQ(At(1, 1), nullptr);
}

// Credit first, animate after: whatever the board pays is on the balance, and asked to be saved,
// in the frame of the tap; a quit at any moment of the flight loses nothing. The header counter
// keeps the old number until the first icon lands, then shows the new one.
TEST_F(SpawnTest, CollectingAndSellingPayInTheFrameOfTheActionAndTheCounterCatchesUpOnLanding) {
    struct Case {
        const char* what;
        const char* typeId;
        const char* cloud;
        std::function<int()> balance;
        std::function<game::CounterWidget*()> counter;
        int before, after;
    } cases[] = {
        {"5 coins", "coin", "Coins", Coins, [] { return Header()->coins; }, 100, 105},
        {"a sale for 5", "cake", "Coins", Coins, [] { return Header()->coins; }, 100, 105},
        {"30 gems", "gem", "Gems", Gems, [] { return Header()->gems; }, 0, 30},
        {"5 energy", "bolt", "Energy", Energy, [] { return Header()->energy; }, kMaxEnergy, kMaxEnergy + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int start = c.balance();
        const int gain = c.after - c.before;
        game::CounterWidget* counter = c.counter();
        ASSERT_NE(counter, nullptr);
        const std::string shownBefore = counter->Value();
        ASSERT_EQ(shownBefore, std::to_string(start));
        game::SaveController::Save(true, false);
        ASSERT_FALSE(SaveRequested());

        merge->Select(Place(c.typeId, 1, {1, 1}));
        merge->ActivateSelected();
        EXPECT_EQ(At(1, 1), nullptr);
        EXPECT_EQ(c.balance(), start + gain) << "paid in the frame of the action";
        EXPECT_TRUE(SaveRequested()) << "and asked to be saved with the board";
        EXPECT_EQ(Saved({1, 1}), "") << "the board without the item";

        const auto* cloud = FlyingCloud(c.cloud);
        ASSERT_NE(cloud, nullptr);
        EXPECT_EQ(counter->Value(), shownBefore) << "the counter waits for the icons";
        EXPECT_EQ(counter->LatestValue(), std::to_string(start + gain));
        for (int frame = 0; frame < 600 && FlyingCloud(c.cloud) && !FlyingCloud(c.cloud)->hit; ++frame) {
            EXPECT_EQ(counter->Value(), shownBefore);
            app.RunFrames(1);
        }
        EXPECT_EQ(counter->Value(), std::to_string(start + gain)) << "the first icon landed";
        app.RunSeconds(3);
        EXPECT_EQ(c.balance(), start + gain) << "and the landing pays nothing more";
        EXPECT_EQ(FlyingCloud(c.cloud), nullptr);
    }
}

// Coins that do not fly to their counter are credited on the spot.
class NoCoinCloudTest : public SpawnTest {
protected:
    NoCoinCloudTest() { coinsFly = false; }
};

TEST_F(NoCoinCloudTest, WithoutACloudToTheCounterASaleIsCreditedAtOnce) {
    ASSERT_FALSE(game::CurrencyCloud::instance->IsRegistered("Coins"));
    merge->Select(Place("cake", 2, {1, 1}));
    merge->ActivateSelected();
    EXPECT_EQ(Coins(), 120);
    EXPECT_EQ(At(1, 1), nullptr);
    app.RunSeconds(3);
    EXPECT_EQ(Coins(), 120);
}

TEST_F(SpawnTest, DeletingOffersAnUndoThatRestoresTheItemWhereItWasAndSelectsIt) {
    auto* tea = Place("tea", 2, {1, 1});
    Place("cake", 1, {3, 3});
    merge->Select(tea);
    auto t = panel->CurrentTexts();
    ASSERT_TRUE(t.actionShown);
    EXPECT_EQ(t.actionTitle, "Delete");
    EXPECT_FALSE(t.extraShown);

    int deselected = 0;
    auto token = game::MergeController::OnObjectDeselected.Subscribe([&] { ++deselected; });
    PanelButton("Action Button")->onClick.Invoke();
    EXPECT_EQ(At(1, 1), nullptr);
    EXPECT_EQ(deselected, 0) << "a delete clears the selection quietly";
    t = panel->CurrentTexts();
    EXPECT_TRUE(t.undoShown);
    EXPECT_EQ(t.undo, "Undo deleting");
    EXPECT_FALSE(t.nameShown);
    EXPECT_FALSE(t.actionShown);
    EXPECT_FALSE(t.singleShown);
    EXPECT_EQ(Coins(), 100);
    game::MergeController::OnObjectDeselected.Unsubscribe(token);

    app.RunSeconds(0.5);  // the item has shrunk away
    PanelButton("Undo Area/Undo Button")->onClick.Invoke();
    MergeFieldObject* back = At(1, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TypeId, "tea");
    EXPECT_EQ(back->Grade, 2);
    EXPECT_TRUE(back->IsVisualVisible());
    EXPECT_EQ(merge->Selected(), back);
    t = panel->CurrentTexts();
    EXPECT_FALSE(t.undoShown);
    EXPECT_EQ(t.name, "The tea 2 <size=70%><alpha=#B4>Lv.(2)");
    // One step only.
    merge->ActivateSelected();
    merge->UndoDelete();
    merge->UndoDelete();
    EXPECT_EQ(Objects(), 2);
}

TEST_F(SpawnTest, SelectingAnythingDropsTheUndo) {
    auto* tea = Place("tea", 1, {1, 1});
    auto* cake = Place("cake", 1, {3, 3});
    merge->Select(tea);
    merge->ActivateSelected();
    ASSERT_TRUE(panel->CurrentTexts().undoShown);
    merge->Select(cake);
    EXPECT_FALSE(panel->CurrentTexts().undoShown);
    merge->UndoDelete();
    EXPECT_EQ(At(1, 1), nullptr);
    EXPECT_EQ(Objects(), 1);
}

TEST_F(SpawnTest, AnUndoOntoAFilledCellLeavesTheOccupantAndUsesTheNearestFreeCell) {
    auto* tea = Place("tea", 2, {2, 2});
    merge->Select(tea);
    merge->ActivateSelected();
    // Something lands on the freed cell meanwhile, as a reward placed on the first free cell would.
    auto* occupant = Place("cake", 1, {2, 2});
    merge->UndoDelete();
    EXPECT_EQ(At(2, 2), occupant);
    ASSERT_NE(At(2, 3), nullptr) << "the nearest free cell, above";
    EXPECT_EQ(At(2, 3)->TypeId, "tea");
    EXPECT_EQ(At(2, 3)->Grade, 2);
    EXPECT_EQ(merge->Selected(), At(2, 3));
    EXPECT_EQ(Objects(), 2);

    // With no free cell anywhere the undo waits rather than losing or overwriting anything.
    merge->Select(At(2, 3));
    merge->ActivateSelected();
    FillExcept();
    const auto full = Board();
    merge->UndoDelete();
    EXPECT_EQ(Board(), full);
    EXPECT_TRUE(merge->pendingDelete.has_value());
    grid->RemoveObject(0, 0);
    merge->UndoDelete();
    ASSERT_NE(At(0, 0), nullptr);
    EXPECT_EQ(At(0, 0)->TypeId, "tea");
    EXPECT_EQ(At(0, 0)->Grade, 2);
}

TEST_F(SpawnTest, ThirtyGemsFlyTwelveIconsAndAreCreditedOnce) {
    auto* gem = Place("gem", 1, {1, 1});
    int credits = 0;
    auto* gems = game::CurrencyController::GetCurrency(game::CurrencyType::Gems);
    auto token = gems->OnCurrencyChanged.Subscribe([&](game::Currency*, int32_t) { ++credits; });
    merge->Select(gem);
    const auto t = panel->CurrentTexts();
    EXPECT_FALSE(t.actionShown);
    EXPECT_EQ(t.name, "The gem 1 <size=70%><alpha=#B4>Lv.(1)");
    EXPECT_EQ(t.description, "") << "collectables keep their own, empty, description";
    Tap({1, 1});  // the second tap collects
    EXPECT_EQ(At(1, 1), nullptr);
    const auto* cloud = FlyingCloud("Gems");
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->elementsAmount, 12);
    app.RunSeconds(4);
    EXPECT_EQ(Gems(), 30);
    EXPECT_EQ(credits, 1);
    EXPECT_EQ(merge->Selected(), nullptr);
    gems->OnCurrencyChanged.Unsubscribe(token);
}

TEST_F(SpawnTest, AnEnergyItemAtFullEnergyLiftsItAboveTheMaximum) {
    auto* bolt = Place("bolt", 1, {1, 1});
    auto life = bolt->LifeToken();
    merge->Select(bolt);
    merge->ActivateSelected();
    EXPECT_EQ(At(1, 1), nullptr);
    ASSERT_NE(FlyingCloud("Energy"), nullptr);
    EXPECT_EQ(FlyingCloud("Energy")->elementsAmount, 5);
    app.RunSeconds(4);
    EXPECT_EQ(Energy(), kMaxEnergy + 5);
    EXPECT_EQ(game::EnergyController::Max(), kMaxEnergy);
    EXPECT_TRUE(life.expired()) << "the item bounces and goes";
}

TEST_F(SpawnTest, LockedCellsAndHalfLockedItemsOfferNoAction) {
    grid->CreateLockedCell(0, 0, "tea", 1);
    merge->Select(At(0, 0));
    auto t = panel->CurrentTexts();
    EXPECT_TRUE(t.singleShown);
    EXPECT_EQ(t.single, "What secrets are hidden inside?");
    EXPECT_FALSE(t.nameShown);
    EXPECT_FALSE(t.actionShown);
    EXPECT_FALSE(t.infoShown);
    EXPECT_FALSE(t.undoShown);

    EXPECT_FALSE(t.hintShown);

    // A tap on a gray item tells how to free it, where its action would be.
    auto* gray = Place("cake", 1, {2, 2}, true);
    Tap({2, 2});
    ASSERT_EQ(merge->Selected(), gray);
    t = panel->CurrentTexts();
    EXPECT_TRUE(t.nameShown);
    EXPECT_EQ(t.name, "The cake 1 <size=70%><alpha=#B4>Lv.(1)");
    EXPECT_EQ(t.description, "Merge 2 same items to level up!");
    EXPECT_FALSE(t.actionShown);
    EXPECT_TRUE(t.hintShown);
    EXPECT_EQ(t.hint, "Drop a matching item on it to free it!");
    merge->ActivateSelected();
    app.RunSeconds(3);
    EXPECT_EQ(At(2, 2), gray);
    EXPECT_EQ(merge->Selected(), gray);
    EXPECT_EQ(Coins(), 100);

    // A half-locked bolt is not collected either.
    auto* bolt = Place("bolt", 1, {3, 3}, true);
    merge->Select(bolt);
    merge->ActivateSelected();
    app.RunSeconds(3);
    EXPECT_EQ(At(3, 3), bolt);
    EXPECT_EQ(Energy(), kMaxEnergy);

    // An item that never moves has no information button.
    merge->Select(Place("statue", 1, {4, 4}));
    EXPECT_FALSE(panel->CurrentTexts().infoShown);
    EXPECT_FALSE(panel->CurrentTexts().hintShown) << "the hint is for gray items only";
    merge->Deselect();
    EXPECT_FALSE(panel->CurrentTexts().hintShown);
}

// An item the board takes away by itself (an order, a chest emptied) is let go by the selection
// panel too: it offers nothing for an item that is gone.
TEST_F(SpawnTest, TheSelectionPanelForgetsAnItemTheGridRemoves) {
    auto* cake = Place("cake", 2, {1, 1});
    Tap({1, 1});
    ASSERT_EQ(panel->current(), cake);
    ASSERT_TRUE(panel->CurrentTexts().actionShown);

    grid->RemoveObject(1, 1);
    EXPECT_EQ(merge->Selected(), nullptr);
    EXPECT_EQ(panel->current(), nullptr);
    const auto t = panel->CurrentTexts();
    EXPECT_FALSE(t.actionShown);
    EXPECT_FALSE(t.nameShown);
    EXPECT_EQ(t.single, "Tap an item to learn more.");
    PanelButton("Action Button")->onClick.Invoke();
    app.RunSeconds(3);
    EXPECT_EQ(Coins(), 100) << "nothing is sold";
}

TEST_F(SpawnTest, RemovingFromTheBoardDeselectsAndAnimatedRemovalShrinksAway) {
    auto* tea = Place("tea", 1, {1, 1});
    auto* cake = Place("cake", 1, {2, 2});
    merge->Select(tea);
    auto teaLife = tea->LifeToken();
    merge->RemoveFromGrid(tea);
    EXPECT_EQ(At(1, 1), nullptr);
    EXPECT_EQ(merge->Selected(), nullptr);
    app.RunFrames(1);
    EXPECT_TRUE(teaLife.expired());

    merge->Select(cake);
    auto cakeLife = cake->LifeToken();
    merge->RemoveFromGridAnimated(cake);
    EXPECT_EQ(At(2, 2), nullptr);
    EXPECT_EQ(merge->Selected(), nullptr);
    app.RunFrames(2);
    EXPECT_FALSE(cakeLife.expired()) << "still shrinking";
    app.RunSeconds(0.4);
    EXPECT_TRUE(cakeLife.expired());
    EXPECT_EQ(Coins(), 100);
    // Something already off the board is left alone.
    merge->RemoveFromGrid(nullptr);
    merge->RemoveFromGridAnimated(nullptr);
}

}  // namespace
}  // namespace spawn_test
