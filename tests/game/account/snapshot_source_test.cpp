// The snapshot source over a real save folder: what counts as progress, the texts it builds and
// migrates, the snapshots it refuses, and the checks an applied snapshot must pass before it may
// replace the save.
#include "game/account/sdk_snapshot_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/node.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_data.h"
#include "game/economy/experience_save.h"
#include "game/merge/data/level_database.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_startup_window.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using Json = nlohmann::ordered_json;

// The raw id the fixture's UserIdResolver returns unless a test changes the user field. Ledger,
// purchase and receipt records hold the id that SdkDiagnostics::AccountId derives from it, never
// this text, so SnapshotApplyTest converts it before filling them.
const std::string kUser = "u-0001";

// A save file text with these containers, in order.
std::string File(const std::vector<std::pair<std::string, std::string>>& containers) {
    // The inner json goes in as a string value, not as a nested object. That is why a container
    // text such as {oops still gives an outer file that parses, and the corruption is met when the
    // container itself is read. Starting from an array keeps the field a list even with no
    // containers, and ordered_json keeps the member order that the exact-text checks depend on.
    Json list = Json::array();
    for (const auto& [key, json] : containers) list.push_back({{"key", key}, {"json", json}});
    return Json{{"containers", list}, {"lastSavedUnix", 0}, {"saveCount", 3}}.dump();
}

// The file text is parsed and nested as an object, so it must be valid JSON itself or the helper
// throws before the source is called. The schema is a Json value, so a test can pass the text 1,
// the float 1.0 or the number -1 as easily as the accepted integer. The saved time is fixed and
// not zero, which lets the migration test tell a kept time from the 0 written when none can be
// read.
std::string Snapshot(const std::string& fileText, const Json& schema = 1) {
    return Json{{"schema", schema}, {"savedAtUnix", 1700000000}, {"file", Json::parse(fileText)}}.dump();
}

// Turns a refusal into a comparable text. A call that returns normally gives the marker below,
// which equals no expected message, so a missing refusal fails the comparison.
std::string Message(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// Runs the source against a save system that really reads and writes a temp folder. SetUp clears
// the process-wide state, registers the save keys, replaces the ownership question with a scripted
// answer and then starts the save; TearDown unloads the save before it clears the same state
// again. The config objects and the signed-in user are plain fields, so a test changes them
// directly.
class SnapshotSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        SdkSnapshotSource::ResetForTests();
        SdkStartupWindow::ResetForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        app.LoadEmptyScene();
        ResolveUser();
        // Stands in for the ownership decision. It calls the callback it is handed, so the source
        // really judges the live save, and it records both the call and the answer. An empty
        // ownerError means the save belongs to the user; a filled one refuses and becomes the
        // reason the source reports.
        SdkSnapshotSource::ownershipResolverForTests = [this](std::function<bool()> hasLocal, std::string& error) {
            ++ownershipChecks;
            localProgressSeen = hasLocal();
            error = ownerError;
            return ownerError.empty();
        };
        // The source was given the addresses of these config objects when the fixture was
        // constructed, before they are filled here. The order of the zones matters: a save
        // standing in tea_street, the first, shows no progress, while one standing in harbour
        // does.
        level.zones = {"tea_street", "harbour"};
        // The reference for the Resources rows: 100 of 100 is an untouched start, while both 80
        // and 130 count as progress.
        energy.maxEnergy = 100;
        Currency coins;
        coins.currencyType = CurrencyType::Coins;
        // The balance tables below compare with these defaults. With 100 coins as the start, 100
        // is no progress and 150 is; with 5 gems, 7 is. The key currency:7 has no entry in the
        // list, so even a balance of 3 counts as earned.
        coins.defaultAmount = 100;
        Currency gems;
        gems.currencyType = CurrencyType::Gems;
        gems.defaultAmount = 5;
        currencies.currencies = {coins, gems};
        StartSave();
    }
    void TearDown() override {
        // NoSaveNoSnapshot has already unloaded and released the save by the time this runs, hence
        // the null check.
        if (save) save->Unload();
        save.reset();
        // A frame runs between releasing the save and the resets, the same sequence after which
        // NoSaveNoSnapshot finds SaveController::instance null. The resets therefore come after
        // the old controller is gone.
        app.RunFrames(1);
        ResetCommerceForTests();
        ResetSaveForTests();
        SdkSnapshotSource::ResetForTests();
        SdkStartupWindow::ResetForTests();
        ResetSdkForTests();
    }

    void StartSave() {
        const auto folder = dir.Path();
        // The folder is captured by value, so the factory does not reach back into the fixture
        // when it is called.
        SaveController::wrapperFactory = [folder] { return std::make_unique<DefaultSaveWrapper>(folder); };
        owner = engine::Node::Create("[Initializer]");
        auto* runner = owner->AddComponent<Runner>();
        save = std::make_unique<SaveInitModule>();
        runner->StartRoutine(save->InitAsync(owner));
        // No frame is run between starting the routine and this check, so the load has to finish
        // within StartRoutine itself. A failure here is fatal, and GoogleTest then skips the test
        // body instead of running it without a save.
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
    }

    // Who is signed in, as the tests choose (starting the host installs its own resolver).
    void ResolveUser() {
        // The field is read at each call, not when the resolver is installed, so a test can switch
        // or clear the user halfway through without installing it again.
        SdkDiagnostics::UserIdResolver = [this] { return user; };
    }
    // The live save as text, or an empty string when nothing can be captured. Taken before and
    // after a refused call, it shows that the refusal left the save as it was.
    std::string Local() const { return SaveController::CaptureSnapshot().value_or(""); }
    static std::string Line(std::string_view code, std::string_view detail = {}) {
        return SdkDiagnostics::FormatLine(code, detail);
    }

    // Adds nothing to Component; it exists because a routine has to be started from a component on
    // a node.
    struct Runner : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir{"snapshot-source"};
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    std::unique_ptr<SaveInitModule> save;
    // The three config objects are declared before the source because its initializer takes their
    // addresses. Members are destroyed in reverse order, so the source also goes before the
    // objects it points to.
    LevelDatabase level;
    EnergyData energy;
    CurrencyDatabase currencies;
    SdkSnapshotSource source{&level, &energy, &currencies};
    std::string user = kUser;
    std::string ownerError;
    // Counts how often the source asked for the owner. Tests use it to show which operations ask
    // and which finish or refuse without asking.
    int ownershipChecks = 0;
    bool localProgressSeen = false;
};

struct ProgressCase {
    const char* key;
    const char* json;
    // The answer expected when a save holds this container and no other.
    bool progress;
};

TEST_F(SnapshotSourceTest, EachContainerShowsProgressOnlyWhenThePlayerMadeSome) {
    // Values must have the right JSON type and range to count: isFinished as 1 is not true, the
    // amount "150" is text, and 4294967296 is 2 to the power 32, too large for a 32-bit integer.
    // For the zone's orders, two added with two still pending means none was finished, while two
    // added with one pending means one was. An empty text, as in the last row, reads as no data
    // and not as an error.
    const ProgressCase cases[] = {
        {"TUTORIAL:intro", R"({"isFinished":true})", true},
        {"TUTORIAL:intro", R"({"isFinished":1})", false},
        {"TUTORIAL:intro", R"({})", false},
        // A zone's first orders come with the zone: only a finished batch or a random order counts.
        {"Tasks_tea_street", R"({"ClientOrders":[{"TaskId":"a"}],"ProgressionTasks":{"SequentialAdded":2,"RandomSpawnCount":0,"PendingBatchTaskIds":["a","b"]}})", false},
        {"Tasks_tea_street", R"({"ProgressionTasks":{"SequentialAdded":2,"PendingBatchTaskIds":["b"]}})", true},
        {"Tasks_tea_street", R"({"ProgressionTasks":{"RandomSpawnCount":1}})", true},
        {"Tasks_tea_street", R"({"ProgressionTasks":[1]})", false},
        // Every new save starts with 100 coins and 5 gems.
        {"currency:0", R"({"amount":100})", false},
        {"currency:0", R"({"amount":150})", true},
        {"currency:0", R"({"amount":0})", false},
        {"currency:0", R"({"amount":-1})", false},
        {"currency:0", R"({"amount":"150"})", false},
        {"currency:0", R"({"amount":4294967296})", false},
        {"currency:1", R"({"Amount":7})", true},
        {"currency:7", R"({"amount":3})", true},
        {"CurrencyProduct_starter", R"({"value":true})", true},
        {"CurrencyProduct_starter", R"({"value":false})", false},
        {"MergeGrid", R"({"Cells":[{"X":0,"Y":0}]})", true},
        {"MergeGrid", R"({"Cells":[]})", false},
        {"FirstStartTutorial", R"({"currentStep":2})", true},
        {"FirstStartTutorial", R"({"currentStep":0,"injectedTaskId":"t1"})", true},
        {"FirstStartTutorial", R"({"currentStep":0,"injectedTaskId":""})", false},
        {"SpawnerQueue", R"({"Entries":[{"TypeId":"box","Grade":1}]})", true},
        {"SpawnerQueue", R"({"Entries":[]})", false},
        {"Zone", R"({"CurrentZoneId":"tea_street"})", false},
        {"Zone", R"({"CurrentZoneId":"harbour"})", true},
        {"Zone", R"({"CurrentZoneId":""})", false},
        // The total covers the zone shown last; upgrades in any zone count.
        {"Building", R"({"TotalUpgradesInZone":0,"Buildings":[{"BuildingId":"harbour_inn","UpgradeStep":1}]})", true},
        {"Building", R"({"TotalUpgradesInZone":2,"Buildings":[]})", true},
        {"Building", R"({"TotalUpgradesInZone":0,"Buildings":[],"InitialProgressionZones":["tea_street"]})", false},
        {"BuildingProgression", R"({"Pending":[],"Fired":["tea_street:3"]})", true},
        {"BuildingProgression", R"({"Pending":[],"Fired":[]})", false},
        {"BuildingProgression", R"({"Pending":[{"ZoneId":"tea_street","AtUpgrade":0}],"Fired":[]})", false},
        {"BuildingProgression", R"({"Pending":[{"ZoneId":"tea_street","AtUpgrade":3}],"Fired":[]})", true},
        {"Resources", R"({"Energy":100,"IsEnergyFirstTimeFree":true})", false},
        {"Resources", R"({"Energy":80,"IsEnergyFirstTimeFree":true})", true},
        {"Resources", R"({"Energy":130})", true},
        {"Resources", R"({"Energy":100,"IsEnergyFirstTimeFree":false})", true},
        {"Experience", R"({"CurrentLevel":1,"CurrentLevelProgress":0.0})", false},
        {"Experience", R"({"CurrentLevel":2,"CurrentLevelProgress":0.0})", true},
        {"Experience", R"({"CurrentLevel":1,"CurrentLevelProgress":0.25})", true},
        {"Experience", R"({"CurrentLevel":1,"CurrentLevelProgress":3})", true},
        {"ExperiencePendingRewards", R"({"Levels":[2]})", true},
        {"Tidewell.LevelSave", R"({"DisplayLevelIndex":1})", true},
        {"Tidewell.LevelSave", R"({"DisplayLevelIndex":0})", false},
        {"Tidewell.ProgressSave", R"({"SeenDialogIds":[],"TutorialStep":0,"ShownNewGeneratorIds":[],"ChestTutorialShown":false})", false},
        {"Tidewell.ProgressSave", R"({"TutorialStep":3})", true},
        {"Tidewell.ProgressSave", R"({"SeenDialogIds":["hello"]})", true},
        {"Tidewell.ProgressSave", R"({"ShownNewGeneratorIds":["box"]})", true},
        {"Tidewell.ProgressSave", R"({"ChestTutorialShown":true})", true},
        {"sdk_reward_ledger", R"({"ProcessedKeys":["tx-1"],"AccountId":""})", true},
        {"sdk_reward_ledger", R"({"ProcessedKeys":[],"AccountId":"abc"})", false},
        // Settings and stores that are not progress, even when they do not read.
        {"audio", R"({"VolumeDatas":[{"AudioType":0,"Volume":0.5}]})", false},
        {"haptic", R"({"IsActive":false})", false},
        {"sdk_purchase_snapshots", R"({"Snapshots":[{"ClientPurchaseId":"c"}]})", false},
        {"audio", "{not json", false},
        {"Experience", "", false},
    };
    for (const auto& c : cases) {
        // The loop goes on after a failed row, so the trace names the key and text that a failure
        // belongs to.
        SCOPED_TRACE(std::string(c.key) + " " + c.json);
        EXPECT_EQ(source.HasPersistableData(Snapshot(File({{c.key, c.json}}))), c.progress);
    }
    // One container with progress among several is enough.
    EXPECT_TRUE(source.HasPersistableData(
        Snapshot(File({{"audio", "{}"}, {"Zone", R"({"CurrentZoneId":"tea_street"})"}, {"MergeGrid", R"({"Cells":[{}]})"}}))));
}

// What the game writes a few seconds into a brand-new game: starting balances, full energy, the
// first zone with its entry step waiting and its first order handed out. A device with only this
// must never be taken for one with progress, or every new device would contest the cloud copy.
TEST_F(SnapshotSourceTest, ANewGamesFirstSaveHoldsNoProgress) {
    // The values sit exactly on the fixture's defaults: 100 coins, 5 gems and 100 energy. The one
    // order added is still pending, and the waiting building step is at upgrade 0. Changing a
    // default in SetUp without changing it here would turn the matching container into progress.
    const std::string fresh = File({
        {"audio", R"({"VolumeDatas":[]})"},
        {"haptic", R"({"IsActive":true})"},
        {"currency:0", R"({"amount":100})"},
        {"currency:1", R"({"amount":5})"},
        {"Resources", R"({"Energy":100,"EnergyTimestampBinary":5251023435815337904,"IsEnergyFirstTimeFree":true})"},
        {"Experience", R"({"CurrentLevel":1,"CurrentLevelProgress":0.0})"},
        {"ExperiencePendingRewards", R"({"Levels":[]})"},
        {"Zone", R"({"CurrentZoneId":"tea_street"})"},
        {"Building", R"({"TotalUpgradesInZone":0,"Buildings":[],"InitialProgressionZones":["tea_street"]})"},
        {"BuildingProgression", R"({"Pending":[{"ZoneId":"tea_street","AtUpgrade":0}],"Fired":[]})"},
        {"sdk_purchase_snapshots", R"({"Snapshots":[]})"},
        {"sdk_redeem_receipts", R"({"Receipts":[]})"},
        {"SpawnerQueue", R"({"Entries":[]})"},
        {"Tasks_tea_street", R"({"ClientOrders":[{"TaskId":"zoneprog_seq_tea_street_0","CharacterId":"rosie","CoinsReward":15,"Items":[{"TypeId":"firefighting","Grade":2}]}],"ProgressionTasks":{"SequentialAdded":1,"RandomSpawnCount":0,"PendingBatchTaskIds":["zoneprog_seq_tea_street_0"]}})"},
        {"MergeGrid", R"({"Cells":[]})"},
    });
    EXPECT_FALSE(source.HasPersistableData(Snapshot(fresh)));
    // A bare save file, with no schema around it, is judged as well and gets the same answer as
    // the wrapped one. An object that has a file member but no schema is refused instead, as the
    // schema test shows.
    EXPECT_FALSE(source.HasPersistableData(fresh));
}

TEST_F(SnapshotSourceTest, AFileThatIsNotAListOfReadableContainersIsAnErrorNotAnAnswer) {
    // The last two rows show two kinds of corrupt container: the Zone text breaks off in the
    // middle, while [1,2] is valid JSON but not an object. Both containers matter for progress, so
    // no answer can be given. A broken audio container, by contrast, simply counts as no progress
    // in the table above.
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {R"({"containers":{"key":"Zone"}})", "save file containers field is not an array"},
        {R"({"containers":[null]})", "save file container entry is not an object"},
        {R"({"containers":["Zone"]})", "save file container entry is not an object"},
        {R"({"containers":[{"key":"Zone","json":"{\"CurrentZoneId\":"}]})", "save container 'Zone' is corrupt"},
        {R"({"containers":[{"key":"MergeGrid","json":"[1,2]"}]})", "save container 'MergeGrid' is corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Message([&] { source.HasPersistableData(Snapshot(c.file)); }), c.message);
    }
    // A file without a container list, a file that is text and a snapshot without a file all
    // answer no instead of throwing. MigrateSnapshot is stricter and refuses a snapshot that has
    // no file object.
    EXPECT_FALSE(source.HasPersistableData(R"({"schema":1,"savedAtUnix":0,"file":{"lastSavedUnix":5}})"));
    EXPECT_FALSE(source.HasPersistableData(R"({"schema":1,"savedAtUnix":0,"file":"text"})"));
    EXPECT_FALSE(source.HasPersistableData(R"({"schema":1,"savedAtUnix":0})"));
}

TEST_F(SnapshotSourceTest, WithoutZoneOrEnergyDataTheirContainersAreNoProgressAndTheGapIsLoggedOnce) {
    SdkSnapshotSource bare;
    // Each container is judged twice, so a count of exactly one log line below proves that the
    // second pass stayed quiet.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(bare.HasPersistableData(Snapshot(File({{"Zone", R"({"CurrentZoneId":"harbour"})"}}))));
        EXPECT_FALSE(bare.HasPersistableData(Snapshot(File({{"Resources", R"({"Energy":3})"}}))));
    }
    EXPECT_EQ(log.Count(Line("zone_database_unavailable", SdkSnapshotSource::MissingConfigDetail)), 1);
    EXPECT_EQ(log.Count(Line("energy_data_unavailable", SdkSnapshotSource::MissingConfigDetail)), 1);
    // Without the currency list a starting balance cannot be told from an earned one.
    EXPECT_TRUE(bare.HasPersistableData(Snapshot(File({{"currency:0", R"({"amount":100})"}}))));

    // Configuring later fills in only what is given.
    bare.Configure(&level, nullptr);
    EXPECT_TRUE(bare.HasPersistableData(Snapshot(File({{"Zone", R"({"CurrentZoneId":"harbour"})"}}))));
    EXPECT_FALSE(bare.HasPersistableData(Snapshot(File({{"Resources", R"({"Energy":3})"}}))));
    // Passing null for the level database does not take away the one given before: harbour is
    // still recognised as a later zone below. Energy 3 can now be compared with the maximum of
    // 100, and 100 coins with the starting balance.
    bare.Configure(nullptr, &energy, &currencies);
    EXPECT_TRUE(bare.HasPersistableData(Snapshot(File({{"Zone", R"({"CurrentZoneId":"harbour"})"}}))));
    EXPECT_TRUE(bare.HasPersistableData(Snapshot(File({{"Resources", R"({"Energy":3})"}}))));
    EXPECT_FALSE(bare.HasPersistableData(Snapshot(File({{"currency:0", R"({"amount":100})"}}))));
}

TEST_F(SnapshotSourceTest, AnUnchangedSaveBuildsTheSameTextAndAChangedOneANewOne) {
    const std::string first = source.BuildSnapshot();
    // The clock moves on by an hour, so a build that stamped the current time would differ in
    // savedAtUnix. Equal text means the earlier stamp is kept for as long as the save's content is
    // the same.
    app.clock().AdvanceUtc(3600);
    EXPECT_EQ(source.BuildSnapshot(), first);

    const Json parsed = Json::parse(first);
    ASSERT_TRUE(parsed.is_object());
    std::vector<std::string> members;
    for (const auto& [name, value] : parsed.items()) members.push_back(name);
    // The order is part of the check, not just the names: Json is the ordered variant, so the
    // members come out as they stand in the text.
    EXPECT_EQ(members, (std::vector<std::string>{"schema", "savedAtUnix", "file"}));
    EXPECT_EQ(parsed["schema"], 1);
    EXPECT_TRUE(parsed["savedAtUnix"].is_number_integer());
    // The file goes in as the save writes it, nested as an object.
    EXPECT_NE(first.find(R"("file":)" + Local() + "}"), std::string::npos);
    EXPECT_EQ(first.back(), '}');

    // The level is changed in the live object and never committed, so the next build must take its
    // text from memory and not from the file on disk.
    SaveController::GetSaveObject<ExperienceSave>(ExperienceSave::KEY)->CurrentLevel = 4;
    const std::string second = source.BuildSnapshot();
    EXPECT_NE(second, first);
    EXPECT_EQ(Json::parse(second)["file"], Json::parse(Local()));
    // The changed save settles on its new text in the same way: building again without another
    // change gives the same bytes.
    EXPECT_EQ(source.BuildSnapshot(), second);
}

TEST_F(SnapshotSourceTest, NoSaveNoSnapshot) {
    save->Unload();
    save.reset();
    app.RunFrames(1);
    // Fatal because the check below means something only when no controller exists; otherwise a
    // normal build would be under test.
    ASSERT_EQ(SaveController::instance, nullptr);
    // The build throws and does not return an empty text, so a caller cannot mistake a missing
    // save system for an empty save.
    EXPECT_EQ(Message([&] { source.BuildSnapshot(); }), "save system is not ready; cannot build a snapshot");
}

TEST_F(SnapshotSourceTest, MigrationWrapsABareSaveAndKeepsAStoredTime) {
    const std::string bare = File({{"Experience", R"({"CurrentLevel":3,"CurrentLevelProgress":0.5})"}});
    // The expected text is put together by hand, so this pins the exact bytes: schema 1 first,
    // then 0 because a bare save carries no snapshot time, then the file with its members in their
    // original order.
    EXPECT_EQ(source.MigrateSnapshot(bare), R"({"schema":1,"savedAtUnix":0,"file":)" + bare + "}");

    // Pretty text comes back compact; the stored time stays.
    const std::string stored = Json::parse(Snapshot(bare)).dump(2);
    EXPECT_EQ(source.MigrateSnapshot(stored), R"({"schema":1,"savedAtUnix":1700000000,"file":)" + bare + "}");
    // A saved time that is not a number does not make the snapshot invalid; it falls back to 0,
    // the value a bare save gets.
    EXPECT_EQ(source.MigrateSnapshot(R"({"schema":1,"savedAtUnix":"soon","file":{"containers":[]}})"),
              R"({"schema":1,"savedAtUnix":0,"file":{"containers":[]}})");

    // Unlike an unreadable time, a missing file or one that is an array leaves nothing to migrate,
    // so both are refused with the same message.
    EXPECT_EQ(Message([&] { source.MigrateSnapshot(R"({"schema":1,"savedAtUnix":5})"); }),
              "snapshot has no save file payload");
    EXPECT_EQ(Message([&] { source.MigrateSnapshot(R"({"schema":1,"file":[1]})"); }),
              "snapshot has no save file payload");
    // Migration is text work only: the save's owner is not asked.
    EXPECT_EQ(ownershipChecks, 0);
}

TEST_F(SnapshotSourceTest, EveryOperationRefusesATextThatIsNoSnapshotOfThisSchema) {
    // With the window closed, ApplySnapshot has a refusal of its own, the live session one.
    // Opening the window leaves the text as the reason to refuse, so the three operations can be
    // held to one message.
    SdkStartupWindow::Open();
    const std::string file = File({{"Experience", R"({"CurrentLevel":3})"}});
    // The schema has to be an integer in the JSON itself: 1.0 is written with its decimal point
    // and refused although it equals 1. The row with 100 nested arrays is well-formed JSON and is
    // refused for its depth alone. A message ending in a colon and a space is a prefix, because
    // the parser's own detail follows it.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "snapshot is empty"},
        {" \n\t", "snapshot is empty"},
        {"{\"schema\":", "snapshot is not valid JSON: "},
        {std::string(100, '[') + std::string(100, ']'), "snapshot is not valid JSON: too_deep"},
        {R"({"file":)" + file + "}", "snapshot schema is missing"},
        {"[1]", "snapshot schema is missing"},
        {Snapshot(file, "1"), "snapshot schema is not an integer"},
        {Snapshot(file, 1.0), "snapshot schema is not an integer"},
        {Snapshot(file, 2), "unsupported snapshot schema 2"},
        {Snapshot(file, -1), "unsupported snapshot schema -1"},
    };
    const std::string before = Local();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string messages[] = {
            Message([&] { source.ApplySnapshot(c.text); }),
            Message([&] { source.MigrateSnapshot(c.text); }),
            Message([&] { source.HasPersistableData(c.text); }),
        };
        for (const auto& m : messages) {
            // For a prefix row the text must also be longer than the prefix, so a refusal that
            // leaves out the parser's detail fails.
            if (c.message.ends_with(": ")) EXPECT_TRUE(m.starts_with(c.message) && m.size() > c.message.size()) << m;
            else EXPECT_EQ(m, c.message);
        }
    }
    EXPECT_EQ(Local(), before);
}

TEST_F(SnapshotSourceTest, AnUnresolvedOwnerStopsBuildApplyAndJudgeAndFailsTheSession) {
    SdkStartupWindow::Open();
    SdkHost::Start();
    // Has to follow Start, which would otherwise leave its own resolver in place and hide the
    // test's user.
    ResolveUser();
    ownerError = "the save belongs to another account";
    const std::string snapshot = Snapshot(File({{"Experience", R"({"CurrentLevel":3})"}}));
    const std::string before = Local();
    const std::string expected = "local save ownership is unresolved: " + ownerError;
    EXPECT_EQ(Message([&] { source.BuildSnapshot(); }), expected);
    EXPECT_EQ(Message([&] { source.ApplySnapshot(snapshot); }), expected);
    EXPECT_EQ(Message([&] { source.HasPersistableData(snapshot); }), expected);
    // One question for each of the three calls. The log count below matches it, so each refusal is
    // reported, not just the first.
    EXPECT_EQ(ownershipChecks, 3);
    EXPECT_EQ(log.Count(Line("cloud_ownership_unresolved", ownerError)), 3);
    EXPECT_EQ(SdkHost::State(), SdkHostState::Failed);
    EXPECT_EQ(Local(), before);
    // Migration still works while the owner is unresolved, and the count staying at 3 shows that
    // it never asked.
    EXPECT_NO_THROW(source.MigrateSnapshot(snapshot));
    EXPECT_EQ(ownershipChecks, 3);

    // Nobody signed in: the session is not failed, the call still is.
    SdkHost::ResetForTests();
    SdkHost::Start();
    ResolveUser();
    user.clear();
    EXPECT_EQ(Message([&] { source.BuildSnapshot(); }), expected);
    EXPECT_NE(SdkHost::State(), SdkHostState::Failed);
}

TEST_F(SnapshotSourceTest, TheOwnerCheckIsToldWhetherTheLiveSaveHasProgress) {
    // The scripted resolver stores what the source's callback said about the live save, so each
    // build refreshes localProgressSeen. The fresh save answers no; raising the level to 2 in
    // memory, without a commit, is enough to turn it into yes.
    source.BuildSnapshot();
    EXPECT_FALSE(localProgressSeen);
    SaveController::GetSaveObject<ExperienceSave>(ExperienceSave::KEY)->CurrentLevel = 2;
    source.BuildSnapshot();
    EXPECT_TRUE(localProgressSeen);
    EXPECT_TRUE(source.LocalSaveHasProgress());
}

// A local save holding a paid key, a purchase waiting for its result and a gift code not yet paid.
class SnapshotApplyTest : public SnapshotSourceTest {
protected:
    void SetUp() override {
        // Goes first because it resets the start-up window and creates the save; a window opened
        // or records added before it would be lost.
        SnapshotSourceTest::SetUp();
        SdkStartupWindow::Open();
        // Records are compared by derived account id, so both ids are made with the same function
        // that the stores' owners go through.
        me = SdkDiagnostics::AccountId(kUser);
        other = SdkDiagnostics::AccountId("u-0002");
        SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->Add("tx-paid");
        PurchaseSnapshotRecord record;
        record.ClientPurchaseId = "c0ffee";
        record.ProductId = "gems_100";
        record.AccountId = me;
        SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)->Add(record);
        RedeemReceiptRecord receipt;
        receipt.TransactionKey = "rd-pending";
        receipt.AccountId = me;
        SaveController::GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY)->AddOrReplace(receipt);
        std::string error;
        // Commits the three records, so each test starts with them written out and not merely held
        // in memory. The reason is printed if the commit fails.
        ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    }

    // A cloud file that keeps everything the local save holds, with the given changes.
    std::string Cloud(const std::string& ledgerAccount, const std::string& recordAccount,
                      const std::string& receiptAccount, std::vector<std::string> keys = {"tx-paid", "tx-cloud"},
                      bool withRecord = true, bool withReceipt = true,
                      std::vector<std::pair<std::string, std::string>> extra = {}) const {
        Json ledger{{"ProcessedKeys", keys}, {"AccountId", ledgerAccount}};
        Json records = Json::array();
        if (withRecord) records.push_back({{"ClientPurchaseId", "c0ffee"}, {"AccountId", recordAccount}});
        // A null entry sits among the purchase records in each cloud file, so the snapshots that
        // are accepted also prove that the check passes over an entry that is not an object.
        records.push_back(nullptr);
        Json receipts = Json::array();
        if (withReceipt) receipts.push_back({{"TransactionKey", "rd-pending"}, {"AccountId", receiptAccount}, {"State", 0}});
        std::vector<std::pair<std::string, std::string>> containers = {
            {"Experience", R"({"CurrentLevel":7,"CurrentLevelProgress":0.5})"},
            {"sdk_reward_ledger", ledger.dump()},
            {"sdk_purchase_snapshots", Json{{"Snapshots", records}}.dump()},
            {"sdk_redeem_receipts", Json{{"Receipts", receipts}}.dump()},
        };
        // Extras go last, so one may repeat a key used above. In the refusal table the first
        // receipt container belongs to this account and only the added one names account 0a, so
        // the refusal has to come from the later duplicate. The same holds for the ledger of the
        // wrong shape: the first ledger is well formed.
        containers.insert(containers.end(), extra.begin(), extra.end());
        return Snapshot(File(containers));
    }

    std::string me;
    std::string other;
};

TEST_F(SnapshotApplyTest, ASnapshotThatKeepsEverythingOwedReplacesTheSaveInsideTheStartUpWindow) {
    source.ApplySnapshot(Cloud(me, me, me));
    EXPECT_TRUE(log.Has(Line("snapshot_applied")));
    // Level 7 comes from the cloud file. The object is fetched again after the apply instead of
    // being kept from before, since the save has been replaced.
    EXPECT_EQ(SaveController::GetSaveObject<ExperienceSave>(ExperienceSave::KEY)->CurrentLevel, 7);
    EXPECT_TRUE(SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->Contains("tx-cloud"));
    EXPECT_EQ(SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->AccountId, me);

    // An unclaimed ledger (older saves) and records without an account are no other account's;
    // a gift code already paid in the cloud copy (its key in the ledger) is not lost.
    source.ApplySnapshot(Cloud("", "", "", {"tx-paid", "tx-cloud", "rd-pending"}, true, false));
    // After the first apply the local ledger holds tx-cloud as well as tx-paid, so the second
    // snapshot has to carry both or it would be refused for lacking a paid reward. It drops the
    // receipt, but rd-pending among its keys accounts for it.
    EXPECT_EQ(log.Count(Line("snapshot_applied")), 2);
    EXPECT_TRUE(SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->Contains("rd-pending"));
}

TEST_F(SnapshotApplyTest, OutsideTheStartUpWindowNothingIsTouched) {
    SdkStartupWindow::Close();
    const std::string before = Local();
    // The snapshot is the one the previous test accepts, so the closed window is the sole reason
    // for the refusal.
    EXPECT_EQ(Message([&] { source.ApplySnapshot(Cloud(me, me, me)); }), "snapshot projection failed: live session active");
    EXPECT_EQ(Local(), before);
    // The window is checked before the owner, so a call made too late does not even ask whose save
    // this is.
    EXPECT_EQ(ownershipChecks, 0);
    EXPECT_FALSE(log.Has(Line("snapshot_applied")));
}

TEST_F(SnapshotApplyTest, ASnapshotThatWouldLoseOrMisplaceARewardIsRefusedAndTheSaveStays) {
    // The reason is the part after the common prefix. It is empty for the row without a payload,
    // which is refused earlier with a message that has no prefix. The exact text matters: it shows
    // that the intended check stopped the snapshot and not another one that happened to come
    // first.
    const struct {
        const char* what;
        std::string snapshot;
        std::string reason;
    } cases[] = {
        {"ledger of another account", Cloud(other, me, me), "reward ledger belongs to another account"},
        {"purchase of another account", Cloud(me, other, me), "a purchase record belongs to another account"},
        {"receipt of another account", Cloud(me, me, other), "a gift-code receipt belongs to another account"},
        {"paid key missing", Cloud(me, me, me, {"tx-cloud"}), "reward ledger lacks a reward this save has paid"},
        {"receipt of another account, older spelling",
         Cloud(me, me, me, {"tx-paid"}, true, true,
               {{"sdk_redeem_receipts", R"({"Receipts":[{"TransactionKey":"rd-pending","accountId":"0a","State":0}]})"}}),
         "a gift-code receipt belongs to another account"},
        {"pending purchase missing", Cloud(me, me, me, {"tx-paid"}, false), "a pending purchase record is missing"},
        {"pending receipt missing", Cloud(me, me, me, {"tx-paid"}, true, false), "a pending gift-code receipt is missing"},
        {"container without json", Snapshot(R"({"containers":[{"key":"Zone"}]})"),
         "save file container entry has no text key and json"},
        {"container key not text", Snapshot(R"({"containers":[{"key":5,"json":"{}"}]})"),
         "save file container entry has no text key and json"},
        {"container entry not an object", Snapshot(R"({"containers":[[]]})"), "save file container entry is not an object"},
        {"settings container corrupt", Cloud(me, me, me, {"tx-paid"}, true, true, {{"audio", "{oops"}}),
         "save container 'audio' is corrupt"},
        {"ledger of the wrong shape", Cloud(me, me, me, {}, true, true, {{"sdk_reward_ledger", R"({"ProcessedKeys":7})"}}),
         "save container 'sdk_reward_ledger' is corrupt"},
        {"no payload", R"({"schema":1,"savedAtUnix":0,"file":null})", ""},
    };
    const std::string before = Local();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = Message([&] { source.ApplySnapshot(c.snapshot); });
        if (c.reason.empty()) EXPECT_EQ(message, "snapshot has no save file payload");
        else EXPECT_EQ(message, "snapshot projection failed: " + c.reason);
        // Checked after each row because the rows share one save; a refusal that changed it would
        // alter what the later rows are judged against.
        EXPECT_EQ(Local(), before);
    }
    EXPECT_FALSE(log.Has(Line("snapshot_applied")));

    // Another account signed in: the very snapshot that fits this one is foreign to them.
    user = "u-0002";
    // Ownership is judged against whoever is signed in now. The ledger, the purchase and the
    // receipt are all foreign to this user, and the message names the ledger, so that is the check
    // that comes first.
    EXPECT_EQ(Message([&] { source.ApplySnapshot(Cloud(me, me, me)); }),
              "snapshot projection failed: reward ledger belongs to another account");
    EXPECT_EQ(Local(), before);
}

TEST_F(SnapshotApplyTest, AFileTheSaveCannotReadIsRefusedWithTheSaveReason) {
    Json snapshot = Json::parse(Cloud(me, me, me));
    // The count is a number in a normal file, here 3. The containers still keep everything owed,
    // so the reward checks have nothing to object to and the refusal has to come from reading the
    // file as a save.
    snapshot["file"]["saveCount"] = "many";
    const std::string before = Local();
    const std::string message = Message([&] { source.ApplySnapshot(snapshot.dump()); });
    // Compared as a prefix because the save's own reason may follow it.
    EXPECT_TRUE(message.starts_with("snapshot projection failed: payload is not a save file")) << message;
    EXPECT_EQ(Local(), before);
    EXPECT_FALSE(log.Has(Line("snapshot_applied")));
}

}  // namespace
}  // namespace game
