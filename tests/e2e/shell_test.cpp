// The interface shell as a player uses it: the welcome, board and town, the settings page,
// notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {
// Compares whole paths, so a listed parent or child of the node does not count. The test uses it
// both ways, to see that one page's button is there and the other page's is not.
bool Listed(const json& state, const std::string& path) {
    for (const auto& n : state["nodes"])
        if (n["path"] == path) return true;
    return false;
}
int Coins(const json& state) { return state["currencies"]["Coins"].get<int>(); }
int Energy(const json& state) { return state["energy"]["current"].get<int>(); }
}  // namespace

TEST(Shell, SwitchesModesOpensSettingsTogglesSoundAndShowsNotices) {
    e2e::ScratchDir dir;
    const std::string shots = dir.path + "/";
    std::vector<json> cmds = {{{"cmd", "wait"}, {"seconds", 3.0}}};
    // Queues a state command and returns its index. Nothing runs until RunGame gets the whole
    // list, and replies are matched to commands by position, so the index later picks the right
    // reply. With only the wait queued, the first call returns 1.
    auto state = [&] {
        cmds.push_back({{"cmd", "state"}});
        return cmds.size() - 1;
    };
    const size_t welcome = state();
    // Taken before the append, so it is the index of the first closing command, where
    // ClosedWelcome starts reading the replies.
    const size_t closing = cmds.size();
    e2e::Append(cmds, e2e::CloseWelcome());
    // No state is queued here: the reply to the last command from CloseWelcome is read below as a
    // state, so that list has to end with a command that answers with one.
    const size_t board = cmds.size() - 1;
    e2e::Append(cmds, {{{"cmd", "screenshot"}, {"path", shots + "board.png"}},
                       {{"cmd", "tap"}, {"node", "UI/Board Page/Town Button"}},
                       {{"cmd", "wait"}, {"seconds", 0.5}}});
    const size_t town = state();
    e2e::Append(cmds, {{{"cmd", "screenshot"}, {"path", shots + "town.png"}},
                       {{"cmd", "tap"}, {"node", "UI/Header/Safe Area/Bar/Settings Button"}},
                       {{"cmd", "wait"}, {"seconds", 0.5}}});
    const size_t settings = state();
    e2e::Append(cmds, {{{"cmd", "tap"}, {"node", "UI/Settings/Panel/Content/Sound Group/Sound Toggle"}},
                       {{"cmd", "screenshot"}, {"path", shots + "settings.png"}},
                       {{"cmd", "tap"}, {"node", "UI/Settings/Panel/Close Button"}},
                       {{"cmd", "wait"}, {"seconds", 0.5}}});
    const size_t closed = state();
    e2e::Append(cmds, {{{"cmd", "tap"}, {"node", "UI/Town Page/Board Button"}}, {{"cmd", "wait"}, {"seconds", 0.5}}});
    const size_t boardAgain = state();
    cmds.push_back({{"cmd", "quit"}});
    auto run = e2e::RunGame({dir.path}, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // Every index saved above relies on one reply per command, so a short run has to stop here
    // before the replies are indexed.
    ASSERT_EQ(run.replies.size(), cmds.size()) << run.stderrText;
    for (const auto& r : run.replies) EXPECT_TRUE(r.value("ok", false)) << r.dump().substr(0, 300);

    // A new player is greeted by Tea Street's first chapter, not by the floating greeting.
    const json& greeted = run.replies[welcome];
    EXPECT_EQ(greeted["mode"], "board");
    EXPECT_TRUE(greeted["dialog"]["shown"].get<bool>());
    EXPECT_EQ(greeted["dialog"]["title"], "Chapter 1: Embers on Tea Street");
    EXPECT_EQ(greeted["notices"], json::array());
    ASSERT_TRUE(e2e::ClosedWelcome(run.replies, closing));
    // Closing it pays the chapter's reward, told once.
    const json& afterWelcome = run.replies[board];
    // Coins and energy are compared with the greeting's own state, so the starting amounts can
    // change without breaking the test. Only the reward of 40 and 20 is fixed.
    EXPECT_EQ(Coins(afterWelcome), Coins(greeted) + 40);
    EXPECT_EQ(Energy(afterWelcome), Energy(greeted) + 20);
    EXPECT_EQ(afterWelcome["notices"], json::array({"coin +40"}));
    EXPECT_EQ(afterWelcome["mode"], "board");
    EXPECT_TRUE(Listed(afterWelcome, "UI/Board Page/Town Button"));
    EXPECT_FALSE(Listed(afterWelcome, "UI/Town Page/Board Button"));

    EXPECT_EQ(run.replies[town]["mode"], "town");
    EXPECT_TRUE(Listed(run.replies[town], "UI/Town Page/Board Button"));
    EXPECT_EQ(run.replies[settings]["pages"]["popups"], json::array({"UISettings"}));
    EXPECT_EQ(run.replies[closed]["pages"]["popups"], json::array());
    EXPECT_EQ(run.replies[boardAgain]["mode"], "board");
    // Neither the visit to the town nor the settings page may pay the reward again or cost
    // anything.
    EXPECT_EQ(Coins(run.replies[boardAgain]), Coins(afterWelcome));

    // The size floor catches an empty or nearly empty picture. For a missing file, file_size
    // throws, which also fails the test.
    for (const char* name : {"board.png", "town.png", "settings.png"})
        EXPECT_GT(std::filesystem::file_size(shots + name), 10000u) << name;

    // The muted sound was written into the save file, so it stays muted after a restart.
    {
        std::ifstream save(dir.path + "/save.save");
        std::string text((std::istreambuf_iterator<char>(save)), {});
        // In a raw string the backslashes are part of the searched text: the volume sits in JSON
        // that is itself stored as a quoted string in the save. The number must be spelled 0.0 to
        // match.
        EXPECT_NE(text.find(R"(\"Volume\":0.0)"), std::string::npos) << text.substr(0, 400);
    }

    // A later start greets with the floating text; the welcome, paid, neither comes back by the
    // time it showed on the first start nor pays again.
    auto again = e2e::RunGame({dir.path}, {{{"cmd", "wait"}, {"seconds", 3.0}}, {{"cmd", "state"}}, {{"cmd", "quit"}}});
    ASSERT_EQ(again.exitCode, 0) << again.stderrText;
    ASSERT_EQ(again.replies.size(), 3u) << again.stderrText;
    const json& later = again.replies[1];
    // The whole array is compared, so a second "coin +40" beside the greeting would fail here.
    EXPECT_EQ(later["notices"], json::array({"Welcome to Emberwick!"}));
    EXPECT_FALSE(later["dialog"]["shown"].get<bool>());
    EXPECT_EQ(later["popupQueue"]["pending"], 0);
    EXPECT_EQ(Coins(later), Coins(afterWelcome));
    EXPECT_EQ(Energy(later), Energy(afterWelcome));
}
