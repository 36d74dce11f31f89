// What a player sees when the save on disk is damaged or cannot be written, through the real
// binary: a toast, and nothing that was on disk is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A first run that changes the board and saves it, so the folder holds a real save.
std::string PlayAndSave(const std::string& dataDir) {
    std::vector<json> play = {{{"cmd", "wait"}, {"seconds", 3.2}}};
    e2e::Append(play, e2e::CloseWelcome());
    e2e::Append(play, {{{"cmd", "dragCell"}, {"from", {1, 0}}, {"to", {2, 0}}},
                       {{"cmd", "save"}, {"force", true}, {"background", false}},
                       {{"cmd", "quit"}}});
    auto run = e2e::RunGame({dataDir}, play);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(e2e::ClosedWelcome(run.replies, 1));
    return ReadBytes(std::filesystem::path(dataDir) / "save.save");
}

bool AnyToastStartsWith(const std::vector<json>& replies, const std::string& prefix) {
    return std::any_of(replies.begin(), replies.end(), [&](const json& r) {
        if (!r.contains("toasts")) return false;
        for (const auto& t : r["toasts"])
            if (t.is_string() && t.get<std::string>().starts_with(prefix)) return true;
        return false;
    });
}

std::vector<std::filesystem::path> DamagedCopies(const std::string& dataDir) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(dataDir))
        if (e.path().filename().string().starts_with("save.save.damaged-")) found.push_back(e.path());
    return found;
}

}  // namespace

TEST(SaveRecovery, OneBadByteIsToldAndTheDamagedSaveIsKeptWhole) {
    e2e::ScratchDir dir;
    std::string bytes = PlayAndSave(dir.path);
    ASSERT_GT(bytes.size(), 1000u);
    bytes[bytes.size() / 2] = '\x01';  // a control character inside a string: no longer JSON
    WriteBytes(std::filesystem::path(dir.path) / "save.save", bytes);

    auto run = e2e::RunGame({dir.path}, {{{"cmd", "frames"}, {"n", 3}},
                                         {{"cmd", "state"}},
                                         {{"cmd", "wait"}, {"seconds", 3.2}},
                                         {{"cmd", "state"}},
                                         {{"cmd", "quit"}}});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(AnyToastStartsWith(run.replies, "Your save could not be read. A copy was kept"))
        << run.replies.at(1)["toasts"].dump();
    EXPECT_EQ(run.replies.at(3)["scene"], "Game");

    const auto copies = DamagedCopies(dir.path);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadBytes(copies[0]), bytes);
    // The game went on and saved a good file of its own next to the copy.
    EXPECT_FALSE(json::parse(ReadBytes(std::filesystem::path(dir.path) / "save.save"), nullptr, false).is_discarded());

    // The next start reads that file and has nothing to tell.
    auto again = e2e::RunGame({dir.path}, {{{"cmd", "frames"}, {"n", 3}}, {{"cmd", "state"}}, {{"cmd", "quit"}}});
    ASSERT_EQ(again.exitCode, 0) << again.stderrText;
    EXPECT_FALSE(AnyToastStartsWith(again.replies, "Your save could not be read"));
    EXPECT_EQ(DamagedCopies(dir.path).size(), 1u);
}

TEST(SaveRecovery, ASaveThatCannotBeWrittenIsToldAndTheLastGoodOneStays) {
    e2e::ScratchDir dir;
    const std::string good = PlayAndSave(dir.path);
    ASSERT_FALSE(good.empty());
    // A folder where the temporary file of every write goes.
    std::filesystem::create_directory(std::filesystem::path(dir.path) / "save.save.tmp");

    std::vector<json> commands = {{{"cmd", "wait"}, {"seconds", 3.2}},
                                  {{"cmd", "dragCell"}, {"from", {2, 0}}, {"to", {3, 0}}}};
    // Past the next auto-save, looking at the screen every second.
    for (int i = 0; i < 14; ++i) {
        commands.push_back({{"cmd", "wait"}, {"seconds", 1.0}});
        commands.push_back({{"cmd", "state"}});
    }
    commands.push_back({{"cmd", "quit"}});
    auto run = e2e::RunGame({dir.path}, commands);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(AnyToastStartsWith(run.replies, "The game could not be saved: 'save.save.tmp' is not a regular file"));
    EXPECT_EQ(ReadBytes(std::filesystem::path(dir.path) / "save.save"), good);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(dir.path) / "save.save.tmp"));
}
