// The kinds of field object: the action each offers, dragging, spawner badges and chest charges.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "game/merge/field/field_object_factory.h"

using namespace merge_test;
using game::ActionButtonType;
using game::ChestObject;
using game::SpawnerObject;

namespace {

// Holds no state of its own. Each test builds the board it needs, so the expectations can be read
// from the layout at its top.
class FieldObjectTest : public BoardTest {};

// The first cast that succeeds names the kind, so a class that derives from another one in this
// list must be asked about before its base. A null pointer fails every cast and comes out as "?".
std::string KindOf(const MergeFieldObject* o) {
    if (dynamic_cast<const ChestObject*>(o)) return "ChestObject";
    if (dynamic_cast<const SpawnerObject*>(o)) return "SpawnerObject";
    if (dynamic_cast<const game::EnergyItem*>(o)) return "EnergyItem";
    if (dynamic_cast<const game::CurrencyItem*>(o)) return "CurrencyItem";
    if (dynamic_cast<const game::LockedCell*>(o)) return "LockedCell";
    if (dynamic_cast<const game::LockedItem*>(o)) return "LockedItem";
    if (dynamic_cast<const game::MergeItem*>(o)) return "MergeItem";
    return "?";
}

// One cell for each case on a single 4 x 2 board. Cake shows that the action depends on the grade
// as well as the kind: grade 1 can only be deleted, grade 2 sells for 12.
TEST_F(FieldObjectTest, EachKindOffersItsOwnActionAndName) {
    Build(Layout(4, 2, {{0, 0, Cell("cake", 1)},
                        {1, 0, Cell("cake", 2)},
                        {2, 0, Cell("tea", 1)},
                        {3, 0, Cell("mill", 1)},
                        {0, 1, Cell("chest", 1)},
                        {1, 1, Cell("bolt", 1)},
                        {2, 1, Fog("tea", 1)},
                        {3, 1, Cell("statue", 1)}}));
    // The expected answers for one cell. The extra text and the amount are separate values: a sale
    // shows "+12" and carries 12, while the mill shows "1" and carries 0.
    struct Case {
        GridPosition at;
        const char* kind;
        ActionButtonType type;
        const char* title;
        const char* extra;
        int32_t amount;
        bool onTap;
        bool canDrag;
        const char* name;
    } cases[] = {
        {{0, 0}, "MergeItem", ActionButtonType::Delete, "Delete", "", 0, false, true, "cake 1"},
        {{1, 0}, "MergeItem", ActionButtonType::Sell, "Sell", "+12", 12, false, true, "cake 2"},
        {{2, 0}, "MergeItem", ActionButtonType::Delete, "Delete", "", 0, false, true, "tea 1"},
        {{3, 0}, "SpawnerObject", ActionButtonType::Spawn, "Spawn", "1", 0, true, true, "mill 1"},
        {{0, 1}, "ChestObject", ActionButtonType::Spawn, "Spawn", "0", 0, true, true, "chest 1"},
        {{1, 1}, "EnergyItem", ActionButtonType::None, "", "", 0, true, true, "bolt 1"},
        {{2, 1}, "LockedCell", ActionButtonType::None, "", "", 0, false, false, ""},
        {{3, 1}, "LockedItem", ActionButtonType::None, "", "", 0, false, false, "statue 1"},
    };
    for (const auto& c : cases) {
        // All rows run through the same checks, so the trace is what tells which cell a failure
        // belongs to.
        SCOPED_TRACE(c.kind + std::string(" at ") + std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        const MergeFieldObject* o = At(c.at.x, c.at.y);
        // Asserted because the lines below dereference the object.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(KindOf(o), c.kind);
        const game::ActionButtonConfig b = o->GetActionButton();
        EXPECT_EQ(b.Type, c.type);
        EXPECT_EQ(b.Title, c.title);
        EXPECT_EQ(b.ExtraText, c.extra);
        EXPECT_EQ(b.CurrencyAmount, c.amount);
        EXPECT_EQ(b.ActivateOnTap, c.onTap);
        EXPECT_EQ(o->CanDrag(), c.canDrag);
        EXPECT_EQ(o->GetDisplayName(), c.name);
    }
    // The shared empty action has no tap either. The bolt above differs from it there: its type is
    // None, yet a tap activates it, so the type alone does not say that a tap does nothing.
    const auto& none = game::ActionButtonConfig::None();
    EXPECT_EQ(none.Type, ActionButtonType::None);
    EXPECT_TRUE(none.Title.empty() && none.ExtraText.empty() && none.CurrencyAmount == 0 && !none.ActivateOnTap);
}

// Three mills show the three cases: gray at (0, 0), free at (2, 0), and free but with nothing to
// spawn at (3, 0). The empty (1, 0) is there as a target for the drag.
TEST_F(FieldObjectTest, AGraySpawnerHasNoBadgeUntilAMergeFreesIt) {
    Build(Layout(4, 1, {{0, 0, HalfLocked("mill", 1)}, {2, 0, Cell("mill", 1)}, {3, 0, Cell("mill", 3)}}));
    auto* gray = dynamic_cast<SpawnerObject*>(At(0, 0));
    auto* free = dynamic_cast<SpawnerObject*>(At(2, 0));
    auto* barren = dynamic_cast<SpawnerObject*>(At(3, 0));
    ASSERT_TRUE(gray && free && barren);
    EXPECT_FALSE(gray->energyBadge->activeSelf());
    EXPECT_FALSE(gray->IsUsable());
    EXPECT_FALSE(gray->CanDrag());
    EXPECT_TRUE(free->energyBadge->activeSelf());
    EXPECT_TRUE(free->IsUsable());
    EXPECT_TRUE(barren->IsPoolEmpty()) << "its grade has no pool";
    EXPECT_FALSE(barren->energyBadge->activeSelf());
    // With no pool there is no entry to draw, so the pair holds a null pointer and a chance of 0.
    // A caller has to check the pointer before using it.
    EXPECT_EQ(barren->GetRandomSpawnWithChance(), (std::pair<const game::SpawnEntry*, float>{nullptr, 0.0f}));

    Drag({0, 0}, {1, 0});
    EXPECT_EQ(At(0, 0), gray) << "a gray spawner stays put";

    // A free mill 1 dropped on the gray mill 1 gives a free mill 2 in the target cell. The
    // occupant is looked up again, so the test does not depend on which object survives the merge.
    Drag({2, 0}, {0, 0});
    auto* freed = dynamic_cast<SpawnerObject*>(At(0, 0));
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(Describe(0, 0), "mill 2");
    EXPECT_TRUE(freed->energyBadge->activeSelf());
    EXPECT_TRUE(freed->IsUsable());

    // Tutorials can switch the badges off for every spawner at once; a new board switches them on.
    SpawnerObject::SetEnergyVisualsSuppressed(true);
    // The switch belongs to the class, yet it reaches spawners that already stand on the board,
    // with no rebuild.
    EXPECT_FALSE(freed->energyBadge->activeSelf());
    // Init also keeps the switch from staying on for later tests, as it is static and would
    // outlive this one.
    controller->Init();
    EXPECT_TRUE(freed->energyBadge->activeSelf());
}

TEST_F(FieldObjectTest, AChestGoesAwayAfterItsLastCharge) {
    // The order matters: the save controller first, then the saved cells, then Build, which puts
    // saved cells and layout together on one board.
    StartSaveController();
    // A chest saved with one charge left stands at (1, 0); the rest comes from the layout.
    game::CellSaveData saved;
    // Y keeps its default, which is the only row of this board.
    saved.X = 1;
    saved.TypeId = "chest";
    saved.Grade = 1;
    saved.CustomData = R"({"RemainingSpawns":1})";
    // A copy, so the two saved chests differ only in their column and their charges.
    game::CellSaveData broken = saved;
    broken.X = 3;
    // Not valid JSON: the key has no quotes and the brace is never closed. The chest must still be
    // built.
    broken.CustomData = "{RemainingSpawns:";
    SavedBoard()->Cells = {saved, broken};
    Build(Layout(4, 1, {{0, 0, Cell("chest", 1)}, {2, 0, Cell("chest", 2)}}));
    auto* unreadable = dynamic_cast<ChestObject*>(At(3, 0));
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(unreadable->RemainingSpawns, 3) << "charges that do not read leave a full chest";
    // Exactly one error: the other saved chest reads well, and the two from the layout have no
    // saved charges to read.
    EXPECT_EQ(log.PlatformErrors("[Merge] A chest's saved charges do not read:").size(), 1u);
    auto* fresh = dynamic_cast<ChestObject*>(At(0, 0));
    auto* loaded = dynamic_cast<ChestObject*>(At(1, 0));
    auto* plain = dynamic_cast<ChestObject*>(At(2, 0));
    ASSERT_TRUE(fresh && loaded && plain);
    EXPECT_EQ(fresh->RemainingSpawns, 3);
    EXPECT_EQ(loaded->RemainingSpawns, 1);
    // The chest is still created, with 0 of 0 charges, so it stands on the board but cannot spawn.
    EXPECT_EQ(plain->MaxSpawns(), 0) << "a grade without chest settings";
    EXPECT_EQ(plain->RemainingSpawns, 0);
    EXPECT_FALSE(plain->CanSpawn());
    EXPECT_EQ(fresh->EnergyCost(), 0);

    // Two spawns take the full chest from 3 charges to 1, and it keeps its cell.
    fresh->OnSpawned();
    fresh->OnSpawned();
    EXPECT_EQ(At(0, 0), fresh);
    EXPECT_EQ(fresh->RemainingSpawns, 1);
    EXPECT_TRUE(fresh->CanSpawn());
    // Taken before the last charge goes, because the raw pointer must not be used once the chest
    // is destroyed. The token can still be asked then, and does not keep the chest alive.
    auto life = fresh->LifeToken();
    fresh->OnSpawned();
    EXPECT_EQ(At(0, 0), nullptr) << "the cell is free at once";
    EXPECT_FALSE(life.expired()) << "while the chest shrinks away";
    app.RunSeconds(0.3);
    EXPECT_TRUE(life.expired());
    // Entry 0 is cell (0, 0). An empty cell keeps its entry and loses only the type.
    EXPECT_EQ(SavedBoard()->Cells.at(0).TypeId, std::nullopt) << "and the board was saved without it";

    // The chest loaded with one charge leaves on its first spawn, so the saved number is what
    // counts and not the maximum of 3.
    loaded->OnSpawned();
    EXPECT_EQ(At(1, 0), nullptr);
    EXPECT_EQ(SavedBoard()->Cells.at(1).TypeId, std::nullopt);
}

TEST_F(FieldObjectTest, TheShadowStaysWhereTheTemplatePutItUnlessTheGradeMovesIt) {
    Build(Layout(2, 1));
    const game::MergeItemData* tea = controller->database.GetItem("tea");
    // What SpawnObject does: the template first, then Init with the grade.
    MergeFieldObject* o = game::FieldObjectFactory::Create(*tea, grid->objectLayer, grid->cellSize);
    auto* shadow = engine::ui::RectTransform::Of(o->shadowImage->node());
    const Vec2 placed = shadow->anchoredPosition;
    // Were the shadow at zero, the checks below could not tell a kept position from a reset one.
    ASSERT_NE(placed, (Vec2{0, 0})) << "the template lifts the shadow off the bottom edge";
    EXPECT_EQ(o->shadowBasePosition, (engine::Vec3{placed.x, placed.y, 0.0f}));

    o->Init(tea, 1);
    EXPECT_EQ(shadow->anchoredPosition, placed);
    EXPECT_EQ(shadow->localScale, (Vec2{1, 1}));
    o->Init(tea, 3);  // moved 3 right and 4 up, twice as wide
    // Up is -4 because y grows downwards.
    EXPECT_EQ(shadow->anchoredPosition, (placed + Vec2{3, -4}));
    EXPECT_EQ(shadow->localScale, (Vec2{2, 1}));
    // Going from grade 3 back to grade 2 returns to the placed position. The offset is therefore
    // applied to the stored base each time; added to the current position, it would leave the
    // shadow at placed + (3, -4).
    o->Init(tea, 2);
    EXPECT_EQ(shadow->anchoredPosition, placed);
}

}  // namespace
