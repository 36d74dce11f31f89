// The "account" and "cloud" automation sections over a real save folder: a marker, another
// account's save set aside, its carry-over file and a damaged one; what scripts read must match
// the files, and no id may appear except as its short hash.
#include "game/account/account_automation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/node.h"
#include "game/account/sdk_local_save_owner.h"
#include "game/account/sdk_pending_carry_over.h"
#include "game/account/sdk_snapshot_source.h"
#include "game/commerce/commerce_registration.h"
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

using json = nlohmann::json;

// Builds a real save in a temporary folder, puts files or host events in place, then reads the two
// sections as JSON and compares them. The sections are read both by name through
// AutomationState::SectionSnapshot, which needs the registration done in SetUp, and straight from
// AccountAutomation. The user resolver and the wrapper factory are installed before the save
// routine starts, because loading the save depends on them. Host, window, snapshot, save and
// commerce state is global and outlives a test, so the fixture resets it.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class AccountAutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        SdkSnapshotSource::ResetForTests();
        SdkStartupWindow::ResetForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        app.LoadEmptyScene();
        SdkDiagnostics::UserIdResolver = [this] { return user; };
        // The factory keeps its own copy of the path, so it does not reach back into the fixture
        // when it is called.
        const auto folder = dir.Path();
        SaveController::wrapperFactory = [folder] { return std::make_unique<DefaultSaveWrapper>(folder); };
        owner = engine::Node::Create("[Initializer]");
        auto* runner = owner->AddComponent<Runner>();
        save = std::make_unique<SaveInitModule>();
        runner->StartRoutine(save->InitAsync(owner));
        // No frame has run since StartRoutine, so the load has to finish inside that call. If this
        // fails, gtest skips the test body but still runs TearDown, which is why TearDown checks
        // `save` before using it.
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
        AccountAutomation::Register();
    }
    void TearDown() override {
        // The sections are taken away before the save they report on is unloaded.
        AccountAutomation::Unregister();
        if (save) save->Unload();
        save.reset();
        // The frame runs while commerce and the save keys are still registered, so whatever Unload
        // left for the next frame still finds them.
        app.RunFrames(1);
        ResetCommerceForTests();
        ResetSaveForTests();
        SdkSnapshotSource::ResetForTests();
        SdkStartupWindow::ResetForTests();
        ResetSdkForTests();
    }

    // Every id the folder holds, raw: none of them may appear in what a script reads.
    void ExpectNoRawIds(const json& section) const {
        // Searching the dumped text finds an id at any depth, in a member name as well as in a
        // value.
        const std::string text = section.dump();
        for (const std::string& raw : {user, bobUser, SdkDiagnostics::AccountId(user), bob, carol})
            EXPECT_EQ(text.find(raw), std::string::npos) << raw << " in " << text;
    }

    // Adds nothing to Component; it only gives the node something on which StartRoutine can be
    // called.
    struct Runner : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir{"account-automation"};
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    std::unique_ptr<SaveInitModule> save;
    std::string user = "alice@mergeshire.example";
    std::string bobUser = "bob@mergeshire.example";
    // Built from bobUser by its initializer, so it has to stay declared after it: members are
    // initialized in declaration order.
    std::string bob = SdkDiagnostics::AccountId(bobUser);
    std::string carol = SdkDiagnostics::AccountId("carol@mergeshire.example");
};

TEST_F(AccountAutomationTest, TheAccountSectionCountsWhatIsSetAsideAndOwedByHashOnly) {
    const std::string alice = SdkDiagnostics::AccountId(user);
    std::string error;
    ASSERT_TRUE(SdkLocalSaveOwner::TryWriteOwner(alice, error)) << error;

    // Bob's save, set aside when Alice signed in, and one nobody could claim.
    const auto quarantine = dir / std::string(SdkLocalSaveOwner::QuarantineFolderName);
    WriteText(quarantine / bob / "save.save", "{}");
    WriteText(quarantine / bob / "save.save.bak", "{}");
    // This folder is named by a fixed word and not by an account id, so the section is expected to
    // show "unclaimed" as it stands where Bob's folder shows a hash.
    WriteText(quarantine / std::string(SdkLocalSaveOwner::UnclaimedOwnerId) / "save.json", "{}");
    // What Bob is owed, a damaged file of Carol's, and companions that are not carry-over files.
    SdkPendingCarryOver::Contents owed;
    // Two purchases, one receipt and three ledger keys: three different counts, so a section that
    // mixed up the lists would not match.
    owed.accountId = bob;
    owed.purchases.resize(2);
    owed.purchases[0].ClientPurchaseId = "0123456789abcdef0123456789abcdef";
    owed.purchases[1].ClientPurchaseId = "fedcba9876543210fedcba9876543210";
    for (auto& p : owed.purchases) p.ProductId = "gems_100", p.AccountId = bob;
    owed.receipts.resize(1);
    owed.receipts[0].TransactionKey = "rd-1";
    owed.receipts[0].AccountId = bob;
    owed.ledger = {"tx-1", "tx-2", "tx-3"};
    // Bob's file goes through the class's own serializer and verified write, while Carol's below
    // is raw text so that it can be broken.
    ASSERT_TRUE(SdkPendingCarryOver::TryWriteVerified(SdkPendingCarryOver::PathFor(bob),
                                                      SdkPendingCarryOver::ToJson(owed), error))
        << error;
    // The text breaks off just after the purchases array opens, so it cannot be parsed. The
    // section must still list Carol by hash with an error, which it can only take from the file's
    // name.
    WriteText(SdkPendingCarryOver::PathFor(carol), R"({"accountId":")" + carol + R"(","purchases":[)");
    // A temp file beside a carry-over file must not turn up as a third item.
    WriteText(SdkPendingCarryOver::PathFor(carol).string() + ".tmp", "{}");

    const json section = engine::automation::AutomationState::SectionSnapshot("account");
    EXPECT_EQ(section["owner"], SdkDiagnostics::Hash8(alice));
    EXPECT_EQ(section["ownerState"], "Owner");
    EXPECT_EQ(section["quarantine"],
              json::parse(R"([{"owner":")" + SdkDiagnostics::Hash8(bob) +
                          R"(","files":["save.save","save.save.bak"]},{"owner":"unclaimed","files":["save.json"]}])"));
    // Listed in the order of the files' names: the order says nothing the hashes do not.
    json bobItem = {{"account", SdkDiagnostics::Hash8(bob)}, {"purchases", 2}, {"receipts", 1}, {"ledger", 3}};
    json carolItem = {{"account", SdkDiagnostics::Hash8(carol)}, {"error", "does not read"}};
    // The account ids are computed, so the test compares them to find out which file comes first
    // instead of fixing the order.
    EXPECT_EQ(section["carryOver"], bob < carol ? json::array({bobItem, carolItem}) : json::array({carolItem, bobItem}));
    EXPECT_EQ(section["startupWindowOpen"], false);
    EXPECT_TRUE(section["gateOpen"].is_null());  // no purchase flow wired in this test
    ExpectNoRawIds(section);

    SdkStartupWindow::Open();
    // The section was already read once with the window closed; the new value shows that it is
    // worked out at each read and not kept from registration.
    EXPECT_EQ(AccountAutomation::AccountSection()["startupWindowOpen"], true);
}

TEST_F(AccountAutomationTest, EveryMarkerReadsAsItsStateWithoutItsText) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* state;
    };
    // The second case writes Bob's raw user id into the marker, so a section that echoed the
    // marker's text would fail the id check in the loop.
    const std::vector<Case> cases = {
        {"no marker", [](const auto&) {}, "Absent"},
        {"the user id instead of an account id", [this](const auto& m) { WriteText(m, bobUser); }, "Invalid"},
        {"a folder where the marker goes", [](const auto& m) { std::filesystem::create_directories(m); }, "Unreadable"},
    };
    for (const auto& c : cases) {
        // The last case leaves a folder at this path and the first expects nothing there;
        // remove_all copes with a file, a folder or a missing path.
        std::filesystem::remove_all(SdkLocalSaveOwner::MarkerPath());
        c.make(SdkLocalSaveOwner::MarkerPath());
        const json section = AccountAutomation::AccountSection();
        EXPECT_EQ(section["ownerState"], c.state) << c.name;
        // Even a marker with text in it gives an empty owner unless that text is an account id;
        // only ownerState tells the three cases apart.
        EXPECT_EQ(section["owner"], "") << c.name;
        EXPECT_EQ(section["quarantine"], json::array()) << c.name;
        EXPECT_EQ(section["carryOver"], json::array()) << c.name;
        ExpectNoRawIds(section);
    }
}

TEST_F(AccountAutomationTest, TheCloudSectionFollowsTheHostsSyncAndTheLastSnapshotBuilt) {
    // Takes the place of the ownership check and agrees at once, so BuildSnapshot can go on
    // although this test writes no marker.
    SdkSnapshotSource::ownershipResolverForTests = [](std::function<bool()>, std::string&) { return true; };
    // Before the host starts, the section still has its full shape, with an empty state, a zero
    // time and false.
    EXPECT_EQ(engine::automation::AutomationState::SectionSnapshot("cloud"),
              json::parse(R"({"syncState":"","lastSnapshotAtUnix":0,"firstSyncSettled":false})"));

    SdkHost::Start();
    SdkHost::OnRawEvent("CloudSyncStateChanged", R"({"state":"LOADING"})");
    EXPECT_EQ(AccountAutomation::CloudSection()["syncState"], "LOADING");
    // LOADING means a sync is under way, so the first one does not count as settled until IDLE
    // arrives.
    EXPECT_EQ(AccountAutomation::CloudSection()["firstSyncSettled"], false);
    SdkHost::OnRawEvent("CloudSyncStateChanged", R"({"state":"IDLE"})");
    EXPECT_EQ(AccountAutomation::CloudSection()["syncState"], "IDLE");
    EXPECT_EQ(AccountAutomation::CloudSection()["firstSyncSettled"], true);

    SdkSnapshotSource source;
    const json built = json::parse(source.BuildSnapshot());
    EXPECT_EQ(AccountAutomation::CloudSection()["lastSnapshotAtUnix"], built["savedAtUnix"]);
    // Guards the comparison above, which would also hold if both sides had stayed at zero.
    EXPECT_NE(built["savedAtUnix"], 0);
    // An unchanged save gives the same snapshot, from the same moment.
    app.clock().AdvanceUtc(3600);
    EXPECT_EQ(json::parse(source.BuildSnapshot())["savedAtUnix"], built["savedAtUnix"]);
    EXPECT_EQ(AccountAutomation::CloudSection()["lastSnapshotAtUnix"], built["savedAtUnix"]);

    // A new start has seen no sync yet.
    SdkHost::Stop();
    SdkHost::Start();
    // Stop and Start must drop the earlier IDLE, or a script would take the last run's sync for
    // this one's.
    EXPECT_EQ(AccountAutomation::CloudSection()["syncState"], "");
    SdkHost::Stop();
}

}  // namespace
}  // namespace game
