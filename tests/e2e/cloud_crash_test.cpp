// The cloud copy through a kill: a second device killed at each file call while the cloud copy
// replaces its fresh save comes back with the account's board, a readable save and the account as
// its owner, and never sends its fresh profile over the account's copy; and a game killed after a
// change but before that change's autosave starts again with everything the cloud copy or the
// disk held, nothing twice.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/account_play.h"
#include "e2e/standalone_server.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

const char* kUnreadableSave = "[Save]: Failed to read save";
const char* kTempDropped = "the temporary file of an interrupted write is incomplete; it was discarded";

std::vector<std::string> With(std::vector<std::string> flags, std::initializer_list<std::string> more) {
    flags.insert(flags.end(), more);
    return flags;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The user id of the backend's only account.
std::string OnlyUser(const e2e::StandaloneServer& server) {
    std::stringstream listing(server.Admin("accounts list"));
    std::string line, user;
    int accounts = 0;
    while (std::getline(listing, line)) {
        const json account = json::parse(line, nullptr, false);
        if (!account.is_object() || !account.contains("userId")) continue;
        user = account["userId"].get<std::string>();
        ++accounts;
    }
    return accounts == 1 ? user : "";
}

std::string NewLinkCode(const e2e::StandaloneServer& server, const std::string& user) {
    const std::string answer = server.Admin("accounts link-code --user " + user);
    const json link = json::parse(answer, nullptr, false);
    if (!link.is_object() || !link.contains("linkCode")) ADD_FAILURE() << "the backend made no link code: " << answer;
    return link.is_object() ? link.value("linkCode", "") : "";
}

std::vector<std::string> DamagedCopies(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("save.save.damaged-")) found.push_back(name);
    }
    return found;
}

bool AnyToastStartsWith(const json& state, const std::string& prefix) {
    if (!state.is_object() || !state["toasts"].is_array()) return false;
    for (const auto& toast : state["toasts"])
        if (toast.is_string() && toast.get<std::string>().starts_with(prefix)) return true;
    return false;
}

// Runs frames until the game is gone or the host is ready; true when it died first.
bool DiesBeforeReady(e2e::LiveGame& game) {
    for (int i = 0; i < 300; ++i) {
        const json state = game.Ask({{"cmd", "state"}});
        if (state.is_null()) return game.Wait() == -1;
        if (state.is_object() && state["host"].is_object() && state["host"].value("state", "") == "Ready") return false;
        game.Ask({{"cmd", "frames"}, {"n", 2}});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class CloudCrash : public ::testing::Test {
protected:
    // A command written to a game that has just ended must fail, not end the test process.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

// The account as device A left it: a merge on the board, in the cloud copy, and the backend
// stopped so that each run can start one of its own on a copy of its data.
struct PlayedAccount {
    e2e::ScratchDir serverDir, deviceA;
    std::string user;
    json played;
    int gems = -1;
};

void PlayOnA(PlayedAccount& account) {
    auto server = std::make_unique<e2e::StandaloneServer>(account.serverDir.path);
    ASSERT_GT(server->port, 0) << "the standalone backend did not start";
    {
        auto game = e2e::StartGame(account.deviceA.path, With(server->GameFlags(), {"--seed", "7", "--player", "a"}));
        e2e::WaitReady(*game);
        e2e::SettleAfterStart(*game);
        ASSERT_TRUE(e2e::Merge(*game, {1, 0}, {2, 0}));
        e2e::WaitForCloudCopy(*game);
        const json state = game->Ask({{"cmd", "state"}});
        account.played = e2e::Items(state);
        account.gems = e2e::Gems(state);
        ASSERT_EQ(e2e::Quit(*game), 0);
    }
    account.user = OnlyUser(*server);
    ASSERT_FALSE(account.user.empty());
}

// One crash run's own backend, on a copy of the account's data, and the link codes its devices
// sign in with. All are made before any run starts: a backend or an administration command
// started while another thread arms a game's crash point in the environment races with it (the
// command's answer came back empty), and could take the point or the game's pipes along.
struct ApplyRun {
    std::string point;
    // After the first kill the temporary file loses its second half, as unsynced data may in a
    // power cut.
    bool cutTemp = false;
    e2e::ScratchDir dir;
    std::unique_ptr<e2e::StandaloneServer> server;
    std::string linkB, linkC;
};

void PrepareRun(const PlayedAccount& account, ApplyRun& run) {
    const fs::path data = fs::path(run.dir.path) / "server";
    fs::copy(account.serverDir.path, data, fs::copy_options::recursive);
    run.server = std::make_unique<e2e::StandaloneServer>(data.string());
    ASSERT_GT(run.server->port, 0) << "the standalone backend did not start on the copy";
    run.linkB = NewLinkCode(*run.server, account.user);
    run.linkC = NewLinkCode(*run.server, account.user);
}

// Device B links to the account and is killed at the run's point while the first sync applies
// the cloud copy; started again it must end with the account's board in a save that reads, owned
// by the account, and a third fresh device that links afterwards must still get that board from
// the cloud copy: B's fresh profile was never uploaded over it.
void ApplyKilledAt(const PlayedAccount& account, const ApplyRun& run) {
    const std::string& point = run.point;
    SCOPED_TRACE("crash point " + point + (run.cutTemp ? ", the temporary file cut short" : ""));
    const e2e::StandaloneServer& server = *run.server;
    const std::vector<std::string> flags = With(server.GameFlags(), {"--seed", "7", "--player", ""});
    const fs::path deviceB = fs::path(run.dir.path) / "b";
    fs::create_directories(deviceB);
    const std::string accountId = e2e::AccountOf(account.deviceA.path, "a");

    // Killed twice: first while the apply makes the device's first save, then, started again
    // (the host saw no version of the copy settle, so the first sync applies it again), while it
    // replaces the save the first kill left. What each kill left goes with the failure messages.
    std::string left;
    for (const char* kill : {"first", "second"}) {
        auto game = e2e::StartGame(deviceB.string(), flags, point);
        if (kill == std::string("first")) {
            ASSERT_TRUE(e2e::LinkDevice(*game, account.user, run.linkB));
        }
        ASSERT_TRUE(DiesBeforeReady(*game)) << "the " << kill << " apply was not killed";
        if (run.cutTemp && kill == std::string("first")) {
            const fs::path temp = deviceB / "save.save.tmp";
            ASSERT_TRUE(fs::exists(temp));
            fs::resize_file(temp, fs::file_size(temp) / 2);
        }
        left += std::string(left.empty() ? "" : "; ") + kill + " kill left";
        for (const auto& entry : fs::directory_iterator(deviceB))
            if (entry.path().filename().string().starts_with("save.")) left += " " + entry.path().filename().string();
    }
    SCOPED_TRACE(left);
    ::testing::Test::RecordProperty(point + (run.cutTemp ? " cut" : ""), left);

    {
        auto game = e2e::StartGame(deviceB.string(), flags);
        const json ready = e2e::WaitReady(*game);
        EXPECT_FALSE(AnyToastStartsWith(ready, "Your save could not be read")) << ready["toasts"].dump();
        EXPECT_FALSE(AnyToastStartsWith(ready, "Part of your save could not be read")) << ready["toasts"].dump();
        const json state = e2e::SettleAfterStart(*game);
        EXPECT_FALSE(state["dialog"].value("shown", true)) << "a returning player was welcomed as a new one";
        EXPECT_EQ(e2e::Items(state), account.played);
        EXPECT_EQ(e2e::Gems(state), account.gems);
        EXPECT_EQ(e2e::Quit(*game), 0);
    }
    EXPECT_EQ(ReadText(deviceB / "player_owner.json"), accountId);
    EXPECT_EQ(DamagedCopies(deviceB), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(deviceB / "save.save.tmp"));
    EXPECT_FALSE(fs::exists(deviceB / "account_quarantine")) << "the account's own save was set aside";
    // A whole temporary file is taken as the save; a cut one is dropped (the reader logs it as an
    // interrupted write, and the apply brings the copy back), never set aside as a damaged save.
    const std::string log = ReadText(deviceB / "mergeshire.log");
    EXPECT_EQ(log.find(kUnreadableSave) != std::string::npos, run.cutTemp) << log;
    EXPECT_EQ(log.find(kTempDropped) != std::string::npos, run.cutTemp) << log;

    {
        const fs::path deviceC = fs::path(run.dir.path) / "c";
        fs::create_directories(deviceC);
        auto game = e2e::StartGame(deviceC.string(), flags);
        ASSERT_TRUE(e2e::LinkDevice(*game, account.user, run.linkC));
        e2e::WaitReady(*game);
        const json state = e2e::SettleAfterStart(*game);
        EXPECT_EQ(e2e::Items(state), account.played) << "the cloud copy lost the account's board";
        EXPECT_EQ(e2e::Gems(state), account.gems);
        EXPECT_EQ(e2e::Quit(*game), 0);
    }

    // A itself, started again against this backend, still has its board.
    const fs::path deviceA = fs::path(run.dir.path) / "a";
    fs::copy(account.deviceA.path, deviceA, fs::copy_options::recursive);
    auto game = e2e::StartGame(deviceA.string(), With(server.GameFlags(), {"--seed", "7", "--player", "a"}));
    e2e::WaitReady(*game);
    EXPECT_EQ(e2e::Items(e2e::SettleAfterStart(*game)), account.played);
    EXPECT_EQ(e2e::Quit(*game), 0);
}

TEST_F(CloudCrash, ApplyKilledAtEachFileCallEndsWithTheAccountsBoardAndLeavesItsCloudCopyAlone) {
    PlayedAccount account;
    ASSERT_NO_FATAL_FAILURE(PlayOnA(account));
    std::vector<std::unique_ptr<ApplyRun>> runs;
    for (const char* step : {"tmp_written", "tmp_synced", "tmp_closed", "replaced", "dir_synced", "committed"}) {
        runs.push_back(std::make_unique<ApplyRun>());
        runs.back()->point = std::string("apply.") + step;
        ASSERT_NO_FATAL_FAILURE(PrepareRun(account, *runs.back()));
    }
    runs.push_back(std::make_unique<ApplyRun>());
    runs.back()->point = "apply.tmp_written";
    runs.back()->cutTemp = true;
    ASSERT_NO_FATAL_FAILURE(PrepareRun(account, *runs.back()));
    // Each run has its own backend and devices: they run side by side.
    std::vector<std::thread> threads;
    for (const auto& run : runs) threads.emplace_back([&account, &run] { ApplyKilledAt(account, *run); });
    for (auto& thread : threads) thread.join();
}

// One device: a merge the cloud copy holds, a second merge, and a SIGKILL long before the
// autosave (10 s of game time) could write it. Started again, the first merge is there, nothing is
// paid or welcomed twice, and the second merge is back only if it reached the disk before the kill:
// what never left memory is the one thing a kill may take.
TEST_F(CloudCrash, KilledBeforeTheAutosaveAfterASnapshotStartsWithWhatTheDiskOrTheCloudCopyHeld) {
    e2e::ScratchDir dir;
    const std::vector<std::string> player = {"--player", "first", "--seed", "7"};
    const fs::path save = fs::path(dir.path) / "save.save";
    json first, second;
    int gems = -1;
    std::string onDisk;
    {
        auto game = e2e::StartGame(dir.path, player);
        e2e::WaitReady(*game);
        e2e::SettleAfterStart(*game);
        ASSERT_TRUE(e2e::Merge(*game, {1, 0}, {2, 0}));
        e2e::WaitForCloudCopy(*game);
        const json state = game->Ask({{"cmd", "state"}});
        ASSERT_GT(state["cloud"].value("lastSnapshotAtUnix", 0), 0) << state["cloud"].dump();
        first = e2e::Items(state);
        gems = e2e::Gems(state);
        onDisk = ReadText(save);

        ASSERT_TRUE(e2e::Ok(game->Ask({{"cmd", "dragCell"}, {"from", {2, 0}}, {"to", {3, 0}}})));
        game->Ask({{"cmd", "frames"}, {"n", 10}});
        second = e2e::Items(game->Ask({{"cmd", "state"}}));
        ASSERT_NE(second, first) << "the second merge did not happen";
        ::kill(game->pid, SIGKILL);
        ASSERT_EQ(game->Wait(), -1);
    }
    const bool secondOnDisk = ReadText(save) != onDisk;

    auto game = e2e::StartGame(dir.path, player);
    const json ready = e2e::WaitReady(*game);
    EXPECT_FALSE(AnyToastStartsWith(ready, "Your save could not be read")) << ready["toasts"].dump();
    const json state = e2e::SettleAfterStart(*game);
    EXPECT_FALSE(state["dialog"].value("shown", true)) << "a returning player was welcomed as a new one";
    EXPECT_EQ(e2e::Gems(state), gems);
    const json board = e2e::Items(state);
    EXPECT_TRUE(board == first || board == second) << board.dump();
    // What never reached the disk may be lost with the kill; what did may not.
    if (secondOnDisk) {
        EXPECT_EQ(board, second) << "the second merge was on the disk but is gone";
    }
    RecordProperty("second_merge", board == second ? (secondOnDisk ? "kept from the disk" : "kept from the cloud copy")
                                                   : "lost: it never reached the disk");
    EXPECT_EQ(e2e::Quit(*game), 0);
    EXPECT_EQ(DamagedCopies(dir.path), std::vector<std::string>{});
}

}  // namespace
