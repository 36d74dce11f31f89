// The automation driver refuses commands it cannot carry out sensibly, says why, and goes on.
#include <gtest/gtest.h>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

TEST(Automation, OutOfRangeCommandsAreRefusedAndTheGameGoesOn) {
    e2e::ScratchDir dir;
    // Several values would look valid if narrowed carelessly. 4294967297 is 2^32 + 1 and becomes 1
    // in 32 bits, so the dragCell line would turn into a drag from (1, 0) to (2, 0).
    // 18446744073709551615 is 2^64 - 1, which reads as -1 when signed, and 1e39 is beyond the
    // range of a float.
    const std::vector<std::string> refused = {
        R"({"cmd":"drag","from":[100,100],"to":[300,300],"seconds":1e9})",
        R"({"cmd":"drag","from":[100,100],"to":[300,300],"seconds":"slow"})",
        R"({"cmd":"drag","from":[1e39,100],"to":[300,300]})",
        R"({"cmd":"frames","n":100000000000})",
        R"({"cmd":"frames","n":18446744073709551615})",
        R"({"cmd":"tap","x":1e39,"y":0})",
        R"({"cmd":"tapCell","x":4294967297,"y":0})",
        R"({"cmd":"dragCell","from":[4294967297,0],"to":[2,0]})",
        R"({"cmd":"clock","advanceUtcSeconds":1e300})",
        R"({"cmd":"screenshot","path":"/dev/full"})",
    };
    std::vector<json> cmds = {{{"cmd", "wait"}, {"seconds", 3.2}}, {{"cmd", "state"}}};
    for (const auto& line : refused) cmds.push_back(json::parse(line));
    cmds.push_back({{"cmd", "state"}});
    cmds.push_back({{"cmd", "quit"}});
    auto run = e2e::RunGame({dir.path}, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.replies.size(), cmds.size()) << run.stderrText;
    for (size_t i = 0; i < refused.size(); ++i) {
        // Answers match commands by position; the wait and the first state take 0 and 1.
        const json& reply = run.replies[2 + i];
        // The default of true makes an answer without "ok" fail as well.
        EXPECT_FALSE(reply.value("ok", true)) << refused[i] << " -> " << reply.dump();
        EXPECT_TRUE(reply.contains("error") && !reply["error"].get<std::string>().empty()) << refused[i];
    }
    // Nothing on the board moved, and the clock did not run away.
    const json& before = run.replies[1];
    // The last answer belongs to quit, so the closing state is the one before it: index 12 of 14
    // commands.
    const json& after = run.replies[cmds.size() - 2];
    EXPECT_EQ(after["board"]["cells"], before["board"]["cells"]);
    EXPECT_LT(after["utcUnixMillis"].get<int64_t>() - before["utcUnixMillis"].get<int64_t>(), 60'000);
}

}  // namespace
