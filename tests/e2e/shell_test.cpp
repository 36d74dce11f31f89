// The interface shell as a player uses it: board and town, the settings page, notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {
bool Listed(const json& state, const std::string& path) {
    for (const auto& n : state["nodes"])
        if (n["path"] == path) return true;
    return false;
}
}  // namespace

TEST(Shell, SwitchesModesOpensSettingsTogglesSoundAndShowsNotices) {
    e2e::ScratchDir dir;
    const std::string shots = dir.path + "/";
    std::vector<json> cmds = {
        {{"cmd", "wait"}, {"seconds", 3.0}},
        {{"cmd", "state"}},                                                  // 1: board, greeting
        {{"cmd", "screenshot"}, {"path", shots + "board.png"}},
        {{"cmd", "tap"}, {"node", "UI/Board Page/Town Button"}},
        {{"cmd", "wait"}, {"seconds", 0.5}},
        {{"cmd", "state"}},                                                  // 5: town
        {{"cmd", "screenshot"}, {"path", shots + "town.png"}},
        {{"cmd", "tap"}, {"node", "UI/Header/Safe Area/Bar/Settings Button"}},
        {{"cmd", "wait"}, {"seconds", 0.5}},
        {{"cmd", "state"}},                                                  // 9: settings open
        {{"cmd", "tap"}, {"node", "UI/Settings/Panel/Content/Sound Group/Sound Toggle"}},
        {{"cmd", "screenshot"}, {"path", shots + "settings.png"}},
        {{"cmd", "tap"}, {"node", "UI/Settings/Panel/Close Button"}},
        {{"cmd", "wait"}, {"seconds", 0.5}},
        {{"cmd", "state"}},                                                  // 14: closed
        {{"cmd", "tap"}, {"node", "UI/Town Page/Board Button"}},
        {{"cmd", "wait"}, {"seconds", 0.5}},
        {{"cmd", "state"}},                                                  // 17: board again
        {{"cmd", "quit"}},
    };
    auto run = e2e::RunGame({dir.path}, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.replies.size(), cmds.size()) << run.stderrText;
    for (const auto& r : run.replies) EXPECT_TRUE(r.value("ok", false)) << r.dump().substr(0, 300);

    const json& board = run.replies[1];
    EXPECT_EQ(board["mode"], "board");
    EXPECT_EQ(board["notices"], json::array({"Welcome to Emberwick!"}));
    EXPECT_TRUE(Listed(board, "UI/Board Page/Town Button"));
    EXPECT_FALSE(Listed(board, "UI/Town Page/Board Button"));

    EXPECT_EQ(run.replies[5]["mode"], "town");
    EXPECT_TRUE(Listed(run.replies[5], "UI/Town Page/Board Button"));
    EXPECT_EQ(run.replies[9]["pages"]["popups"], json::array({"UISettings"}));
    EXPECT_EQ(run.replies[14]["pages"]["popups"], json::array());
    EXPECT_EQ(run.replies[17]["mode"], "board");

    for (const char* name : {"board.png", "town.png", "settings.png"})
        EXPECT_GT(std::filesystem::file_size(shots + name), 10000u) << name;

    // The muted sound was written into the save file, so it stays muted after a restart.
    std::ifstream save(dir.path + "/save.save");
    std::string text((std::istreambuf_iterator<char>(save)), {});
    EXPECT_NE(text.find(R"(\"Volume\":0.0)"), std::string::npos) << text.substr(0, 400);
}
