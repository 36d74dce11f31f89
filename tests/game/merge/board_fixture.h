#pragma once
// A merge board on a headless portrait screen (one canvas unit = one pixel), with a small
// hand-made catalogue, an optional save controller over a temp folder, and input helpers that
// press, drag and release the way a finger does.
//
// Cells are 130 units square with the default 6-unit spacing, so every cell centre, icon
// position and magnet distance is a whole number and the threshold cases are exact.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/time.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/merge/merge_registration.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_flying_icon.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/grid/merge_save.h"
#include "game/merge/merge_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace engine {
inline void PrintTo(const Vec2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
inline void PrintTo(const Vec3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
}  // namespace engine
namespace game {
inline void PrintTo(const GridPosition& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace game

namespace merge_test {

using engine::Vec2;
using game::CellConfig;
using game::CellLockState;
using game::GridPosition;
using game::MergeFieldObject;

constexpr float kCell = 130;
constexpr float kSpacing = 6;

inline game::MergeGradeData Grade(std::string emoji, std::shared_ptr<const game::MergeGradeConfig> config = nullptr) {
    game::MergeGradeData g;
    g.sprite.emoji = std::move(emoji);
    g.config = std::move(config);
    return g;
}

inline game::MergeItemData Item(std::string typeId, game::MergeItemType type,
                                std::vector<game::MergeGradeData> grades) {
    game::MergeItemData item;
    item.typeId = std::move(typeId);
    item.itemType = type;
    item.grades = std::move(grades);
    for (size_t i = 0; i < item.grades.size(); ++i)
        item.grades[i].displayName = item.typeId + " " + std::to_string(i + 1);
    return item;
}

inline std::shared_ptr<const game::MergeGradeConfig> Price(int32_t sellPrice) {
    auto c = std::make_shared<game::ItemGradeConfig>();
    c->sellPrice = sellPrice;
    return c;
}

inline std::shared_ptr<const game::MergeGradeConfig> SpawnerPool() {
    auto c = std::make_shared<game::SpawnerGradeConfig>();
    c->spawnPool.Add(1, {"tea", 1});
    return c;
}

inline std::shared_ptr<const game::MergeGradeConfig> ChestPool(int32_t maxSpawns) {
    auto c = std::make_shared<game::ChestGradeConfig>();
    c->maxSpawns = maxSpawns;
    c->spawnPool.Add(1, {"tea", 1});
    return c;
}

// tea: three plain grades, the second with a badge, the top one with its own shadow. cake: five plain grades that sell
// for 0, 12, 20, 30 and 50. mill: a spawner whose third grade has no pool. chest: three charges
// at grade 1, no chest settings at grade 2. bolt: an energy item. statue: an item that never
// moves.
inline game::MergeDatabase Catalogue() {
    using T = game::MergeItemType;
    game::MergeDatabase db;
    db.items.push_back(Item("tea", T::Item, {Grade("🍵"), Grade("☕"), Grade("🫖")}));
    db.items.back().grades[1].sprite.badge = "✨";
    auto& teapot = db.items.back().grades[2];
    teapot.customShadow = true;
    teapot.shadowPositionOffset = {3, 4, 0};
    teapot.customShadowScale = {2, 1, 1};
    db.items.push_back(Item("cake", T::Item,
                            {Grade("🧁", Price(0)), Grade("🍰", Price(12)), Grade("🎂", Price(20)),
                             Grade("🥧", Price(30)), Grade("🍮", Price(50))}));
    db.items.push_back(
        Item("mill", T::Spawner, {Grade("🌾", SpawnerPool()), Grade("🏭", SpawnerPool()), Grade("🏚️")}));
    db.items.push_back(Item("chest", T::Chest, {Grade("🧰", ChestPool(3)), Grade("📦")}));
    auto energy = std::make_shared<game::EnergyGradeConfig>();
    energy->amount = 5;
    db.items.push_back(Item("bolt", T::EnergyItem, {Grade("⚡", energy), Grade("🔋", energy)}));
    auto statue = Item("statue", T::Item, {Grade("🗿")});
    statue.viewTemplate = "LockedItem";
    db.items.push_back(statue);
    return db;
}

struct Placed {
    int32_t x, y;
    CellConfig cell;
};

inline CellConfig Cell(std::string typeId, int32_t grade, CellLockState lock = CellLockState::Unlocked) {
    return CellConfig{std::move(typeId), grade, lock};
}
inline CellConfig HalfLocked(std::string typeId, int32_t grade) {
    return Cell(std::move(typeId), grade, CellLockState::HalfLocked);
}
inline CellConfig Fog(std::string hiddenTypeId = "", int32_t hiddenGrade = 0) {
    return Cell(std::move(hiddenTypeId), hiddenGrade, CellLockState::Locked);
}

inline game::MergeLevelData Layout(int32_t width, int32_t height, std::initializer_list<Placed> placed = {}) {
    std::vector<CellConfig> cells(static_cast<size_t>(width * height));
    for (const auto& p : placed) cells[static_cast<size_t>(p.x + p.y * width)] = p.cell;
    return game::MergeLevelData(width, height, std::move(cells));
}

class BoardTest : public ::testing::Test {
protected:
    // The portrait reference screen by default: one canvas unit is one pixel.
    explicit BoardTest(test_support::HeadlessAppOptions screen = {.width = 1080, .height = 1920}) : app(screen) {
        app.LoadEmptyScene();
        canvas = engine::ui::CreateCanvas("Canvas", 0);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
    }
    ~BoardTest() override {
        if (saveModule) {
            saveModule->Unload();
            app.RunFrames(1);
        }
        game::ResetSaveForTests();
        game::ResetMergeForTests();
    }

    // Starts the save module over the temp folder, as the initializer does at boot; the board
    // then reads and writes the "MergeGrid" object of the default file.
    void StartSaveController() {
        game::RegisterSaveKeys();
        auto folder = saveDir.Path();
        game::SaveController::wrapperFactory = [folder] {
            return std::make_unique<game::DefaultSaveWrapper>(folder);
        };
        saveOwner = engine::Node::Create("[Initializer]");
        saveModule = std::make_unique<game::SaveInitModule>();
        saveModule->autoSaveDelay = 0;  // saves only when a test asks
        saveOwner->AddComponent<Host>()->StartRoutine(saveModule->InitAsync(saveOwner));
        ASSERT_NE(game::SaveController::instance, nullptr);
    }
    std::shared_ptr<game::MergeSave> SavedBoard() {
        return game::SaveController::GetSaveObject<game::MergeSave>(game::MergeSave::KEY);
    }
    bool SaveRequested() { return game::SaveController::instance->manager->defaultFile->IsDirty(); }
    // Writes the file at once, so that the next SaveRequested() reports only what follows.
    void WriteSave() { game::SaveController::Save(true, false); }

    // Builds the board as the game scene does: grid under a container, controller Init, then
    // InitGrid (which takes the save object when a save controller runs).
    void Build(game::MergeLevelData layout) {
        level.mergeLevelData = std::move(layout);
        const auto w = static_cast<float>(level.mergeLevelData.GridWidth());
        const auto h = static_cast<float>(level.mergeLevelData.GridHeight());
        engine::Node* container = engine::ui::CreatePanel("Board", canvas, engine::Color{1, 1, 1, 1});
        container->GetComponent<engine::ui::Image>()->raycastTarget = false;
        engine::ui::RectTransform::Of(container)->Anchor({0.5f, 0.5f}, {0, 0}, {1010, 1290});
        grid = game::MergeGrid::Create(container, canvas);
        grid->containerSize = {w * kCell + (w - 1) * kSpacing, h * kCell + (h - 1) * kSpacing};
        controller = engine::Node::Create("[Merge Controller]")->AddComponent<game::MergeController>();
        controller->database = Catalogue();
        controller->grid = grid;
        controller->levelDatabase = &level;
        controller->Init();
        controller->InitGrid();
        app.RunFrames(1);
    }

    MergeFieldObject* At(int32_t x, int32_t y) { return grid->GetCell(x, y)->Occupant; }
    // "tea 2", "locked", "" for an empty cell; a trailing " (gray)" marks a half-locked item.
    std::string Describe(int32_t x, int32_t y) {
        const MergeFieldObject* o = At(x, y);
        if (!o) return "";
        if (dynamic_cast<const game::LockedCell*>(o)) return "locked";
        return o->TypeId + " " + std::to_string(o->Grade) + (o->IsHalfLocked ? " (gray)" : "");
    }
    // Every cell, rows from the top of the screen, cells separated by '|'.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int32_t y = grid->Height - 1; y >= 0; --y) {
            std::string row;
            for (int32_t x = 0; x < grid->Width; ++x) row += (x ? "|" : "") + Describe(x, y);
            rows.push_back(row);
        }
        return rows;
    }

    // The centre of a cell on the screen, in pixels.
    Vec2 Pixel(GridPosition p) {
        engine::ui::UISystem::Layout();
        auto* node = grid->GetBackground(p)->node();
        return engine::ui::RectTransform::Of(node)->worldRect().Center() * engine::ui::UISystem::ScaleOf(node);
    }

    void Push(engine::ui::InputEvent::Kind kind, Vec2 at) {
        engine::ui::InputQueue::Push({kind, at, {}, {}});
        app.RunFrames(1);
    }
    void Tap(GridPosition p) {
        Push(engine::ui::InputEvent::Kind::PointerDown, Pixel(p));
        Push(engine::ui::InputEvent::Kind::PointerUp, Pixel(p));
    }
    // Press on one cell, pull past the drag threshold, move to the other and let go there;
    // then the flights that follow a drop land.
    void Drag(GridPosition from, GridPosition to) { DragToPixel(from, Pixel(to)); }
    void DragToPixel(GridPosition from, Vec2 to) {
        using K = engine::ui::InputEvent::Kind;
        const Vec2 start = Pixel(from);
        Push(K::PointerDown, start);
        Push(K::PointerMove, start + Vec2{0, -20});
        Push(K::PointerMove, to);
        Push(K::PointerUp, to);
        app.RunSeconds(0.3);
    }

    // A drag driven by hand, for exact icon positions: pick up, move the icon (in cell space:
    // board units in the object layer) and drop on whatever the pointer is over then.
    engine::ui::PointerEventData BeginDragAt(GridPosition from) {
        engine::ui::PointerEventData e;
        e.position = e.pressPosition = Pixel(from);
        controller->BeginDrag(grid->GetBackground(from), e);
        dragFrom_ = from;
        return e;
    }
    void MoveIconTo(engine::ui::PointerEventData& e, Vec2 iconAt) {
        // The icon starts dragYOffset above the source cell and follows the pointer one to one.
        const Vec2 iconStart = grid->GetAnchoredPosition(dragFrom_) + Vec2{0, -controller->dragYOffset};
        e.position = Pixel(dragFrom_) + (iconAt - iconStart) * engine::ui::UISystem::ScaleOf(grid->node());
        controller->UpdateDrag(e);
    }
    // The background under the pointer, as the event system finds it at the release.
    game::MergeCellBackground* Drop(engine::ui::PointerEventData& e) {
        e.hit = engine::ui::UISystem::Raycast(e.position, nullptr);
        auto* under = e.hit ? engine::ui::EventSystem::FindHandler<game::MergeCellBackground>(e.hit->node()) : nullptr;
        controller->EndDrag(e);
        app.RunSeconds(0.3);
        return under;
    }

    struct Host : engine::Component {};

    test_support::LogCapture log;
    test_support::TempDir saveDir{"merge-board"};
    test_support::HeadlessApp app;
    engine::Node* canvas = nullptr;
    game::LevelDatabase level;
    game::MergeGrid* grid = nullptr;
    game::MergeController* controller = nullptr;
    engine::Node* saveOwner = nullptr;
    std::unique_ptr<game::SaveInitModule> saveModule;

private:
    GridPosition dragFrom_{-1, -1};
};

}  // namespace merge_test
