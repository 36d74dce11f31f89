// A spawner's production step: where the product goes, what it costs, when it is refused, the
// rare-pick celebration, the forced product, and the hidden product landing after its flight.
#include <functional>

#include "engine/ui/text.h"
#include "game/merge/grid/merge_flying_icon.h"
#include "spawn_fixture.h"

namespace spawn_test {
namespace {

using game::SpawnerController;

TEST_F(SpawnTest, TheProductGoesAboveBeforeLeftCostsOneEnergyAndAppearsWhenItsFlightLands) {
    auto* mill = PlaceSpawner("mill", 1, {2, 2});
    Place("cake", 1, {2, 1});  // below
    Place("cake", 1, {3, 2});  // right
    int completed = 0;
    auto token = SpawnerController::OnSpawnCompleted.Subscribe([&] { ++completed; });

    ASSERT_TRUE(spawner->TryActivate(mill, {2, 2}));
    MergeFieldObject* product = At(2, 3);
    ASSERT_NE(product, nullptr) << "the cell above stays empty";
    EXPECT_EQ(At(1, 2), nullptr) << "the product went left";
    EXPECT_EQ(product->TypeId, "tea");
    EXPECT_EQ(product->Grade, 1);
    // Above on the board is above on the screen.
    EXPECT_LT(ScreenCenter(product).y, ScreenCenter(mill).y);
    EXPECT_EQ(Energy(), kMaxEnergy - 1);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(log.Has("Spawner produced tea grade 1"));
    EXPECT_EQ(Saved({2, 3}), "tea 1") << "the hidden product is saved at once";

    // Hidden on its cell while the icon flies (0.32 s arc and a 0.2 s hop), shown once it lands.
    EXPECT_FALSE(product->IsVisualVisible());
    app.RunSeconds(0.45);
    EXPECT_FALSE(product->IsVisualVisible());
    app.RunSeconds(0.2);
    EXPECT_TRUE(product->IsVisualVisible());
    // The landing charges nothing more.
    app.RunSeconds(1);
    EXPECT_EQ(Energy(), kMaxEnergy - 1);
    EXPECT_EQ(completed, 1);
    SpawnerController::OnSpawnCompleted.Unsubscribe(token);

    // The arc and the hop join without a jump, and the hop ends on the cell.
    const engine::Vec2 s{100, 500}, e{400, 200};
    const engine::Vec2 joinA = spawner->ArcPosition(s, e, false, 1), joinB = spawner->ArcPosition(s, e, true, 0);
    EXPECT_NEAR(joinA.x, joinB.x, 1e-3);
    EXPECT_NEAR(joinA.y, joinB.y, 1e-3);
    const engine::Vec2 end = spawner->ArcPosition(s, e, true, 1);
    EXPECT_NEAR(end.x, e.x, 1e-3);
    EXPECT_NEAR(end.y, e.y, 1e-3);
    // Half-way through, the arc stands above the straight line, by min(distance * 0.35, 160).
    const engine::Vec2 mid = spawner->ArcPosition(s, e, false, 0.5f);
    const engine::Vec2 line = s + (e - s) * 0.85f * 0.5f;
    EXPECT_NEAR(mid.y, line.y - 148.49f, 0.1f);
}

// A product made while an item is in the player's hand does not take the cell the item was
// lifted from; the item comes back to it and both are on the board and in the save.
TEST_F(SpawnTest, AProductPassesOverTheCellOfAnItemBeingDragged) {
    auto* mill = PlaceSpawner("mill", 1, {0, 0});
    MergeFieldObject* cake = Place("cake", 1, {0, 1});  // the cell above: the nearest one
    engine::ui::PointerEventData e;
    engine::ui::UISystem::Layout();
    e.position = e.pressPosition = {540, 900};
    merge->BeginDrag(grid->GetBackground({0, 1}), e);
    ASSERT_TRUE(merge->IsDragging());

    ASSERT_TRUE(spawner->TryActivate(mill, {0, 0}));
    ASSERT_NE(At(1, 0), nullptr) << "the product went right instead";
    EXPECT_EQ(At(1, 0)->TypeId, "tea");
    EXPECT_EQ(At(0, 1), nullptr);
    EXPECT_EQ(Saved({0, 1}), "cake 1") << "the save taken with the product still has the cake";
    EXPECT_EQ(Saved({1, 0}), "tea 1");

    e.hit = nullptr;  // let go beside the board
    merge->EndDrag(e);
    app.RunSeconds(1);
    EXPECT_EQ(At(0, 1), cake);
    EXPECT_TRUE(cake->IsVisualVisible());
    EXPECT_EQ(Objects(), 3);
}

// The product's icon looks like the product, grade badge included.
TEST_F(SpawnTest, TheProductFliesWithItsGradeBadge) {
    merge->database.items[0].grades[0].sprite.badge = "✨";  // tea 1
    merge->database.Init();
    auto* mill = PlaceSpawner("mill", 1, {2, 2});
    ASSERT_TRUE(spawner->TryActivate(mill, {2, 2}));
    auto icons = grid->iconLayer->GetComponentsInChildren<game::MergeFlyingIcon>();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_TRUE(icons[0]->badge->node()->activeSelf());
    EXPECT_EQ(icons[0]->badge->text, "✨");
    app.RunSeconds(1);
    ASSERT_NE(At(2, 3), nullptr);
    EXPECT_TRUE(At(2, 3)->gradeBadge->node()->activeSelf());
}

TEST_F(SpawnTest, WithoutEnergyASpawnerOpensTheRecoveryPopupAndSpendsNothingWhileAChestStillProduces) {
    auto* mill = PlaceSpawner("mill", 1, {0, 0});
    auto* chest = PlaceSpawner<game::ChestObject>("chest", 1, {4, 4});
    game::EnergyController::Set(0);
    const auto before = Board();

    EXPECT_FALSE(spawner->TryActivate(mill, {0, 0}));
    app.RunSeconds(0.5);
    EXPECT_TRUE(RecoverPopupShown());
    EXPECT_EQ(Energy(), 0);
    EXPECT_EQ(Board(), before);

    // One charge: it produces once at no cost and goes away.
    auto chestLife = chest->LifeToken();
    ASSERT_TRUE(spawner->TryActivate(chest, {4, 4}));
    EXPECT_EQ(Energy(), 0);
    EXPECT_EQ(At(4, 4), nullptr) << "the emptied chest left its cell";
    ASSERT_NE(At(4, 3), nullptr);  // nothing above the top row, so below
    EXPECT_EQ(At(4, 3)->TypeId, "tea");
    app.RunSeconds(0.6);
    EXPECT_TRUE(chestLife.expired()) << "the emptied chest shrinks away";
    EXPECT_TRUE(At(4, 3)->IsVisualVisible());
}

TEST_F(SpawnTest, RefusalsLogTheirReasonAndChangeNothing) {
    struct Case {
        const char* typeId;
        int32_t grade;
        std::function<void(game::SpawnerObject*)> arrange;
        const char* line;
    };
    const Case cases[] = {
        {"mill", 1, [](game::SpawnerObject*) { SpawnerController::SetSpawningLocked(true); },
         "[Spawn] TryActivate: aborted, spawning is locked by tutorial"},
        {"chest", 1, [](game::SpawnerObject* s) { dynamic_cast<game::ChestObject*>(s)->RemainingSpawns = 0; },
         "[Spawn] TryActivate: aborted, spawner has no spawns remaining"},
        {"mill", 2, [](game::SpawnerObject*) {}, "[Spawn] TryActivate: aborted, spawn pool is empty"},
        {"mill", 3, [](game::SpawnerObject*) {},
         "[Spawn] TryActivate: aborted, database has no item for typeId='ghost'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        game::SpawnerObject* s = PlaceSpawner(c.typeId, c.grade, {2, 2});
        c.arrange(s);
        log.Clear();
        const auto before = Board();
        EXPECT_FALSE(spawner->TryActivate(s, {2, 2}));
        EXPECT_EQ(log.Count(c.line), 1);
        app.RunSeconds(0.6);
        EXPECT_EQ(Board(), before);
        EXPECT_EQ(Energy(), kMaxEnergy);
        EXPECT_FALSE(RecoverPopupShown());
        EXPECT_EQ(ShownTexts("spawner_hint", "No Space!"), 0);
        SpawnerController::SetSpawningLocked(false);
        grid->RemoveObject(2, 2);
    }
}

TEST_F(SpawnTest, AFullBoardShowsNoSpaceAndSpendsNoEnergy) {
    auto* mill = PlaceSpawner("mill", 1, {2, 2});
    FillExcept();
    app.RunFrames(1);  // laid out, as a spawner a player taps is
    const auto before = Board();
    EXPECT_FALSE(spawner->TryActivate(mill, {2, 2}));
    EXPECT_EQ(ShownTexts("spawner_hint", "No Space!"), 1);
    // At the spawner.
    const auto at = TextPosition("spawner_hint");
    ASSERT_TRUE(at.has_value());
    EXPECT_NEAR(at->x, ScreenCenter(mill).x, 1);
    EXPECT_NEAR(at->y, ScreenCenter(mill).y, 1);
    EXPECT_EQ(Energy(), kMaxEnergy);
    EXPECT_EQ(Board(), before);
    app.RunSeconds(0.5);
    EXPECT_FALSE(RecoverPopupShown());
}

// A rare pick (at most 20 %) is celebrated; a forced product counts as rare. Every spawn of a
// run is checked against the pick it made, so the seed only decides which picks come up.
TEST_F(SpawnTest, GreatIsShownForRarePicksAndForcedProductsOnly) {
    struct Case {
        const char* spawnerType;
        const char* forced;      // forced product, or null for the pool's pick
        const char* rareTypeId;  // products that should be celebrated; null: none
    };
    const Case cases[] = {
        {"lucky", nullptr, "tea"},  // tea at 15 %, cake at 85 %
        {"even", nullptr, nullptr},  // tea at 40 %, cake at 60 %
        {"mill", "cake", "cake"},    // the pool has only tea, the forced cake wins every time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spawnerType);
        game::SpawnerController::ClearForcedSpawn();
        if (c.forced) SpawnerController::SetForcedSpawn(c.forced, 1);
        auto* s = PlaceSpawner(c.spawnerType, 1, {2, 2});
        int rare = 0, common = 0;
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const auto before = Board();
            const int greatBefore = ShownTexts("spawner_great", "Great!");
            ASSERT_TRUE(spawner->TryActivate(s, {2, 2}));
            std::string product;
            const auto after = Board();
            for (size_t k = 0; k < after.size(); ++k)
                if (after[k] != before[k]) product = after[k];
            if (c.forced) {
                EXPECT_EQ(product, std::string(c.forced) + " 1");
            }
            const bool expectRare = c.rareTypeId && product == std::string(c.rareTypeId) + " 1";
            (expectRare ? rare : common)++;
            EXPECT_EQ(ShownTexts("spawner_great", "Great!") - greatBefore, expectRare ? 1 : 0) << product;
            app.RunSeconds(1.2);
        }
        if (c.rareTypeId && !c.forced) {
            // Both outcomes must come up for the case to mean anything.
            EXPECT_GT(rare, 0) << "no rare pick with this seed";
            EXPECT_GT(common, 0);
        }
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                if (At(x, y)) grid->RemoveObject(x, y);
    }
    // Half-way between the spawner and the product's cell, measured once both stand laid out.
    SpawnerController::SetForcedSpawn("cake", 1);
    auto* far = PlaceSpawner("mill", 1, {0, 0});
    FillExcept({{0, 1}});
    app.RunFrames(1);
    ASSERT_TRUE(spawner->TryActivate(far, {0, 0}));
    const auto great = TextPosition("spawner_great");
    ASSERT_TRUE(great.has_value());
    const engine::Vec2 mid = (ScreenCenter(far) + ScreenCenter(At(0, 1))) * 0.5f;
    EXPECT_NEAR(great->x, mid.x, 1);
    EXPECT_NEAR(great->y, mid.y, 1);
    app.RunSeconds(1.2);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
            if (At(x, y)) grid->RemoveObject(x, y);

    // Cleared, the pool decides again: tea, uncelebrated.
    SpawnerController::ClearForcedSpawn();
    auto* mill = PlaceSpawner("mill", 1, {2, 2});
    ASSERT_TRUE(spawner->TryActivate(mill, {2, 2}));
    EXPECT_EQ(At(2, 3)->TypeId, "tea");
    EXPECT_EQ(ShownTexts("spawner_great", "Great!"), 0);
}

TEST_F(SpawnTest, ASpawnerShowsNoActionButtonAndASecondTapProduces) {
    auto* mill = PlaceSpawner("mill", 1, {1, 1});
    Tap({1, 1});
    ASSERT_EQ(merge->Selected(), mill);
    const auto t = panel->CurrentTexts();
    EXPECT_TRUE(t.nameShown);
    EXPECT_EQ(t.name, "The mill 1 <size=70%><alpha=#B4>Lv.(1)");
    EXPECT_EQ(t.description, "Merge 2 same items to level up! Tap to produce a new one.");
    EXPECT_FALSE(t.actionShown);
    EXPECT_TRUE(t.infoShown);
    EXPECT_EQ(Objects(), 1);

    Tap({1, 1});
    EXPECT_EQ(Objects(), 2);
    ASSERT_NE(At(1, 2), nullptr);
    EXPECT_EQ(At(1, 2)->TypeId, "tea");
    EXPECT_EQ(Energy(), kMaxEnergy - 1);
}

}  // namespace
}  // namespace spawn_test
