/*
 * Plays the merge game headless with a greedy player on a clock it moves by hand, and records what
 * each zone and level cost in actions, time, coins and energy. A run boots the application and the
 * listed modules, builds the board, then loops: scan the board into scan_, take the first action
 * that works, move the clock, check for a dead end. Coins and energy are counted by callbacks from
 * the game's own controllers, while the steps count actions, waits, orders and upgrades. The game
 * keeps process-wide state, so runs go one after another, and the session's destructor resets that
 * state before the next one.
 */
#include "tools/economy_sim/economy_sim.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/paths.h"
#include "engine/core/random.h"
#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "engine/platform/application.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "game/core/content_errors.h"
#include "game/core/init_module.h"
#include "game/economy/currency.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/economy/experience_controller.h"
#include "game/merge/data/action_button_type.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/scene/game_registration.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/spawner_claim.h"
#include "game/tasks/task_controller.h"
#include "game/town/building_controller.h"
#include "game/town/zone_controller.h"
#include "game/town/character_controller.h"
#include "game/tutorial/first_start_tutorial_config.h"
#include "game/tutorial/tutorial_base_save.h"

namespace tools {

// Adds counter by counter, so a counter left out here would be missing from sums built this way.
void PhaseStats::Add(const PhaseStats& o) {
    actions += o.actions;
    playSeconds += o.playSeconds;
    waitSeconds += o.waitSeconds;
    coinsEarned += o.coinsEarned;
    coinsSpent += o.coinsSpent;
    energySpent += o.energySpent;
    stuck += o.stuck;
    ordersGiven += o.ordersGiven;
    upgradesBought += o.upgradesBought;
}

namespace {

using game::GridPosition;
using game::MergeFieldObject;

// The modules the board, the orders and the town need, as the packaged module list configures
// them. The rest (the host's SDK, audio, screen, network, the popup queue) only show or connect
// things; without the popup queue a progression step plays in the frame of its purchase.
const std::set<std::string> kModules = {"Save Controller", "Currencies", "Energy", "Game Settings", "Experience",
                                        "Characters",      "Dialog",     "Zone",   "Building"};

// One scripted order, copied out of the tutorial config so that NextTutorialOrder can open it
// later, when the one before it has been given.
struct TutorialOrder {
    std::string id;
    std::string character;
    std::vector<game::OrderItem> items;
    int32_t coins = 0;
};

// Whole frames (routines, updates, objects freed at the end of a frame) every few actions and
// after a wait for energy; a product's flight is landed by the tween clock alone (see Land).
constexpr int kActionsPerFrame = 16;
// Free cells below which the player sells what no order can use before producing more.
constexpr int kRoomWanted = 4;
// Steps in a row without an action (waits, landings) after which the run is given up.
constexpr int kIdleSteps = 200;
// Items sold in a row when the board is stuck.
constexpr int kRoomMadeWhenStuck = 4;

// What stands on one visible cell, looked at once per step of the player.
struct Piece {
    // Item is also the fallback: an object that matches none of the tests in Look keeps this kind.
    enum class Kind { Item, Energy, Currency, Spawner };
    // Points at an object on the board and does not own it. An action can merge or sell the
    // object, so a piece is used within its step and not kept for the next one.
    MergeFieldObject* object = nullptr;
    GridPosition cell;
    Kind kind = Kind::Item;
    game::SpawnerObject* spawner = nullptr;  // spawners and chests
};

// The board as Look last saw it. The steps decide from this and not from the grid, so after an
// action it is out of date until the next Look.
struct Scan {
    // In row order from the top of the grid's indices. Fog, locked cells and products in flight
    // are left out; grey items are in, because MergePair can free them.
    std::vector<Piece> pieces;
    int free = 0;    // cells a product can land on
    int hidden = 0;  // products still flying to their cells
};

// Grade 3 of "wood" becomes "wood 3". Sell splits the key at its first space, so a type id must
// not contain one.
std::string Key(const std::string& typeId, int32_t grade) { return typeId + " " + std::to_string(grade); }

// One run of one seed, from boot to teardown. It keeps references to the options and the result,
// so both must outlive it. Play may be called only after Start has returned true.
class Session {
public:
    Session(const SimOptions& options, SimResult& result) : options_(options), result_(result) {}
    // Runs after a failed Start as well, which is why TearDown checks for null before it touches
    // the board and the owner node.
    ~Session() { TearDown(); }

    bool Start();
    void Play();

private:
    // Has no behaviour of its own; it is there because a module's start-up routine needs a
    // component to run on.
    struct Host : engine::Component {};

    // Setting up and tearing down.
    bool StartModules();
    void BuildBoard();
    void TearDown();

    // One step of the greedy player; each returns whether it did something.
    bool PayLevelRewards();
    bool ClaimSpawner();
    bool GiveOrder();
    bool BuyUpgrade();
    bool EnterNextZone();
    bool Collect();
    bool MergePair();
    bool Spawn();
    // With surplusOnly, only what no open order can grow into.
    bool Sell(bool surplusOnly = false);
    bool WaitForEnergy();
    void NextTutorialOrder();

    // Book-keeping.
    void Act();
    void Frame();
    void Land();
    void Look();
    std::multiset<std::string> OpenNeeds() const;
    PhaseStats& ZoneStats();
    PhaseStats& LevelStats();
    // Calls f three times, once each for the current zone, the current level and the total, so f
    // must do nothing but add to the stats it is handed. Earning 30 coins adds 30 to all three, so
    // zone figures and level figures are two views of the same run and must not be summed
    // together.
    template <class F>
    void Both(F&& f) {
        f(ZoneStats());
        f(LevelStats());
        f(result_.total);
    }
    // Read from the counted totals and not from the application's clock, so the time of whole
    // frames is not part of it.
    double Now() const { return result_.total.Seconds(); }
    std::string Where() const;
    void DeadEnd(const std::string& why);
    std::string MissingForOrders() const;
    void CheckOpenOrders();

    const SimOptions& options_;
    SimResult& result_;
    std::string folder_;
    std::unique_ptr<engine::Application> app_;
    engine::Node* owner_ = nullptr;
    // In start order, which is the list's order; TearDown unloads them backwards.
    std::vector<std::unique_ptr<game::InitModule>> modules_;
    // This pointer and the three below refer to components that belong to their nodes. The merge,
    // task and spawner controllers share one node, so destroying it takes all three.
    game::MergeGrid* grid_ = nullptr;
    game::MergeController* merge_ = nullptr;
    game::TaskController* tasks_ = nullptr;
    game::SpawnerController* spawner_ = nullptr;
    Scan scan_;
    // Their callbacks capture this, so they have to be cancelled before the session goes away.
    engine::Subscription coins_, energy_, levelUp_;
    // The level at the last energy callback; the drop from it to the new level is what was spent.
    int32_t lastEnergy_ = 0;
    std::vector<TutorialOrder> tutorial_;  // the first-start tutorial's orders, given one after another
    // Index of the order to open next, so the tutorial order now open is at tutorialNext_ - 1.
    size_t tutorialNext_ = 0;
    bool tutorialDone_ = false;
    std::map<std::string, int64_t> openSince_;  // order id: the action count when it was first seen
    // Actions since the last whole frame.
    int sinceFrame_ = 0;
    int idle_ = 0;  // steps in a row without an action: waits and landings
    // Action count when an order was last given, an upgrade bought or a zone entered. Play gives
    // up when it falls too far behind.
    int64_t lastProgress_ = 0;
    // Set on finishing the last zone and on a dead end; it ends the loop in Play.
    bool over_ = false;
};

// The order matters: the paths, the seed and the cleared error list must be in place before the
// modules start, and the modules must run before the board is built on them. On failure the reason
// is left in result_.error.
bool Session::Start() {
    // The game's log is the player's, not the designer's; ECONOMY_SIM_LOG=1 shows it.
    const char* log = getenv("ECONOMY_SIM_LOG");
    engine::PlatformLog::SetQuiet(!log || std::string(log) != "1");
    engine::ShutdownRuntime();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/economy-sim-XXXXXX";
    if (!mkdtemp(pattern)) {
        result_.error = "no temporary folder for the save";
        return false;
    }
    folder_ = pattern;
    engine::AppConfig config;
    config.headless = true;
    config.width = 108;
    config.height = 192;
    config.fixedStep = 1.0 / 60.0;
    // A fixed starting moment, so that rules depending on the time see the same time in each run
    // instead of the host's.
    config.clockStartUnixSeconds = 1'767'225'600;
    app_ = std::make_unique<engine::Application>(config);
    std::string error;
    if (!app_->Init(&error)) {
        result_.error = "the headless application did not start: " + error;
        return false;
    }
    engine::Paths::SetAssetFolder(options_.assets);
    engine::Paths::SetDataFolder(folder_);
    // Seeded before the modules start, so what they and the board draw from this generator follows
    // from the seed.
    engine::Random::Seed(options_.seed);
    // Module types are registered once per process, while a process may run many sessions.
    static bool registered = false;
    if (!registered) game::RegisterGame();
    registered = true;
    // StartModules fails on any recorded content error, so one left by an earlier session would
    // stop this one.
    game::ContentErrors::Reset();
    auto& scenes = engine::SceneManager::Instance();
    // The number of scenes already registered makes the name distinct: with 3 of them it is
    // EconomySim3. The scene itself is built empty; BuildBoard adds the nodes.
    scenes.LoadScene(scenes.Register("EconomySim" + std::to_string(scenes.SceneCountInBuildSettings()),
                                     [](engine::SceneBuilder&) {}));
    app_->RunFrame();
    if (!StartModules()) return false;
    BuildBoard();
    return result_.error.empty();
}

// Starts the listed modules that are in kModules, in the order of the file, each one to its end
// before the next begins, so a later module can rely on an earlier one.
bool Session::StartModules() {
    const auto listFile = options_.assets / "config" / "init_settings.json";
    nlohmann::json list;
    try {
        std::ifstream in(listFile);
        // A file that does not open does not throw, so it is tested by hand; malformed JSON does
        // throw and is caught below.
        if (!in) {
            result_.error = listFile.string() + " does not open";
            return false;
        }
        list = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        result_.error = listFile.string() + ": " + e.what();
        return false;
    }
    // The factory is process-wide, so it captures its own copy of the path and not this session.
    auto folder = folder_;
    game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
    owner_ = engine::Node::Create("[Initializer]");
    engine::Node::DontDestroyOnLoad(owner_);
    auto* host = owner_->AddComponent<Host>();
    if (!list.contains("modules") || !list["modules"].is_array()) {
        result_.error = listFile.string() + ": no module list";
        return false;
    }
    for (const auto& entry : list["modules"]) {
        const std::string type = entry.value("type", "");
        // An entry without a type reads as an empty string and is passed over here like any module
        // the simulation does not need.
        if (!kModules.count(type)) continue;
        const auto* kind = game::InitModuleCatalog::Find(type);
        // A type that is not registered and an entry that its type cannot read both end as a null
        // module and share one error.
        auto module = kind ? kind->make(entry) : nullptr;
        if (!module) {
            result_.error = listFile.string() + ": the module '" + type + "' does not read";
            return false;
        }
        // Written once, at the end, instead of every few seconds of play.
        if (auto* save = dynamic_cast<game::SaveInitModule*>(module.get())) save->autoSaveDelay = 0;
        auto running = host->StartRoutine(module->InitAsync(owner_));
        // At the fixed step of 1/60 second, 600 frames give a module 10 seconds of game time to
        // start. One still running after that counts as failed.
        for (int i = 0; i < 600 && running.IsRunning(); ++i) app_->RunFrame();
        if (running.IsRunning() || running.Failed()) {
            result_.error =
                "the module '" + type + "' did not start" + (running.Failed() ? ": " + running.Error() : "");
            return false;
        }
        modules_.push_back(std::move(module));
    }
    if (game::ContentErrors::Any()) {
        result_.error = game::ContentErrors::Summary();
        return false;
    }
    // A needed module that is absent from the list raises no error in the loop above, so the
    // result is checked here. BuildBoard relies on the check when it uses the current zone without
    // a null test.
    if (!game::CurrencyController::IsInitialized() || !game::EnergyController::IsInitialized() ||
        !game::ExperienceController::IsInitialized() || !game::ZoneController::IsInitialized() ||
        !game::BuildingController::IsInitialized() || !game::ZoneController::CurrentZone()) {
        result_.error = "the economy, the zones or the buildings did not start";
        return false;
    }
    return true;
}

// Builds the board by hand in place of the game's scene. The callbacks are connected before the
// controllers start, so what those change is counted, while balances set as the modules started
// are not.
void Session::BuildBoard() {
    // The tutorial counts as finished: the game never starts it for this save.
    auto tutorial = game::SaveController::GetSaveObject<game::TutorialBaseSave>(
        std::string(game::TutorialBaseSave::KEY_PREFIX) + "FirstStartTutorial");
    // Set even when the tutorial's orders are to be played: NextTutorialOrder hands those out
    // itself, without the tutorial.
    if (tutorial) tutorial->isFinished = true;
    game::SaveController::MarkAsSaveIsRequired();

    engine::Node* canvas = engine::ui::CreateCanvas("Canvas", 0);
    engine::Node* container = engine::ui::CreatePanel("Board", canvas, engine::Color{1, 1, 1, 1});
    engine::ui::RectTransform::Of(container)->Anchor({0.5f, 0.5f}, {0, 0}, {1010, 1290});
    grid_ = game::MergeGrid::Create(container, canvas);
    engine::Node* root = engine::Node::Create("GameController");
    merge_ = root->AddComponent<game::MergeController>();
    merge_->grid = grid_;
    tasks_ = root->AddComponent<game::TaskController>();
    spawner_ = root->AddComponent<game::SpawnerController>();
    spawner_->grid = grid_;
    // Borrowed from the merge controller, which lives on the same node and so goes away together
    // with the spawner controller.
    spawner_->database = &merge_->database;

    result_.zoneEnteredAt.push_back({game::ZoneController::CurrentZone()->zoneId, 0});
    result_.levelReachedAt[game::ExperienceController::CurrentLevel()] = 0;
    lastEnergy_ = game::EnergyController::Current();
    coins_ = game::CurrencyController::SubscribeGlobalCallback([this](game::Currency* c, int32_t delta) {
        if (!c || c->Type() != game::CurrencyType::Coins || delta == 0) return;
        // The sign picks the counter and the amount is stored positive: a delta of -40 adds 40 to
        // coinsSpent.
        Both([delta](PhaseStats& s) { (delta > 0 ? s.coinsEarned : s.coinsSpent) += delta > 0 ? delta : -delta; });
    });
    energy_ = game::EnergyController::OnEnergyChanged.Subscribe([this](int32_t current, int32_t) {
        // Only a fall counts as spending: 50 to 47 adds 3. A rise, from waiting or from a
        // collected item, just moves the reference level.
        if (current < lastEnergy_) Both([d = lastEnergy_ - current](PhaseStats& s) { s.energySpent += d; });
        lastEnergy_ = current;
    });
    levelUp_ = game::ExperienceController::OnLevelUp.Subscribe([this](int32_t level, const game::RewardBundle*) {
        // emplace keeps an entry that is already there, so a level holds the time it was first
        // reached.
        result_.levelReachedAt.emplace(level, Now());
    });

    // In the order the game controller starts them: the board's rules, the orders (bound by the
    // board's first change), the spawners, then the board itself.
    merge_->Init();
    // Must come before the task controller starts, or the regular orders could open beside the
    // tutorial's. NextTutorialOrder lifts the lock after the last of them.
    if (options_.playTutorialOrders) game::TaskController::SetProgressionLocked(true);
    tasks_->Init();
    spawner_->Init();
    merge_->InitGrid();
    // Whether the database and the grid loaded can be told only after InitGrid, so the failures
    // are reported here and Start turns them into its return value.
    if (merge_->database.Items().empty()) {
        result_.error = (options_.assets / "content" / "merge_database.json").string() + " did not load";
        return;
    }
    if (grid_->Width == 0) {
        result_.error = "the board did not build";
        return;
    }
    if (options_.playTutorialOrders) {
        game::FirstStartTutorialConfig config;
        std::string error;
        const auto file = options_.assets / "content" / game::FirstStartTutorialConfig::FILE_NAME;
        if (!game::FirstStartTutorialConfig::Load(file, config, error)) {
            result_.error = file.string() + ": " + error;
            return;
        }
        // The three orders share one character and differ in id, items and coins.
        tutorial_ = {{config.taskId, config.taskCharacter, config.taskItems, config.taskCoinsReward},
                     {config.secondTaskId, config.taskCharacter, config.secondTaskItems, config.secondTaskCoinsReward},
                     {config.thirdTaskId, config.taskCharacter, config.thirdTaskItems, config.thirdTaskCoinsReward}};
        NextTutorialOrder();
    } else {
        tutorialDone_ = true;
        // Without tutorial orders the progression was not locked, so the zone's opening steps can
        // play at once.
        game::BuildingController::ReplayUnpaidSteps();
        game::BuildingController::TriggerInitialProgression(game::ZoneController::CurrentZone());
    }
}

// Called once to open the first order and again each time a tutorial order is given. With three
// orders the fourth call finds none left and hands over to the regular progression.
void Session::NextTutorialOrder() {
    if (tutorialNext_ < tutorial_.size()) {
        const TutorialOrder& order = tutorial_[tutorialNext_++];
        std::vector<game::OrderItemState> items;
        for (const auto& item : order.items) items.push_back({item.typeId, item.grade, false, nullptr});
        game::TaskController::AddClientOrder(order.id, game::CharacterController::GetCharacter(order.character),
                                             std::move(items), order.coins);
        return;
    }
    // The tutorial is over: the order progression opens and the zone's entry step plays, as the
    // game does once the tutorial finishes.
    tutorialDone_ = true;
    game::TaskController::SetProgressionLocked(false);
    game::BuildingController::ReplayUnpaidSteps();
    game::BuildingController::TriggerInitialProgression(game::ZoneController::CurrentZone());
}

// Undoes Start in reverse: callbacks, board, modules, then the runtime. Without an application
// nothing was started, so there is nothing to undo.
void Session::TearDown() {
    if (!app_) return;
    // First of all, because saving, destroying and unloading may still change coins or energy, and
    // that must not reach the result.
    game::CurrencyController::UnsubscribeGlobalCallback(coins_);
    game::EnergyController::OnEnergyChanged.Unsubscribe(energy_);
    game::ExperienceController::OnLevelUp.Unsubscribe(levelUp_);
    if (game::SaveController::instance) game::SaveController::Save(true, false);
    if (merge_) engine::Node::Destroy(merge_->node());
    if (grid_) engine::Node::Destroy(grid_->node());
    merge_ = nullptr;
    grid_ = nullptr;
    // Destroyed nodes are freed at the end of a frame, so this frame removes the board while the
    // modules it uses are still loaded.
    app_->RunFrame();
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) (*it)->Unload();
    modules_.clear();
    if (owner_) engine::Node::Destroy(owner_);
    app_->RunFrame();
    // Every subsystem's process-wide state back to a fresh start, so the next seed plays a new game.
    game::ResetGameForTests();
    // Drops the factory that points at this run's folder, which is about to be deleted.
    game::SaveController::wrapperFactory = nullptr;
    engine::ShutdownRuntime();
    app_.reset();
    std::error_code ignored;
    // A failed delete is ignored: the run's figures are already complete and leftover files do not
    // change them.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// ---------------------------------------------------------------- book-keeping

PhaseStats& Session::ZoneStats() {
    // Zones are kept in the order of the first visit, with a new entry added the first time one is
    // asked for. Adding an entry may move the others, so callers use the reference at once, as
    // Both does.
    const game::ZoneData* zone = game::ZoneController::CurrentZone();
    const std::string id = zone ? zone->zoneId : std::string();
    for (auto& [zoneId, stats] : result_.zones)
        if (zoneId == id) return stats;
    result_.zones.push_back({id, {}});
    return result_.zones.back().second;
}

// The first access to a level creates its entry.
PhaseStats& Session::LevelStats() { return result_.levels[game::ExperienceController::CurrentLevel()]; }

std::string Session::Where() const {
    const game::ZoneData* zone = game::ZoneController::CurrentZone();
    return "zone " + (zone ? zone->zoneId : std::string("?")) + ", level " +
           std::to_string(game::ExperienceController::CurrentLevel()) + ", after " +
           std::to_string(result_.total.actions) + " actions";
}

// Ends the run. The first reason is kept; a later call changes nothing but over_, which is already
// set.
void Session::DeadEnd(const std::string& why) {
    // What stood on the board, grey items marked with ~, fog counted.
    std::map<std::string, int> counts;
    // An occupant without item data is fog. A board might read "12 fog, wood:1 x3, ~wood:2": the
    // map sorts by name, and ~ comes after letters and digits, so grey items stand last.
    int fog = 0;
    for (int32_t y = 0; y < grid_->Height; ++y)
        for (int32_t x = 0; x < grid_->Width; ++x) {
            const MergeFieldObject* o = grid_->GetCell(x, y)->Occupant;
            if (!o) continue;
            if (!o->ItemData) ++fog;
            else ++counts[(o->IsHalfLocked ? "~" : "") + o->TypeId + ":" + std::to_string(o->Grade)];
        }
    std::string board = std::to_string(fog) + " fog";
    for (const auto& [item, n] : counts) board += ", " + item + (n > 1 ? " x" + std::to_string(n) : "");
    if (result_.deadEnd.empty()) result_.deadEnd = why + " (" + Where() + "; board: " + board + ")";
    over_ = true;
}

// Charges one action to the stats and the clock. It runs after the action, so an action that
// changed the zone or the level is charged to the new one.
void Session::Act() {
    idle_ = 0;
    const double seconds = options_.secondsPerAction;
    Both([seconds](PhaseStats& s) {
        ++s.actions;
        s.playSeconds += seconds;
    });
    app_->manualClock()->Advance(seconds);
    // Grants the energy due for the time just skipped, since no frame has run to do it.
    game::EnergyController::RecoverOffline();
    if (++sinceFrame_ >= kActionsPerFrame) Frame();
}

// The flights of products and spawners are tweens: moving the tween clock on by the length of a
// flight lands them without the layout of a whole frame, which is most of a frame's cost.
void Session::Land() {
    // Up to three passes, 1.05 seconds of tween time in all, each followed by a new scan that
    // stops the loop once nothing is hidden. What is still flying then gets a whole frame, and
    // Play scans again on its next step.
    constexpr float kFlight = 0.35f;
    ++result_.landings;
    for (int i = 0; i < 3 && scan_.hidden > 0; ++i) {
        engine::tween::TweenManager::Instance().Update(kFlight, kFlight);
        Look();
    }
    if (scan_.hidden > 0) Frame();
}

void Session::Frame() {
    // Frames run for a wait or a landing restart the count too, so the next regular one comes 16
    // actions after the last frame of any cause.
    sinceFrame_ = 0;
    ++result_.frames;
    app_->RunFrame();
}

// Rebuilds the scan from the grid, reusing the vector's storage.
void Session::Look() {
    scan_.pieces.clear();
    scan_.free = scan_.hidden = 0;
    for (int32_t y = 0; y < grid_->Height; ++y)
        for (int32_t x = 0; x < grid_->Width; ++x) {
            game::MergeCell* cell = grid_->GetCell(x, y);
            if (cell->IsFree()) ++scan_.free;
            MergeFieldObject* o = cell->Occupant;
            // Fog hides an item of no kind yet.
            if (!o || !o->ItemData) continue;
            // A product in flight is counted but not listed, so no step can merge or sell it
            // before it lands.
            if (!o->IsVisualVisible()) {
                ++scan_.hidden;
                continue;
            }
            Piece piece{o, {x, y}};
            // Tested first, so a spawner is listed as one whatever its item type says.
            if (auto* spawner = dynamic_cast<game::SpawnerObject*>(o)) {
                piece.kind = Piece::Kind::Spawner;
                piece.spawner = spawner;
            } else if (o->ItemData->itemType == game::MergeItemType::EnergyItem && dynamic_cast<game::EnergyItem*>(o)) {
                piece.kind = Piece::Kind::Energy;
            } else if (o->ItemData->itemType == game::MergeItemType::CurrencyItem &&
                       dynamic_cast<game::CurrencyItem*>(o)) {
                piece.kind = Piece::Kind::Currency;
            } else if (dynamic_cast<game::LockedCell*>(o) || dynamic_cast<game::LockedItem*>(o)) {
                // Locked objects cannot be played, so they do not become pieces. Grey items are a
                // separate state, IsHalfLocked, and stay in the list.
                continue;
            }
            scan_.pieces.push_back(piece);
        }
}

// A multiset, because two orders asking for the same item must hold two pieces back. Items already
// marked collected are included, so the pieces that complete an order are not merged or sold
// before it is given.
std::multiset<std::string> Session::OpenNeeds() const {
    std::multiset<std::string> needs;
    for (const auto& task : tasks_->ActiveTasks())
        if (const auto* order = dynamic_cast<const game::ClientOrderTask*>(task.get()))
            for (const auto& item : order->Items()) needs.insert(Key(item.typeId, item.grade));
    return needs;
}

// What the open orders ask for that is neither on the board nor made by anything on it.
std::string Session::MissingForOrders() const {
    std::set<std::string> made;
    std::set<std::string> onBoard;
    for (int32_t y = 0; y < grid_->Height; ++y)
        for (int32_t x = 0; x < grid_->Width; ++x) {
            const MergeFieldObject* o = grid_->GetCell(x, y)->Occupant;
            if (!o || dynamic_cast<const game::LockedCell*>(o)) continue;
            onBoard.insert(o->TypeId);
            // A grey spawner cannot be used yet, so its type counts as on the board but its pool
            // does not count as made.
            if (const auto* spawner = dynamic_cast<const game::SpawnerObject*>(o); spawner && !o->IsHalfLocked)
                if (const auto* pool = spawner->SpawnPool())
                    for (const auto& entry : pool->Entries()) made.insert(entry.item.typeId);
        }
    std::string out;
    for (const auto& task : tasks_->ActiveTasks()) {
        const auto* order = dynamic_cast<const game::ClientOrderTask*>(task.get());
        if (!order) continue;
        for (const auto& item : order->Items()) {
            if (item.collected) continue;
            // Each uncollected item is listed, even when something on the board makes it; the note
            // in brackets is added when nothing does.
            out += (out.empty() ? "" : ", ") + order->TaskId() + " asks for " + Key(item.typeId, item.grade);
            if (!made.count(item.typeId))
                out += onBoard.count(item.typeId) ? " (nothing on the board makes " + item.typeId + ")"
                                                  : " (no " + item.typeId + " and nothing that makes it)";
        }
    }
    return out.empty() ? "no open order" : out;
}

// An order nobody can give holds up every order queued behind it, however many coins the
// player makes by selling.
void Session::CheckOpenOrders() {
    // Ages each order from the action at which it was first seen. With a window of 500, an order
    // first seen at action 100 ends the run at action 601, even if other orders were given
    // meanwhile, which the progress check in Play would let pass.
    const int64_t now = result_.total.actions;
    for (const auto& task : tasks_->ActiveTasks()) {
        if (!dynamic_cast<const game::ClientOrderTask*>(task.get())) continue;
        const auto [at, added] = openSince_.emplace(task->TaskId(), now);
        if (!added && now - at->second > options_.progressWindow) {
            DeadEnd("the order " + task->TaskId() + " has stayed open for " + std::to_string(options_.progressWindow) +
                    " actions; open: " + MissingForOrders());
            return;
        }
    }
}

// ---------------------------------------------------------------- the greedy player

bool Session::PayLevelRewards() {
    // The level-up popup closes: what it owed is paid.
    bool paid = false;
    for (int32_t level : game::ExperienceController::PendingRewardLevels())
        paid |= game::ExperienceController::PayLevelReward(level);
    return paid;
}

bool Session::ClaimSpawner() {
    auto& queue = tasks_->SpawnerQueue();
    if (!queue.HasPending()) return false;
    const game::ClaimResult claim = game::ClaimTopSpawner(queue, grid_, merge_->database);
    if (claim.Placed() && claim.spawned) claim.spawned->SetVisualVisible(true);  // its card's flight lands
    // Dropped counts as done as well as Placed. Any other outcome returns false, so Play tries its
    // next kind of action and does not count this one.
    return claim.status == game::ClaimResult::Status::Placed || claim.status == game::ClaimResult::Status::Dropped;
}

bool Session::GiveOrder() {
    const auto active = tasks_->ActiveTasks();
    for (const auto& task : active) {
        auto* order = dynamic_cast<game::ClientOrderTask*>(task.get());
        if (!order || !order->IsComplete() || order->IsBeingGiven()) continue;
        // Worked out before Give, so that nothing reads the order once it has been handed over.
        const bool tutorial = !tutorialDone_ && tutorialNext_ > 0 && order->TaskId() == tutorial_[tutorialNext_ - 1].id;
        if (!tasks_->Give(*order)) continue;
        Both([](PhaseStats& s) { ++s.ordersGiven; });
        lastProgress_ = result_.total.actions;
        if (tutorial) NextTutorialOrder();
        return true;
    }
    return false;
}

bool Session::BuyUpgrade() {
    // The tutorial keeps the player on the board until its orders are given.
    if (!tutorialDone_) return false;
    const game::ZoneData* zone = game::ZoneController::CurrentZone();
    if (!zone || !zone->zoneTemplate) return false;
    const game::BuildingData* cheapest = nullptr;
    int32_t cost = 0;
    for (const auto& building : zone->zoneTemplate->buildings) {
        if (!game::BuildingController::CanUpgrade(*zone, building)) continue;
        const auto step = static_cast<size_t>(game::BuildingController::GetBuildingStep(*zone, building));
        const int32_t c = building.upgrades[step].cost;
        // Strictly cheaper, so on a tie the earlier building in the zone's list wins: costs 30,
        // 20, 20 pick the second.
        if (!cheapest || c < cost) {
            cheapest = &building;
            cost = c;
        }
    }
    if (!cheapest) return false;
    game::BuildingController::Upgrade(*zone, *cheapest);
    // Counts the purchase alone; the coins it takes arrive through the currency callback.
    Both([](PhaseStats& s) { ++s.upgradesBought; });
    lastProgress_ = result_.total.actions;
    return true;
}

// Returns true when the zone is complete, whether the player moves on, has finished the last zone
// or is stopped by the level limit; the last two set over_. Play then starts its loop again
// without charging an action.
bool Session::EnterNextZone() {
    const game::ZoneData* zone = game::ZoneController::CurrentZone();
    if (!zone || !game::BuildingController::IsZoneComplete(*zone)) return false;
    const auto& zones = game::ZoneController::AllZones();
    auto at = std::find(zones.begin(), zones.end(), zone);
    if (at == zones.end() || at + 1 == zones.end()) {
        result_.finished = true;
        over_ = true;
        return true;
    }
    const game::ZoneData* next = *(at + 1);
    if (!game::ZoneController::IsUnlocked(next)) {
        DeadEnd(zone->zoneId + " is complete but " + next->zoneId + " needs level " +
                std::to_string(next->minLevelToUnlock));
        return true;
    }
    game::ZoneController::SelectZone(next->zoneId);
    // The zone has already been switched, so from here on the stats go to the new one.
    result_.zoneEnteredAt.push_back({next->zoneId, Now()});
    lastProgress_ = result_.total.actions;
    return true;
}

// Takes one piece per step, since the scan is out of date after that.
bool Session::Collect() {
    const auto& pieces = scan_.pieces;
    for (const Piece& p : pieces) {
        if (p.object->IsHalfLocked) continue;
        if (p.kind != Piece::Kind::Energy && p.kind != Piece::Kind::Currency) continue;
        merge_->Select(p.object);
        merge_->ActivateSelected();
        return true;
    }
    return false;
}

bool Session::MergePair() {
    const auto& pieces = scan_.pieces;
    const auto needs = OpenNeeds();
    // Groups equal type and grade, leaving out types the database does not know and pieces already
    // at their top grade, which cannot merge.
    std::map<std::string, std::vector<const Piece*>> groups;
    for (const Piece& p : pieces)
        if (merge_->database.HasItem(p.object->TypeId) && p.object->Grade < p.object->ItemData->MaxGrade())
            groups[Key(p.object->TypeId, p.object->Grade)].push_back(&p);
    // Best first: a grey item freed, then a grade an order asks for, then the lowest grade.
    const Piece* bestFrom = nullptr;
    const Piece* bestTo = nullptr;
    // Ranks compare left to right and the lower wins. The start value is worse than any real rank,
    // so the first candidate is accepted.
    std::tuple<int, int, int32_t> bestRank{3, 0, 0};
    for (const auto& [key, group] : groups) {
        std::vector<const Piece*> movable, grey;
        for (const Piece* p : group) (p->object->CanDrag() ? movable : grey).push_back(p);
        // A drag needs a piece that moves, so two grey twins cannot free each other.
        if (movable.empty() || group.size() < 2) continue;
        const auto needed = static_cast<int>(needs.count(key));
        const int32_t grade = group.front()->object->Grade;
        const std::string up = Key(group.front()->object->TypeId, grade + 1);
        const int upNeeded = needs.count(up) > 0 ? 0 : 1;
        if (!grey.empty()) {
            // Freeing a grey twin uses one free item; keep what the orders hold.
            if (static_cast<int>(movable.size()) - 1 < needed) continue;
            // The leading 0 puts freeing a grey item before plain merges: {0, 1, 4} beats {1, 0,
            // 1}.
            std::tuple<int, int, int32_t> rank{0, upNeeded, grade};
            if (rank < bestRank) {
                bestRank = rank;
                bestFrom = movable.front();
                bestTo = grey.front();
            }
            continue;
        }
        // A plain merge uses up two pieces. With one needed by an order, three movable pieces
        // leave 1 and may merge, while two would leave 0 and are kept.
        if (static_cast<int>(movable.size()) - 2 < needed) continue;
        std::tuple<int, int, int32_t> rank{1, upNeeded, grade};
        if (rank < bestRank) {
            bestRank = rank;
            bestFrom = movable[0];
            bestTo = movable[1];
        }
    }
    if (!bestFrom) return false;
    // A drag of one twin dropped on the other, as a finger does it.
    engine::ui::PointerEventData e;
    merge_->BeginDrag(grid_->GetBackground(bestFrom->cell), e);
    if (!merge_->IsDragging()) return false;
    // EndDrag is told where the finger let go through the hit image, so it gets the background of
    // the target cell.
    e.hit = grid_->GetBackground(bestTo->cell)->node()->GetComponent<engine::ui::Image>();
    merge_->EndDrag(e);
    merge_->Deselect();
    return true;
}

// Picks one spawner by rank, lower first, and returns whether it really produced. A refusal sends
// Play on to its waiting branch.
bool Session::Spawn() {
    if (scan_.free == 0) return false;
    // The highest grade still missing of each kind an order asks for.
    std::map<std::string, int32_t> missing;
    // Uncollected items only, unlike OpenNeeds, because a piece already there need not be produced
    // again.
    for (const auto& task : tasks_->ActiveTasks())
        if (const auto* order = dynamic_cast<const game::ClientOrderTask*>(task.get()))
            for (const auto& item : order->Items())
                if (!item.collected) missing[item.typeId] = std::max(missing[item.typeId], item.grade);
    // A chest costs nothing; then the spawner whose pool is most given to what the orders still
    // miss; then any.
    game::SpawnerObject* best = nullptr;
    GridPosition bestCell;
    std::pair<int, float> bestRank{3, 0};
    for (const Piece& p : scan_.pieces) {
        game::SpawnerObject* spawner = p.spawner;
        if (!spawner || spawner->IsHalfLocked || !spawner->CanSpawn() || spawner->IsPoolEmpty()) continue;
        std::pair<int, float> rank{2, 0};
        if (spawner->EnergyCost() == 0) {
            rank = {0, 0};
        } else if (spawner->EnergyCost() > game::EnergyController::Current()) {
            continue;
        } else if (const auto* pool = spawner->SpawnPool(); pool && pool->TotalWeight() > 0) {
            float useful = 0;
            // Lower grades count as useful because they can be merged up to the one asked for; a
            // higher grade does not.
            for (const auto& entry : pool->Entries())
                if (auto it = missing.find(entry.item.typeId); it != missing.end() && entry.item.grade <= it->second)
                    useful += entry.weight;
            // Negated so that the larger share sorts first: 60 useful of a total weight of 80
            // gives -0.75, which beats 20 of 80 at -0.25.
            if (useful > 0) rank = {1, -useful / pool->TotalWeight()};
        }
        if (rank < bestRank) {
            bestRank = rank;
            best = spawner;
            bestCell = p.cell;
        }
    }
    if (!best) return false;
    return spawner_->TryActivate(best, bestCell);
}

bool Session::Sell(bool surplusOnly) {
    // What an order holds stays. Of the rest, what no open order can grow into goes first (the
    // dearest of it), then the cheapest of what might still be merged up for one.
    auto held = OpenNeeds();
    std::map<std::string, int32_t> highestNeeded;
    for (const auto& key : held) {
        // Takes Key apart again: "wood 3" gives type "wood" and grade 3, and the highest grade
        // asked for is kept per type.
        const auto space = key.find(' ');
        int32_t& grade = highestNeeded[key.substr(0, space)];
        grade = std::max(grade, static_cast<int32_t>(std::stoi(key.substr(space + 1))));
    }
    const Piece* best = nullptr;
    std::pair<int, int32_t> bestRank{2, 0};
    for (const Piece& p : scan_.pieces) {
        if (p.object->IsHalfLocked) continue;
        const auto button = p.object->GetActionButton().Type;
        // ActivateSelected does whatever the piece's button offers, so pieces whose button does
        // something else must be left out here.
        if (button != game::ActionButtonType::Sell && button != game::ActionButtonType::Delete) continue;
        auto it = held.find(Key(p.object->TypeId, p.object->Grade));
        if (it != held.end()) {
            // Erases through the iterator, which removes a single entry; erasing by key would drop
            // the claims of all orders for this item at once.
            held.erase(it);
            continue;
        }
        const auto* grade = p.object->GradeData();
        const auto* config = grade ? grade->GetConfig<game::ItemGradeConfig>() : nullptr;
        const int32_t value = config ? config->sellPrice : 0;
        auto needed = highestNeeded.find(p.object->TypeId);
        // A piece at or below the grade asked for can still grow into it; one above it cannot, so
        // it counts as surplus.
        const bool useful = needed != highestNeeded.end() && needed->second >= p.object->Grade;
        if (useful && surplusOnly) continue;
        // Surplus priced 5 and 12 ranks {0, -5} and {0, -12}, so the 12 goes first. Useful pieces
        // priced 1 and 4 rank {1, 1} and {1, 4}, so the 1 goes first, and only after all surplus.
        const std::pair<int, int32_t> rank{useful ? 1 : 0, useful ? value : -value};
        if (rank < bestRank) {
            bestRank = rank;
            best = &p;
        }
    }
    if (!best) return false;
    merge_->Select(best->object);
    merge_->ActivateSelected();
    merge_->Deselect();
    return true;
}

bool Session::WaitForEnergy() {
    // Only worth it with a spawner to spend it on and a cell for the product.
    const auto& pieces = scan_.pieces;
    const int free = scan_.free;
    if (free == 0) return false;
    bool spawner = false;
    for (const Piece& p : pieces)
        if (game::SpawnerObject* s = p.spawner)
            spawner |= !s->IsHalfLocked && s->CanSpawn() && !s->IsPoolEmpty() &&
                       s->EnergyCost() > game::EnergyController::Current();
    // Without regeneration a wait would bring nothing, so Play reports a dead end instead.
    if (!spawner || game::EnergyController::RegenIntervalSeconds() <= 0) return false;
    // A casual player out of energy puts the phone away and comes back when it is full.
    const double wait = std::max(1.0, static_cast<double>(game::EnergyController::GetSecondsUntilFull()) + 0.01);
    // The extra 0.01 carries the clock just past the moment of full energy, so 600 seconds become
    // 600.01, and the minimum of 1 makes sure it moves. The wait counts as time but not as an
    // action, so idle_ goes on growing.
    Both([wait](PhaseStats& s) { s.waitSeconds += wait; });
    app_->manualClock()->Advance(wait);
    game::EnergyController::RecoverOffline();
    Frame();
    return true;
}

// One pass is one step of the player. Rewards are paid before the scan so that the scan shows
// their effect, and later steps in the pass work from that same scan until Land or a sale renews
// it.
void Session::Play() {
    while (!over_ && result_.total.actions < options_.maxActions) {
        PayLevelRewards();
        Look();
        if (EnterNextZone()) continue;
        const bool crowded = scan_.free < kRoomWanted;
        // The order is the player's priority, and the first step that succeeds ends the chain, so
        // one action is charged per pass. Selling surplus comes just before producing, and only
        // with fewer than 4 free cells.
        if (ClaimSpawner() || GiveOrder() || BuyUpgrade() || Collect() || MergePair() || (crowded && Sell(true)) ||
            Spawn()) {
            Act();
        } else {
            const int free = scan_.free;
            // Waits and landings do not reset the count, so a game in which they repeat without
            // leading to an action ends here.
            if (++idle_ > kIdleSteps) {
                DeadEnd("the game stopped answering: " + std::to_string(kIdleSteps) + " steps without an action");
            } else if (scan_.hidden > 0) {
                Land();  // a product still on its way to its cell
            } else if (free == 0) {
                // Counts the times the board was full, not the sales that follow.
                Both([](PhaseStats& s) { ++s.stuck; });
                // Room for a few products at once, as a player clearing the board does.
                if (!Sell()) DeadEnd("the board is full, nothing merges and nothing can be sold");
                // The first sale is already made, so the count starts at 1: up to four sales, each
                // charged by Act, with a new scan between them. If that first sale failed, DeadEnd
                // has set over_ and the loop is skipped.
                for (int sold = 1; !over_; ++sold) {
                    Act();
                    if (sold == kRoomMadeWhenStuck) break;
                    Look();
                    if (!Sell()) break;
                }
            } else if (!WaitForEnergy()) {
                DeadEnd("nothing left to do: no merge, no product, no order ready; open: " + MissingForOrders());
            }
        }
        if (!over_) CheckOpenOrders();
        // Catches a player who stays busy merging and selling without getting anywhere; the idle
        // count misses this because actions reset it.
        if (!over_ && result_.total.actions - lastProgress_ > options_.progressWindow)
            DeadEnd("no order given and no upgrade bought for " + std::to_string(options_.progressWindow) +
                    " actions; open: " + MissingForOrders());
    }
    // Written however the loop ended, including when the action limit stopped it.
    const game::ZoneData* zone = game::ZoneController::CurrentZone();
    result_.lastZone = zone ? zone->zoneId : std::string();
    result_.lastLevel = game::ExperienceController::CurrentLevel();
}

}  // namespace

EconomySim::EconomySim(SimOptions options) : options_(std::move(options)) {}

SimResult EconomySim::Run() {
    SimResult result;
    result.seed = options_.seed;
    {
        // The inner block ends the session, and so runs TearDown, before the result it refers to
        // is returned. If Start fails, the result carries the error and no play.
        Session session(options_, result);
        if (session.Start()) session.Play();
    }
    return result;
}

}  // namespace tools
