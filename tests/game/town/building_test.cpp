// The town's rules: buying upgrades, the zone progression steps they fire and what those pay,
// the zone the player is in, and what is owed across a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/core/node.h"
#include "engine/ui/widgets.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/currency_controller.h"
#include "game/economy/economy_registration.h"
#include "game/economy/energy_controller.h"
#include "game/economy/experience_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/town/building_controller.h"
#include "game/town/dialog_controller.h"
#include "game/town/town_registration.h"
#include "game/town/ui/ui_dialog.h"
#include "game/town/zone_controller.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"
#include "game/ui/ui_registration.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::BuildingController;
using game::CurrencyController;
using game::CurrencyType;
using game::ExperienceController;
using game::ZoneController;

namespace {

// Street (level 1): the shop (10, then 25 with a thought), the well (5), a fountain (4, 4).
// Entering pays 40 coins; the 2nd upgrade raises the level to 2, plays "built" and pays 7 coins
// and 3 energy; the 3rd only has its orders (a second step at 2 never fires). Quay (level 2) has
// a shop of its own.
constexpr const char* kZones = R"({
  "zones": [
    {"zoneId": "street", "zoneName": "Street", "minLevelToUnlock": 1,
     "buildings": [
       {"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [
         {"cost": 10, "upgradedSprite": "🏠"},
         {"cost": 25, "upgradedSprite": "🏪", "completionThought": {"character": "rosie", "text": "Done!"}}]},
       {"buildingId": "well", "defaultSprite": "🏚️", "upgrades": [{"cost": 5, "upgradedSprite": "⛲"}]},
       {"buildingId": "fountain", "defaultSprite": "🏚️", "upgrades": [{"cost": 4, "upgradedSprite": "🪨"}, {"cost": 4, "upgradedSprite": "⛲"}]}
     ],
     "progression": [
       {"atUpgrade": 0, "dialog": "hello", "reward": {"rewards": [
          {"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Coins", "amount": 40}]}}]}},
       {"atUpgrade": 2, "targetLevel": {"level": 2, "progress": 0.5}, "dialog": "built", "reward": {"rewards": [
          {"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Coins", "amount": 7}]}},
          {"reward": {"type": "EnergyReward", "amount": 3}}]}},
       {"atUpgrade": 2, "targetLevel": {"level": 9}},
       {"atUpgrade": 3}
     ]},
    {"zoneId": "quay", "zoneName": "Quay", "minLevelToUnlock": 2,
     "buildings": [{"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [{"cost": 1, "upgradedSprite": "🏠"}]}],
     "progression": [{"atUpgrade": 1, "reward": {"rewards": [
          {"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Gems", "amount": 1}]}}]}},
                     {"atUpgrade": 0}]},
    {"zoneId": "hill", "minLevelToUnlock": 5}
  ]
})";

std::shared_ptr<game::DialogStep> Say(std::string text) {
    auto s = std::make_shared<game::MessageStep>();
    s->character = "rosie";
    s->text = std::move(text);
    return s;
}

// The save, the balances, the level, the dialog page and the popup queue over a temp folder,
// restartable as if the game had been killed after its last save.
class BuildingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        game::RegisterSaveKeys();
        game::RegisterEconomy();
        game::RegisterTown();
    }
    void SetUp() override {
        auto folder = dir.Path();
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        std::string error;
        ASSERT_TRUE(game::ParseZoneDatabase(kZones, "zones.json", zones, &error)) << error;
        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 100;
        game::Currency gems;
        gems.currencyType = CurrencyType::Gems;
        currencies.currencies = {coins, gems};
        energyData.maxEnergy = 50;
        dialogs.dialogs = {game::DialogData::CreateRuntime("Hello", {Say("Hi")}, "hello"),
                           game::DialogData::CreateRuntime("Built", {Say("One"), Say("Two"), Say("Three")}, "built")};
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner);
        host = owner->AddComponent<Host>();
        Start();
    }
    void TearDown() override {
        Stop();
        game::ResetTownForTests();
        game::ResetUiForTests();
        game::ResetEconomyForTests();
        game::ResetSaveForTests();
        game::ResetCoreForTests();
    }

    void Start() {
        saveModule = std::make_unique<game::SaveInitModule>();
        saveModule->autoSaveDelay = 0;
        host->StartRoutine(saveModule->InitAsync(owner));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        queue = std::make_unique<game::UIQueueController>();
        currency = std::make_unique<CurrencyController>(currencies);
        energy = std::make_unique<game::EnergyController>(energyData);
        experience = std::make_unique<ExperienceController>(experienceTable);
        dialogController = std::make_unique<game::DialogController>(&dialogs);
        content = game::TownContent::Make(zones, {"street", "quay", "hill"});
        zone = std::make_unique<ZoneController>(content->zones);
        building = std::make_unique<BuildingController>(content->zones);
        root = engine::ui::CreateCanvas("UI", 0);
        page = game::UIDialog::Create(root);
        page->instantTyping = true;
        ui = root->AddComponent<game::UIController>();
        ui->Init();
        ui->InitPages();
    }
    // Whatever was marked is on disk, then the process is gone.
    void Stop() {
        if (game::SaveController::instance) game::SaveController::Save(true, false);
        if (root) engine::Node::Destroy(root);
        root = nullptr;
        app.RunFrames(1);
        building.reset();
        zone.reset();
        dialogController.reset();
        experience.reset();
        energy.reset();
        currency.reset();
        if (queue) queue->Unload();
        queue.reset();
        game::ResetUiForTests();
        game::ResetTownForTests();
        game::ExperienceController::ResetForTests();
        if (saveModule) saveModule->Unload();
        saveModule.reset();
        app.RunFrames(1);
    }
    void Restart() {
        Stop();
        Start();
    }
    // A new player: the save folder emptied.
    void StartOver() {
        Stop();
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(entry);
        log.Clear();
        Start();
    }
    bool Logged(std::string_view prefix) const {
        for (const auto& line : log.Lines())
            if (line.text.starts_with(prefix)) return true;
        return false;
    }
    // Plays what is queued: every dialog tapped through to its end.
    void Settle() {
        for (int i = 0; i < 12; ++i) {
            app.RunSeconds(0.5);
            if (page->IsPageDisplayed()) page->Skip();
        }
    }
    const game::ZoneData& Zone(const char* id) const { return *content->database->GetZone(id); }
    const game::BuildingData& Building(const char* zoneId, const char* id) const {
        return *Zone(zoneId).GetBuilding(id);
    }
    void Buy(const char* zoneId, const char* id) { BuildingController::Upgrade(Zone(zoneId), Building(zoneId, id)); }
    int32_t Step(const char* zoneId, const char* id) const {
        return BuildingController::GetBuildingStep(Zone(zoneId), Building(zoneId, id));
    }
    static int32_t Coins() { return CurrencyController::Get(CurrencyType::Coins); }
    static bool QueueIdle() { return !game::UIQueueController::instance->isBusy && game::UIQueueController::instance->pending.empty(); }
    std::shared_ptr<game::BuildingSave> Save() const {
        return game::SaveController::GetSaveObject<game::BuildingSave>(game::BuildingSave::KEY);
    }

    struct Host : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    Host* host = nullptr;
    game::ZoneDatabase zones;
    game::CurrencyDatabase currencies;
    game::EnergyData energyData;
    game::ExperienceDatabase experienceTable;
    game::DialogDatabase dialogs;
    std::shared_ptr<const game::TownContent> content;
    std::unique_ptr<game::SaveInitModule> saveModule;
    std::unique_ptr<game::UIQueueController> queue;
    std::unique_ptr<CurrencyController> currency;
    std::unique_ptr<game::EnergyController> energy;
    std::unique_ptr<ExperienceController> experience;
    std::unique_ptr<game::DialogController> dialogController;
    std::unique_ptr<ZoneController> zone;
    std::unique_ptr<BuildingController> building;
    engine::Node* root = nullptr;
    game::UIDialog* page = nullptr;
    game::UIController* ui = nullptr;
};

}  // namespace

TEST_F(BuildingTest, APurchaseNeedsTheCoinsAndAStepLeftAndIsSavedAtOnce) {
    struct Case {
        const char* zone;
        const char* building;
        int32_t coins;
        bool bought;
    };
    // The shop costs 10 first; the well has one step only.
    for (const Case c : {Case{"street", "shop", 9, false}, Case{"street", "shop", 10, true}, Case{"street", "well", 5, true}}) {
        SCOPED_TRACE(std::string(c.building) + " with " + std::to_string(c.coins));
        StartOver();
        CurrencyController::Set(CurrencyType::Coins, c.coins);
        EXPECT_EQ(BuildingController::CanUpgrade(Zone(c.zone), Building(c.zone, c.building)), c.bought);
        Buy(c.zone, c.building);
        EXPECT_EQ(Step(c.zone, c.building), c.bought ? 1 : 0);
        EXPECT_EQ(Coins(), c.bought ? 0 : c.coins);
        EXPECT_EQ(BuildingController::GetZoneUpgradeCount(c.zone), c.bought ? 1 : 0);
        EXPECT_EQ(log.Has(std::string("Building upgraded: ") + c.building + " (zone street, step 1)"), c.bought);
    }
    // The last step bought, nothing more to buy and nothing more paid.
    CurrencyController::Set(CurrencyType::Coins, 50);
    Buy("street", "well");
    EXPECT_FALSE(BuildingController::CanUpgrade(Zone("street"), Building("street", "well")));
    Buy("street", "well");
    EXPECT_EQ(Step("street", "well"), 1);
    EXPECT_EQ(Coins(), 50);
    // The same building id in another zone is another building.
    EXPECT_EQ(Step("quay", "shop"), 0);
    ASSERT_EQ(Save()->Buildings.size(), 1u);
    EXPECT_EQ(Save()->Buildings[0].BuildingId, "street_well");
    EXPECT_EQ(Save()->TotalUpgradesInZone, 1);

    EXPECT_EQ(BuildingController::GetMinAvailableUpgradeCost(&Zone("street")), 4);
    EXPECT_EQ(BuildingController::GetMinAvailableUpgradeCost(&Zone("hill")), -1);
    EXPECT_EQ(BuildingController::GetMinAvailableUpgradeCost(nullptr), -1);
    EXPECT_EQ(BuildingController::GetMinAvailableUpgradeCost(&Zone("quay")), 1);
    CurrencyController::Set(CurrencyType::Coins, 100);
    Buy("street", "fountain");
    Buy("street", "fountain");
    Buy("street", "shop");
    Buy("street", "shop");
    EXPECT_TRUE(BuildingController::IsZoneComplete(Zone("street")));
    EXPECT_EQ(BuildingController::GetMinAvailableUpgradeCost(&Zone("street")), -1);
    EXPECT_FALSE(BuildingController::CanUpgradeAnyBuilding(&Zone("street")));

    Restart();
    EXPECT_EQ(Step("street", "shop"), 2);
    EXPECT_EQ(BuildingController::GetZoneUpgradeCount("street"), 5);
}

// The count reaching a step's atUpgrade fires that step once, after the delay: the level, then
// the dialog, and the reward when the dialog ends. A count that fires nothing queues nothing.
TEST_F(BuildingTest, AStepFiresAtItsCountAfterTheDelayAndPaysWhenItsDialogEnds) {
    std::vector<int32_t> totals;
    BuildingController::OnUpgradeCompleted.Subscribe(
        [&](const game::ZoneData&, const std::string&, int32_t total) { totals.push_back(total); });
    Buy("street", "well");
    EXPECT_TRUE(QueueIdle()) << "one upgrade fires nothing";
    Buy("street", "fountain");
    EXPECT_EQ(totals, (std::vector<int32_t>{1, 2}));
    const int32_t coins = Coins();
    // The view pays in its call (twice here: still once) and would fly the icons after.
    std::vector<int32_t> coinsWhenShown;
    BuildingController::showReward = [&](const game::RewardBundle&, const std::function<void()>& pay) {
        pay();
        pay();
        coinsWhenShown.push_back(Coins());
    };
    ASSERT_EQ(BuildingController::PendingProgression().size(), 1u) << "owed from the frame of the purchase";
    EXPECT_EQ(game::SaveController::instance->manager->defaultFile->IsDirty(), true);

    app.RunSeconds(1.6);
    EXPECT_EQ(ExperienceController::CurrentLevel(), 1) << "not before the delay";
    app.RunSeconds(0.5);
    EXPECT_EQ(ExperienceController::CurrentLevel(), 2) << "the first step at 2 grants its level, the second never";
    EXPECT_FLOAT_EQ(ExperienceController::CurrentLevelProgress(), 0.5f);
    app.RunSeconds(0.2);
    ASSERT_TRUE(page->IsPageDisplayed());
    EXPECT_EQ(page->CurrentDialog()->name, "built");
    EXPECT_EQ(Coins(), coins) << "the reward waits for the dialog";
    Settle();
    EXPECT_FALSE(page->IsPageDisplayed());
    EXPECT_EQ(Coins(), coins + 7);
    EXPECT_EQ(coinsWhenShown, std::vector<int32_t>{coins + 7});
    EXPECT_EQ(game::EnergyController::Current(), energyData.maxEnergy + 3);
    EXPECT_TRUE(BuildingController::PendingProgression().empty());
    EXPECT_TRUE(QueueIdle());

    // The third upgrade's step has nothing to show or pay.
    Buy("street", "fountain");
    Settle();
    EXPECT_EQ(Coins(), coins + 7 - 4);
    EXPECT_TRUE(BuildingController::PendingProgression().empty());
}

// A finished building's thought comes first; with no step it is a dialog of its own that pays
// nothing.
TEST_F(BuildingTest, ACompletionThoughtOpensTheStepsDialogOrIsADialogOfItsOwn) {
    Buy("street", "shop");
    Buy("street", "shop");  // count 2: thought + "built"
    app.RunSeconds(2.2);
    ASSERT_TRUE(page->IsPageDisplayed());
    EXPECT_EQ(page->CurrentDialog()->chapterTitle, "Built");
    ASSERT_EQ(page->CurrentDialog()->steps.size(), 4u);
    EXPECT_NE(dynamic_cast<const game::ThoughtStep*>(page->CurrentDialog()->steps[0].get()), nullptr);
    Settle();
    EXPECT_EQ(Coins(), 100 - 35 + 7);

    Restart();
    // The quay's shop has no thought; a thought without a step is in "Construction Complete".
    ExperienceController::GrantLevelProgress(3, 0);
    game::ZoneData lone = Zone("street");
    lone.progression.clear();
    game::BuildingData shop = *lone.GetBuilding("shop");
    CurrencyController::Set(CurrencyType::Coins, 100);
    BuildingController::Upgrade(lone, shop);  // step 3 of the shop does not exist: nothing
    EXPECT_EQ(Coins(), 100);
    shop.upgrades = {{1, "🏠", game::BuildingCompletionThought{"rosie", game::EmotionType::Default, "Mine!"}}};
    game::ZoneData other = lone;
    other.zoneId = "elsewhere";
    BuildingController::Upgrade(other, shop);
    app.RunSeconds(2.2);
    ASSERT_TRUE(page->IsPageDisplayed());
    EXPECT_EQ(page->CurrentDialog()->chapterTitle, "Construction Complete");
    EXPECT_EQ(page->CurrentDialog()->steps.size(), 1u);
    Settle();
    EXPECT_EQ(Coins(), 99);
    EXPECT_TRUE(BuildingController::PendingProgression().empty());
}

// Killed while the step waits for its delay or its dialog: the next start plays it again and
// its reward is paid exactly once; a step paid before the kill is not played again.
TEST_F(BuildingTest, AStepLeftUnpaidByAKillIsPaidOnceAfterTheRestart) {
    for (double killAfter : {1.0, 2.3}) {
        SCOPED_TRACE(killAfter);
        StartOver();
        Buy("street", "well");
        Buy("street", "fountain");
        app.RunSeconds(killAfter);
        EXPECT_EQ(page->IsPageDisplayed(), killAfter > 2);
        const int32_t coins = Coins();
        Restart();
        EXPECT_EQ(Coins(), coins);
        ASSERT_EQ(BuildingController::PendingProgression().size(), 1u);
        BuildingController::ReplayUnpaidSteps();
        BuildingController::ReplayUnpaidSteps();  // once per run
        Settle();
        EXPECT_EQ(Coins(), coins + 7);
        EXPECT_EQ(ExperienceController::CurrentLevel(), 2);
        EXPECT_TRUE(BuildingController::PendingProgression().empty());
        Restart();
        BuildingController::ReplayUnpaidSteps();
        Settle();
        EXPECT_EQ(Coins(), coins + 7);
    }
}

// The entry step fires once per save: at the first call for the zone and on switching to it,
// never when the zone's first step is not an entry step.
TEST_F(BuildingTest, TheEntryStepFiresOncePerZoneAndSwitchingZonesNeedsTheLevel) {
    // A first start stores the first zone at once.
    EXPECT_EQ(ZoneController::CurrentZone()->zoneId, "street");
    EXPECT_EQ(game::SaveController::GetSaveObject<game::ZoneSave>(game::ZoneSave::KEY)->CurrentZoneId, "street");

    BuildingController::TriggerInitialProgression(ZoneController::CurrentZone());
    BuildingController::TriggerInitialProgression(ZoneController::CurrentZone());
    Settle();
    EXPECT_EQ(Coins(), 140);
    Restart();
    BuildingController::TriggerInitialProgression(ZoneController::CurrentZone());
    Settle();
    EXPECT_EQ(Coins(), 140);

    // Locked, unknown and current zones are ignored silently.
    std::vector<std::string> changes;
    ZoneController::OnZoneChanged.Subscribe([&](const game::ZoneData& z) { changes.push_back(z.zoneId); });
    for (const char* id : {"quay", "nowhere", "street"}) ZoneController::SelectZone(id);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(Logged("Zone switched to"));
    ExperienceController::GrantLevelProgress(2, 0);
    ZoneController::SelectZone("quay");
    EXPECT_EQ(changes, std::vector<std::string>{"quay"});
    EXPECT_TRUE(log.Has("Zone switched to quay"));
    EXPECT_EQ(ZoneController::CurrentZone()->zoneId, "quay");
    // The quay's first step is not an entry step: it never fires, and nothing is queued.
    EXPECT_TRUE(BuildingController::PendingProgression().empty());
    EXPECT_EQ(Save()->InitialProgressionZones, std::vector<std::string>{"street"});

    // A saved zone id the file no longer has reads as the first zone, the save untouched.
    game::SaveController::GetSaveObject<game::ZoneSave>(game::ZoneSave::KEY)->CurrentZoneId = "gone";
    Restart();
    EXPECT_EQ(ZoneController::CurrentZone()->zoneId, "street");
    EXPECT_EQ(game::SaveController::GetSaveObject<game::ZoneSave>(game::ZoneSave::KEY)->CurrentZoneId, "gone");
}

// Steps out of range or repeated in the save are mended on load, a step that fired is never
// fired again when the count comes back to it, and a listener that fails does not stop a purchase.
TEST_F(BuildingTest, DamagedStepsAreMendedAndAFiredStepNeverFiresTwice) {
    auto save = Save();
    save->Buildings = {{"street_shop", -3}, {"street_well", 7}, {"street_fountain", 1}, {"street_fountain", 2},
                       {"gone_place", 4}};
    Restart();
    EXPECT_EQ(Step("street", "shop"), 0);
    EXPECT_EQ(Step("street", "well"), 1);
    EXPECT_EQ(Step("street", "fountain"), 2);
    EXPECT_EQ(BuildingController::GetZoneUpgradeCount("street"), 3) << "a building no longer in the zone counts nothing";
    EXPECT_EQ(Save()->Buildings.size(), 4u);

    // The count reached 3 once before; the zone file then drops the fountain's second step, so
    // the count is back at 2, and the shop brings it to 3 again: nothing fires twice.
    auto progression = game::SaveController::GetSaveObject<game::BuildingProgressionSave>(game::BuildingProgressionSave::KEY);
    progression->Fired = {"street:3"};
    zones.zones[0].zoneTemplate->buildings[2].upgrades.pop_back();
    Restart();
    EXPECT_EQ(BuildingController::GetZoneUpgradeCount("street"), 2);
    BuildingController::OnUpgradeCompleted.Subscribe(
        [](const game::ZoneData&, const std::string&, int32_t) { throw std::runtime_error("listener broke"); });
    CurrencyController::Set(CurrencyType::Coins, 10);
    Buy("street", "shop");  // count 3
    EXPECT_EQ(Step("street", "shop"), 1);
    EXPECT_EQ(BuildingController::GetZoneUpgradeCount("street"), 3);
    EXPECT_TRUE(log.Has("[BuildingController]: A listener of OnUpgradeCompleted failed: listener broke"));
    EXPECT_TRUE(BuildingController::PendingProgression().empty());
    EXPECT_TRUE(QueueIdle());
}
