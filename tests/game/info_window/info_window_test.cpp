// The item information window: which grades of a chain show open, faded or as a mystery, what
// spawners produce and what produces a plain item, and the page itself (opening from the
// selection panel, a producer's button, closing, the automation section).
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/automation/automation_state.h"
#include "engine/core/node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/ui/ui_registration.h"
#include "game/merge/merge_registration.h"
#include "game/merge/data/cell_config.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/ui/info_window_automation.h"
#include "game/merge/ui/ui_info_window.h"
#include "game/merge/ui/ui_selection_panel.h"
#include "game/ui/ui_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace {

using engine::Vec2;
using engine::ui::RectTransform;
using game::CellConfig;
using game::CellLockState;
using game::InfoCellState;
using game::MergeFieldObject;
using game::UIInfoWindow;
using nlohmann::json;
using T = game::MergeItemType;

game::MergeGradeData Grade(std::string emoji, std::shared_ptr<const game::MergeGradeConfig> config = nullptr) {
    game::MergeGradeData g;
    g.sprite.emoji = std::move(emoji);
    g.config = std::move(config);
    return g;
}

std::shared_ptr<const game::MergeGradeConfig> Spawns(std::initializer_list<game::SpawnEntry> entries) {
    auto c = std::make_shared<game::SpawnerGradeConfig>();
    for (const auto& e : entries) c->spawnPool.Add(1, e);
    return c;
}

std::shared_ptr<const game::MergeGradeConfig> ChestSpawns(std::initializer_list<game::SpawnEntry> entries) {
    auto c = std::make_shared<game::ChestGradeConfig>();
    for (const auto& e : entries) c->spawnPool.Add(1, e);
    return c;
}

game::MergeItemData Item(std::string typeId, T type, std::vector<game::MergeGradeData> grades) {
    game::MergeItemData item;
    item.typeId = std::move(typeId);
    item.itemType = type;
    item.grades = std::move(grades);
    for (size_t i = 0; i < item.grades.size(); ++i) item.grades[i].displayName = item.typeId + " " + std::to_string(i + 1);
    return item;
}

// tea: six plain grades, made by the kettle (grades 1 and 2) and the crate (grade 1).
// kettle: a spawner whose third grade has an empty pool. crate: a chest.
// cake: made by nothing. berry: made only by the bush's second grade (its first has no pool).
// statue: an item that never moves. coin: a currency item the crate gives at grade 2.
game::MergeDatabase Catalogue() {
    game::MergeDatabase db;
    db.items.push_back(Item("tea", T::Item, {Grade("🍃"), Grade("🌿"), Grade("🍵"), Grade("☕"), Grade("🧉"), Grade("🫖")}));
    db.items.push_back(Item("cake", T::Item, {Grade("🧁"), Grade("🍰")}));
    db.items.push_back(Item("berry", T::Item, {Grade("🫐"), Grade("🍓")}));
    db.items.push_back(Item("kettle", T::Spawner,
                            {Grade("🫖", Spawns({{"tea", 1}, {"tea", 2}, {"crate", 1}})),
                             Grade("⚗️", Spawns({{"tea", 1}, {"tea", 2}, {"tea", 3}})), Grade("🏺", Spawns({}))}));
    db.items.push_back(Item("crate", T::Chest,
                            {Grade("📦", ChestSpawns({{"tea", 1}, {"tea", 3}})), Grade("🧰", ChestSpawns({{"coin", 1}}))}));
    db.items.push_back(Item("bush", T::Spawner, {Grade("🌱"), Grade("🌳", Spawns({{"berry", 1}}))}));
    db.items.push_back(Item("coin", T::CurrencyItem, {Grade("🪙")}));
    auto statue = Item("statue", T::Item, {Grade("🗿")});
    statue.viewTemplate = "LockedItem";
    db.items.push_back(statue);
    return db;
}

struct Placed {
    int32_t x, y;
    std::string typeId;
    int32_t grade;
    CellLockState lock = CellLockState::Unlocked;
};

constexpr CellLockState kGray = CellLockState::HalfLocked;

class InfoWindowTest : public ::testing::Test {
protected:
    InfoWindowTest() {
        app.LoadEmptyScene();
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        boardCanvas = engine::ui::CreateCanvas("Board Canvas", 0);
        ui = engine::Node::Create("UI");
        ui->AddComponent<RectTransform>()->Stretch();
        ui->AddComponent<engine::ui::Canvas>();
        ui->AddComponent<engine::ui::CanvasScaler>();
        pages = ui->AddComponent<game::UIController>();
        pages->cachedPages.Add<UIInfoWindow>(UIInfoWindow::Create);
        pages->Init();
        pages->InitPages();
        game::UIController::PageOpened.Clear();
        game::UIController::PageClosed.Clear();
    }
    ~InfoWindowTest() override {
        game::ResetMergeForTests();
        game::ResetUiForTests();
        engine::automation::AutomationState::Unregister("infoWindow");
    }

    // A 4 x 2 board with the given objects, its controller and the catalogue above.
    void Build(std::initializer_list<Placed> placed) {
        constexpr int32_t w = 4, h = 2;
        std::vector<CellConfig> cells(static_cast<size_t>(w * h));
        for (const auto& p : placed) cells[static_cast<size_t>(p.x + p.y * w)] = CellConfig{p.typeId, p.grade, p.lock};
        level.mergeLevelData = game::MergeLevelData(w, h, std::move(cells));
        board = engine::ui::CreatePanel("Board", boardCanvas, engine::Color{1, 1, 1, 1});
        RectTransform::Of(board)->Anchor({0.5f, 0.5f}, {0, 0}, {600, 300});
        grid = game::MergeGrid::Create(board, boardCanvas);
        grid->containerSize = {4 * 130 + 3 * 6, 2 * 130 + 6};
        controller = engine::Node::Create("[Merge Controller]")->AddComponent<game::MergeController>();
        controller->database = Catalogue();
        controller->grid = grid;
        controller->levelDatabase = &level;
        controller->Init();
        controller->InitGrid();
        app.RunFrames(1);
    }

    MergeFieldObject* At(int32_t x, int32_t y) { return grid->GetCell(x, y)->Occupant; }
    const game::MergeItemData* Data(const std::string& typeId) { return controller->database.GetItem(typeId); }
    UIInfoWindow* Window() { return game::UIController::GetPage<UIInfoWindow>(); }

    // "3 open*" for the selected grade, "4 faded", "5 mystery".
    std::vector<std::string> Chain() {
        std::vector<std::string> out;
        for (const auto* c : Window()->GradeCells())
            out.push_back(std::to_string(c->grade) + " " + game::InfoCellStateName(c->state) + (c->selected ? "*" : ""));
        return out;
    }
    // "kettle 2 open i" (with an information button), "tea 3 open", "mystery".
    std::vector<std::string> CrossRefs() {
        std::vector<std::string> out;
        for (const auto* c : Window()->CrossRefCells()) {
            std::string what = c->state == InfoCellState::Mystery
                                   ? std::string("mystery")
                                   : c->typeId + " " + std::to_string(c->grade) + " " + game::InfoCellStateName(c->state);
            out.push_back(what + (c->InfoShown() ? " i" : ""));
        }
        return out;
    }

    Vec2 Pixel(engine::Node* n) {
        engine::ui::UISystem::Layout();
        return RectTransform::Of(n)->worldRect().Center() * engine::ui::UISystem::ScaleOf(n);
    }
    void Tap(engine::Node* n) {
        const Vec2 at = Pixel(n);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, at, {}, {}});
        app.RunFrames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, at, {}, {}});
        app.RunFrames(1);
    }
    bool PopupOpen() { return pages->popupWindows.size() == 1; }

    test_support::LogCapture log;
    test_support::HeadlessApp app{{.width = 1080, .height = 1920}};
    engine::Node* boardCanvas = nullptr;
    engine::Node* board = nullptr;
    engine::Node* ui = nullptr;
    game::UIController* pages = nullptr;
    game::LevelDatabase level;
    game::MergeGrid* grid = nullptr;
    game::MergeController* controller = nullptr;
};

// A grade-3 tea: the grades up to it are open, the next ones depend on what was met and what
// stands on the board.
TEST_F(InfoWindowTest, TheChainShowsGradesOpenFadedOrAsAMystery) {
    struct Case {
        const char* name;
        std::vector<Placed> extra;  // besides the tea 3 at (0, 0)
        std::vector<int32_t> seen;  // tea grades met before
        std::vector<std::string> chain;
        bool grade4SeenAfter;
    };
    const std::vector<Case> cases = {
        {"nothing else", {}, {}, {"1 open", "2 open", "3 open*", "4 mystery", "5 mystery", "6 mystery"}, false},
        {"gray grade 4 on the board", {{1, 0, "tea", 4, kGray}}, {},
         {"1 open", "2 open", "3 open*", "4 faded", "5 mystery", "6 mystery"}, false},
        {"grade 4 on the board", {{1, 0, "tea", 4}}, {}, {"1 open", "2 open", "3 open*", "4 open", "5 mystery", "6 mystery"}, true},
        {"grade 5 met before, gray grade 6", {{1, 1, "tea", 6, kGray}}, {5},
         {"1 open", "2 open", "3 open*", "4 mystery", "5 open", "6 faded"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board per case: the seen grades live on the controller.
        if (controller) {
            engine::Node::Destroy(controller->node());
            engine::Node::Destroy(board);
            app.RunFrames(1);
        }
        Build({});
        grid->SpawnObject(Data("tea"), 3, 0, 0);
        for (const auto& p : c.extra) grid->SpawnObject(Data(p.typeId), p.grade, p.x, p.y, true, p.lock == kGray);
        for (int32_t g : c.seen) controller->MarkGradeSeen("tea", g);

        UIInfoWindow::Show(At(0, 0));
        EXPECT_EQ(Chain(), c.chain);
        EXPECT_EQ(controller->IsGradeSeen("tea", 4), c.grade4SeenAfter);
        EXPECT_FALSE(controller->IsGradeSeen("tea", 1)) << "grades below the current one are shown, not recorded";
        EXPECT_EQ(Window()->titleText->text, "tea 3");
        EXPECT_EQ(Window()->levelText->text, "Lv.3");

        // Rows of four: an arrow leads to the next tile only within a row.
        std::vector<bool> arrows;
        for (const auto* cell : Window()->GradeCells()) arrows.push_back(cell->ArrowShown());
        EXPECT_EQ(arrows, (std::vector<bool>{true, true, true, false, true, false}));
        // Each tile shows what its state says.
        for (const auto* cell : Window()->GradeCells()) {
            EXPECT_EQ(cell->icon->node()->activeSelf(), cell->state != InfoCellState::Mystery) << cell->grade;
            EXPECT_EQ(cell->mysteryImage->node()->activeSelf(), cell->state == InfoCellState::Mystery) << cell->grade;
            EXPECT_EQ(cell->selectionImage->node()->activeSelf(), cell->grade == 3) << cell->grade;
            if (cell->state != InfoCellState::Mystery) {
                EXPECT_FLOAT_EQ(cell->icon->emojiTint.a, cell->state == InfoCellState::Faded ? 0.4f : 1.0f) << cell->grade;
            }
        }
        game::UIController::HidePage<UIInfoWindow>();
        app.RunSeconds(0.5);
    }
}

TEST_F(InfoWindowTest, APlainItemListsItsProducersAtTheirBestMetGrade) {
    // kettle: grade 1 met, grade 2 standing on the board (unlocked) -> grade 2, open, and it
    // becomes met. crate: only a gray grade 1 on the board -> faded. The bush makes no tea.
    Build({{1, 0, "kettle", 2}, {2, 0, "crate", 1, kGray}, {3, 0, "bush", 2}});
    controller->MarkGradeSeen("kettle", 1);
    grid->SpawnObject(Data("tea"), 1, 0, 0);
    UIInfoWindow::Show(At(0, 0));
    EXPECT_EQ(Window()->crossRefTitle->text, "Produced by");
    EXPECT_EQ(CrossRefs(), (std::vector<std::string>{"kettle 2 open i", "crate 1 faded i"}));
    EXPECT_TRUE(Window()->CrossRefShown());
    EXPECT_EQ(Window()->CrossRefCount(), 2);
    EXPECT_TRUE(controller->IsGradeSeen("kettle", 2));
    EXPECT_FALSE(controller->IsGradeSeen("crate", 1)) << "a gray producer is not met yet";

    // A producer neither met nor on the board is left out; one met elsewhere still counts.
    grid->RemoveObject(2, 0);
    UIInfoWindow::Show(At(0, 0));
    EXPECT_EQ(CrossRefs(), (std::vector<std::string>{"kettle 2 open i"}));
}

TEST_F(InfoWindowTest, ASpawnerListsItsPoolAndLinksOnlyToOtherProducers) {
    Build({{0, 0, "kettle", 1}, {1, 0, "crate", 1}, {2, 0, "coin", 1}});
    UIInfoWindow::Show(At(0, 0));
    EXPECT_EQ(Window()->titleText->text, "kettle 1");
    EXPECT_EQ(Window()->crossRefTitle->text, "Produces");
    EXPECT_EQ(CrossRefs(), (std::vector<std::string>{"tea 1 open", "tea 2 open", "crate 1 open i"}));
    EXPECT_EQ(Window()->CrossRefCount(), 3);
    EXPECT_EQ(Window()->CrossRefCells()[1]->icon->emoji, "🌿") << "the product's own grade picture";

    // A chest is a producer too; a currency item looks for its producers.
    UIInfoWindow::Show(At(1, 0));
    EXPECT_EQ(CrossRefs(), (std::vector<std::string>{"tea 1 open", "tea 3 open"}));
    UIInfoWindow::Show(At(2, 0));
    EXPECT_EQ(Window()->crossRefTitle->text, "Level up to produce") << "only the crate's unmet grade 2 gives coins";
    EXPECT_EQ(CrossRefs(), (std::vector<std::string>{"mystery"}));
}

TEST_F(InfoWindowTest, TheCrossReferenceHidesOrAsksToLevelUp) {
    struct Case {
        const char* name;
        std::string typeId;
        int32_t grade;
        bool shown;
        std::string title;  // when shown
        std::vector<std::string> cells;
    };
    const std::vector<Case> cases = {
        {"a plain item nothing makes", "cake", 1, false, "", {}},
        {"a spawner grade with an empty pool", "kettle", 3, false, "", {}},
        {"a spawner grade without a pool", "bush", 1, false, "", {}},
        {"an item that never moves", "statue", 1, false, "", {}},
        {"made only by a grade never met", "berry", 1, true, "Level up to produce", {"mystery"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!controller) Build({});
        grid->RemoveObject(0, 0);
        grid->SpawnObject(Data(c.typeId), c.grade, 0, 0);
        UIInfoWindow::Show(At(0, 0));
        EXPECT_EQ(Window()->CrossRefShown(), c.shown);
        EXPECT_EQ(Window()->CrossRefCount(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(Window()->crossRefTitle->text, c.title);
        }
        EXPECT_EQ(CrossRefs(), c.cells);
    }
}

// The page as a player meets it: the selection panel's button, a producer's button that refills
// the window in place, and the two ways out.
TEST_F(InfoWindowTest, OpensFromTheSelectionPanelFollowsProducerLinksAndCloses) {
    Build({{0, 0, "tea", 2}});
    controller->MarkGradeSeen("kettle", 2);
    UIInfoWindow::ConnectSelectionPanel();
    ASSERT_TRUE(game::UISelectionPanel::openInfo);
    std::vector<std::string> opened, closed;
    game::UIController::PageOpened.Subscribe([&](game::UIPage* p, std::type_index) { opened.push_back(p->TypeName()); });
    game::UIController::PageClosed.Subscribe([&](game::UIPage* p, std::type_index) { closed.push_back(p->TypeName()); });

    game::UISelectionPanel::openInfo(At(0, 0));
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->IsPageDisplayed());
    app.RunSeconds(0.4);
    EXPECT_TRUE(opened.empty()) << "the shade fades in, then the panel settles";
    app.RunSeconds(0.15);
    EXPECT_EQ(opened, std::vector<std::string>{"UIInfoWindow"});
    EXPECT_TRUE(PopupOpen());

    // The kettle's button: the same page now tells about the kettle at grade 2.
    ASSERT_EQ(CrossRefs(), (std::vector<std::string>{"kettle 2 open i"}));
    Tap(Window()->CrossRefCells()[0]->infoButton->node());
    EXPECT_EQ(Window()->titleText->text, "kettle 2");
    EXPECT_EQ(Window()->levelText->text, "Lv.2");
    EXPECT_EQ(Chain(), (std::vector<std::string>{"1 open", "2 open*", "3 mystery"}));
    EXPECT_EQ(CrossRefs(), (std::vector<std::string>{"tea 1 open", "tea 2 open", "tea 3 open"}));
    EXPECT_EQ(opened.size(), 1u) << "refilling an open window does not reopen it";

    Tap(Window()->closeButton->node());
    app.RunSeconds(0.35);
    EXPECT_TRUE(closed.empty()) << "the panel is still scaling out";
    app.RunSeconds(0.1);
    EXPECT_EQ(closed, std::vector<std::string>{"UIInfoWindow"});
    EXPECT_FALSE(game::UIController::HasPage<UIInfoWindow>()) << "a closed cached page goes away";

    // A tap on the shade outside the panel closes it too.
    UIInfoWindow::Show(At(0, 0));
    app.RunSeconds(0.6);
    ASSERT_TRUE(PopupOpen());
    const Vec2 corner{20, 20};
    engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, corner, {}, {}});
    app.RunFrames(1);
    engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, corner, {}, {}});
    app.RunSeconds(0.5);
    EXPECT_EQ(closed.size(), 2u);
    EXPECT_FALSE(PopupOpen());
}

TEST_F(InfoWindowTest, NothingHappensWithoutAnObjectItemDataOrController) {
    Build({});
    UIInfoWindow::Show(static_cast<MergeFieldObject*>(nullptr));
    UIInfoWindow::Show(static_cast<const game::MergeItemData*>(nullptr), 2);
    EXPECT_FALSE(game::UIController::HasPage<UIInfoWindow>());

    engine::Node::Destroy(ui);
    app.RunFrames(1);
    ASSERT_EQ(game::UIController::instance, nullptr);
    UIInfoWindow::Show(Data("tea"), 1);  // only the controller's own complaint
    EXPECT_EQ(log.PlatformErrors("[UIController]: Controller is not initialized").size(), 1u);
}

// The panel grows with its rows, the section sits under the chain, and nothing spills out.
TEST_F(InfoWindowTest, ThePanelHoldsTheChainAndTheSection) {
    Build({{0, 0, "kettle", 2}, {1, 0, "tea", 1}});
    auto inside = [](const engine::Rect& inner, const engine::Rect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
               inner.y + inner.h <= outer.y + outer.h;
    };
    for (int32_t x : {0, 1}) {
        SCOPED_TRACE(x);
        UIInfoWindow::Show(At(x, 0));
        app.RunSeconds(0.6);
        engine::ui::UISystem::Layout();
        const engine::Rect panel = Window()->panelRectTransform->worldRect();
        const engine::Rect grades = Window()->gradesContainer->worldRect();
        const engine::Rect section = Window()->crossRefSection->worldRect();
        ASSERT_TRUE(Window()->CrossRefShown());
        EXPECT_GE(section.y, grades.y + grades.h) << "the section starts below the chain";
        EXPECT_TRUE(inside(section, panel));
        for (const auto* cell : Window()->GradeCells())
            EXPECT_TRUE(inside(RectTransform::Of(cell->node())->worldRect(), panel)) << cell->grade;
        for (const auto* cell : Window()->CrossRefCells())
            EXPECT_TRUE(inside(RectTransform::Of(cell->node())->worldRect(), section));
        game::UIController::HidePage<UIInfoWindow>();
        app.RunSeconds(0.5);
    }
    // Six tea grades take two rows against the kettle's one: the panel is one row taller, give
    // or take the difference of their lists (three products against one producer, one row each).
    UIInfoWindow::Show(At(0, 0));
    const float kettle = Window()->PanelHeight();
    UIInfoWindow::Show(At(1, 0));
    EXPECT_FLOAT_EQ(Window()->PanelHeight() - kettle, 176 + 40);
}

TEST_F(InfoWindowTest, TheAutomationSectionReportsWhatIsShown) {
    game::RegisterInfoWindowAutomation();
    Build({{0, 0, "kettle", 1}});
    EXPECT_EQ(engine::automation::AutomationState::Snapshot()["infoWindow"], (json{{"open", false}}));
    UIInfoWindow::Show(At(0, 0));
    const json s = engine::automation::AutomationState::Snapshot()["infoWindow"];
    EXPECT_EQ(s["open"], true);
    EXPECT_EQ(s["title"], "kettle 1");
    EXPECT_EQ(s["texts"], (json{"kettle 1", "Lv.1", "Produces"}));
    EXPECT_EQ(s["chain"][0], (json{{"grade", 1}, {"state", "open"}, {"selected", true}, {"arrow", true}}));
    EXPECT_EQ(s["chain"][2]["state"], "mystery");
    ASSERT_EQ(s["produces"].size(), 3u);
    EXPECT_EQ(s["produces"][2]["typeId"], "crate");
    EXPECT_EQ(s["produces"][2]["info"], true);
    EXPECT_EQ(s["produces"][2]["infoButton"], "UI/Info Window/Panel/Cross Reference/Entries/Entry 3/Info Button");
    EXPECT_EQ(s["producedBy"], json::array());
    EXPECT_EQ(s["crossRef"]["count"], 3);
}

}  // namespace
