#pragma once
// The real game scene on a full-size headless screen, over a save controller, the energy module
// and the currency controller started the way the boot does, with a small hand-made catalogue
// swapped in and an empty 5 x 5 board. Everything the spawner and the item actions talk to is the
// real thing: the header counters, the fly-clouds, the floating texts and the recovery popup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/paths.h"
#include "engine/core/random.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/ui/event_system.h"
#include "engine/ui/widgets.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/merge/merge_registration.h"
#include "game/merge/game_data.h"
#include "game/scene/game_scene.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/grid/merge_save.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/merge/ui/ui_selection_panel.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/floating_text_behavior.h"
#include "game/ui/floating_text_controller.h"
#include "game/merge/ui/ui_game.h"
#include "game/economy/ui/ui_header.h"
#include "game/economy/ui/ui_recover_energy.h"
#include "game/ui/ui_controller.h"
#include "game/tutorial/first_start_tutorial.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace spawn_test {

using game::GridPosition;
using game::MergeFieldObject;

constexpr int32_t kSize = 5;
constexpr int32_t kMaxEnergy = 50;

inline game::MergeGradeData Grade(std::string emoji, std::shared_ptr<const game::MergeGradeConfig> config = nullptr) {
    game::MergeGradeData g;
    g.sprite.emoji = std::move(emoji);
    g.config = std::move(config);
    return g;
}

inline game::MergeItemData Item(std::string typeId, game::MergeItemType type, std::vector<game::MergeGradeData> grades) {
    game::MergeItemData item;
    item.typeId = std::move(typeId);
    item.itemType = type;
    item.grades = std::move(grades);
    for (size_t i = 0; i < item.grades.size(); ++i)
        item.grades[i].displayName = "The " + item.typeId + " " + std::to_string(i + 1);
    return item;
}

inline std::shared_ptr<const game::MergeGradeConfig> Price(int32_t sellPrice) {
    auto c = std::make_shared<game::ItemGradeConfig>();
    c->sellPrice = sellPrice;
    return c;
}

using Pool = std::vector<std::pair<float, game::SpawnEntry>>;

inline std::shared_ptr<const game::MergeGradeConfig> SpawnerPool(const Pool& pool) {
    auto c = std::make_shared<game::SpawnerGradeConfig>();
    for (const auto& [w, e] : pool) c->spawnPool.Add(w, e);
    return c;
}

inline std::shared_ptr<const game::MergeGradeConfig> ChestPool(int32_t maxSpawns, const Pool& pool) {
    auto c = std::make_shared<game::ChestGradeConfig>();
    c->maxSpawns = maxSpawns;
    for (const auto& [w, e] : pool) c->spawnPool.Add(w, e);
    return c;
}

// tea: deleted only. cake: sells for 5. mill: a spawner of tea alone (100 %), a second grade
// without a pool and a third whose pool names an item that does not exist. lucky: tea at 15 %,
// cake at 85 %. even: tea at 40 %, cake at 60 %. chest: one free charge of tea. bolt: 5 energy.
// gem: 30 gems. coin: 5 coins. statue: an item that never moves.
inline game::MergeDatabase Catalogue() {
    using T = game::MergeItemType;
    game::MergeDatabase db;
    db.items.push_back(Item("tea", T::Item, {Grade("🍵"), Grade("☕")}));
    db.items.push_back(Item("cake", T::Item, {Grade("🍰", Price(5)), Grade("🎂", Price(20))}));
    db.items.push_back(Item("mill", T::Spawner,
                            {Grade("🌾", SpawnerPool({{1, {"tea", 1}}})), Grade("🏚️"),
                             Grade("🏭", SpawnerPool({{1, {"ghost", 1}}}))}));
    db.items.push_back(Item("lucky", T::Spawner, {Grade("🍀", SpawnerPool({{15, {"tea", 1}}, {85, {"cake", 1}}}))}));
    db.items.push_back(Item("even", T::Spawner, {Grade("⚖️", SpawnerPool({{40, {"tea", 1}}, {60, {"cake", 1}}}))}));
    db.items.push_back(Item("chest", T::Chest, {Grade("🧰", ChestPool(1, {{1, {"tea", 1}}}))}));
    auto energy = std::make_shared<game::EnergyGradeConfig>();
    energy->amount = 5;
    db.items.push_back(Item("bolt", T::EnergyItem, {Grade("⚡", energy)}));
    auto gems = std::make_shared<game::CurrencyGradeConfig>();
    gems->currencyAmount = {game::CurrencyType::Gems, 30};
    db.items.push_back(Item("gem", T::CurrencyItem, {Grade("💎", gems)}));
    auto coins = std::make_shared<game::CurrencyGradeConfig>();
    coins->currencyAmount = {game::CurrencyType::Coins, 5};
    db.items.push_back(Item("coin", T::CurrencyItem, {Grade("🪙", coins)}));
    auto statue = Item("statue", T::Item, {Grade("🗿")});
    statue.viewTemplate = "LockedItem";
    db.items.push_back(statue);
    return db;
}

class SpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::RegisterSaveKeys();
        auto folder = dir.Path();
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        std::ofstream(dir / "energy.json") << R"({"maxEnergy": 50, "regenIntervalSeconds": 120,
            "freeEnergyAmount": 100, "paidEnergyAmount": 100, "paidEnergyCostGems": 100})";
        // The shipped floating-text cases and the rest of the game's configuration.
        oldAssets = engine::Paths::AssetFolder();
        engine::Paths::SetAssetFolder(MERGESHIRE_SOURCE_ASSETS);
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner);
        auto* host = owner->AddComponent<Host>();
        saveModule = std::make_unique<game::SaveInitModule>();
        saveModule->autoSaveDelay = 0;
        host->StartRoutine(saveModule->InitAsync(owner));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        energyModule = std::make_unique<game::EnergyInitModule>();
        energyModule->dataFile = (dir / "energy.json").string();
        host->StartRoutine(energyModule->InitAsync(owner));
        ASSERT_TRUE(game::EnergyController::IsInitialized());
        ASSERT_EQ(game::EnergyController::Current(), kMaxEnergy);

        game::Currency coins;
        coins.currencyType = game::CurrencyType::Coins;
        coins.defaultAmount = 100;
        coins.floatingCloud.addToCloud = coinsFly;
        game::Currency gems;
        gems.currencyType = game::CurrencyType::Gems;
        gems.icon = "💎";
        currencyDatabase.currencies = {coins, gems};
        currencies = std::make_unique<game::CurrencyController>(currencyDatabase);

        // An empty board of our size, read by the merge controller when the scene starts.
        gameData.levelDatabase.mergeLevelData =
            game::MergeLevelData(kSize, kSize, std::vector<game::CellConfig>(kSize * kSize));
        gameData.Init();

        auto& sm = engine::SceneManager::Instance();
        sm.ClearRegistrations();
        // These play the game past its first-start tutorial.
        game::FirstStartTutorial::leaveOut = true;
        sm.Register("Game", game::BuildGameScene);
        sm.LoadScene(0);
        app.RunFrames(3);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();

        merge = game::MergeController::Instance;
        spawner = game::SpawnerController::Instance;
        ASSERT_NE(merge, nullptr);
        ASSERT_NE(spawner, nullptr);
        grid = merge->grid;
        ASSERT_EQ(grid->Width, kSize);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) ASSERT_EQ(At(x, y), nullptr);
        // The board is empty, so nothing points into the shipped catalogue any more.
        merge->database = Catalogue();
        merge->database.Init();
        panel = game::UIController::GetPage<game::UIGame>()->selectionPanel;
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(game::CurrencyCloud::instance, nullptr);
        ASSERT_NE(game::FloatingTextController::instance, nullptr);
        engine::Random::Seed(20260101);
        // Let the welcome notice and the page transitions settle.
        app.RunSeconds(1);
        log.Clear();
    }

    void TearDown() override {
        game::ResetMergeForTests();
        engine::SceneManager::Instance().UnloadAll();
        app.RunFrames(1);
        currencies.reset();
        if (game::GameData::Data == &gameData) game::GameData::Data = nullptr;
        if (game::SaveController::instance) game::SaveController::Save(true, false);
        if (energyModule) energyModule->Unload();
        if (saveModule) saveModule->Unload();
        app.RunFrames(1);
        game::ResetSaveForTests();
        engine::SceneManager::Instance().ClearRegistrations();
        engine::Audio::Instance().Shutdown();
        engine::Paths::SetAssetFolder(oldAssets);
    }

    MergeFieldObject* At(int32_t x, int32_t y) { return grid->GetCell(x, y)->Occupant; }
    MergeFieldObject* At(GridPosition p) { return At(p.x, p.y); }
    MergeFieldObject* Place(const std::string& typeId, int32_t grade, GridPosition p, bool halfLocked = false) {
        return grid->SpawnObject(merge->database.GetItem(typeId), grade, p.x, p.y, true, halfLocked);
    }
    template <class T = game::SpawnerObject>
    T* PlaceSpawner(const std::string& typeId, int32_t grade, GridPosition p) {
        auto* s = dynamic_cast<T*>(Place(typeId, grade, p));
        EXPECT_NE(s, nullptr) << typeId;
        return s;
    }
    // Every free cell but the ones listed gets a tea.
    void FillExcept(std::vector<GridPosition> keep = {}) {
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                if (At(x, y) || std::find(keep.begin(), keep.end(), GridPosition{x, y}) != keep.end()) continue;
                Place("tea", 1, {x, y});
            }
    }
    // "tea 1" per occupied cell, rows from the bottom; for comparing whole boards.
    std::vector<std::string> Board() {
        std::vector<std::string> cells;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                const MergeFieldObject* o = At(x, y);
                cells.push_back(o ? o->TypeId + " " + std::to_string(o->Grade) : "");
            }
        return cells;
    }
    // What the saved board holds at a cell ("tea 1", or "" for nothing).
    std::string Saved(GridPosition p) {
        auto save = game::SaveController::GetSaveObject<game::MergeSave>(game::MergeSave::KEY);
        if (!save) return "<no save>";
        for (const auto& c : save->Cells)
            if (c.X == p.x && c.Y == p.y) return c.TypeId ? *c.TypeId + " " + std::to_string(c.Grade) : "";
        return "";
    }
    int Objects() {
        int n = 0;
        for (const auto& c : Board()) n += !c.empty();
        return n;
    }

    // Shown floating texts of one case that read `text`.
    int ShownTexts(const std::string& caseName, const std::string& text) {
        int n = 0;
        for (const auto& fc : game::FloatingTextController::instance->floatingTextCases) {
            if (fc.name != caseName) continue;
            for (game::FloatingTextBehavior* b : fc.Instances())
                n += b->node() && b->node()->activeInHierarchy() && b->CurrentText() == text;
        }
        return n;
    }
    // Where the newest shown instance of a case stands (canvas units), if one is shown.
    std::optional<engine::Vec2> TextPosition(const std::string& caseName) {
        std::optional<engine::Vec2> at;
        for (const auto& fc : game::FloatingTextController::instance->floatingTextCases) {
            if (fc.name != caseName) continue;
            for (game::FloatingTextBehavior* b : fc.Instances())
                if (b->node() && b->node()->activeInHierarchy()) at = b->CanvasPosition();
        }
        return at;
    }
    static bool RecoverPopupShown() {
        return game::UIController::HasPage<game::UIRecoverEnergy>() &&
               game::UIController::IsDisplayed<game::UIRecoverEnergy>();
    }
    // A button of the selection panel, pressed the way its click handler runs.
    engine::ui::Button* PanelButton(const std::string& path) {
        engine::Node* n = panel->node()->Find(path);
        EXPECT_NE(n, nullptr) << path;
        return n ? n->GetComponent<engine::ui::Button>() : nullptr;
    }
    static int Coins() { return game::CurrencyController::Get(game::CurrencyType::Coins); }
    static int Gems() { return game::CurrencyController::Get(game::CurrencyType::Gems); }
    static int Energy() { return game::EnergyController::Current(); }
    static game::UIHeader* Header() { return game::UIController::GetPage<game::UIHeader>(); }
    bool SaveRequested() { return game::SaveController::instance->manager->defaultFile->IsDirty(); }

    // A finger tap on a cell, through the event system.
    void Tap(GridPosition p) {
        engine::ui::UISystem::Layout();
        auto* node = grid->GetBackground(p)->node();
        const engine::Vec2 at =
            engine::ui::RectTransform::Of(node)->worldRect().Center() * engine::ui::UISystem::ScaleOf(node);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, at, {}, {}});
        app.RunFrames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, at, {}, {}});
        app.RunFrames(1);
    }
    static engine::Vec2 ScreenCenter(const MergeFieldObject* o) {
        engine::ui::UISystem::Layout();
        return engine::ui::RectTransform::Of(o->node())->worldRect().Center();
    }

    struct Host : engine::Component {};
    bool coinsFly = true;  // whether coins get a fly-cloud to their header counter
    std::filesystem::path oldAssets;
    test_support::LogCapture log;
    test_support::TempDir dir{"spawn"};
    test_support::HeadlessApp app{{.width = 1080, .height = 1920}};
    engine::Node* owner = nullptr;
    std::unique_ptr<game::SaveInitModule> saveModule;
    std::unique_ptr<game::EnergyInitModule> energyModule;
    game::CurrencyDatabase currencyDatabase;
    std::unique_ptr<game::CurrencyController> currencies;
    game::GameData gameData;
    game::MergeController* merge = nullptr;
    game::SpawnerController* spawner = nullptr;
    game::MergeGrid* grid = nullptr;
    game::UISelectionPanel* panel = nullptr;
};

}  // namespace spawn_test
