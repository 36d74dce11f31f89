/*
 * Starts the game binary as a child process and trades automation commands and replies with it,
 * one JSON object per line. RunGame writes the whole script to a file, lets a shell run the game
 * over it and gathers replies until the output ends. LiveGame holds two pipes open instead, so
 * each Ask sends one line and blocks until one line comes back. Both pass a test's extra arguments
 * through WithPlayer. The other functions build scripts or inspect replies without touching a
 * process.
 */
#include "e2e/game_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace e2e {

namespace {
// Inside shell single quotes only the quote itself is special, so each one closes the string, adds
// an escaped quote and reopens it: it's becomes 'it'\''s'. An empty string becomes '', which still
// counts as an argument, as `--player ""` needs.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}
}  // namespace

namespace {

// Scripts sign in without the host's screens unless a test names its own player ("" = the
// screens wait for the test's taps), and start past the first-start tutorial unless a test asks
// for it with kWithTutorial.
std::vector<std::string> WithPlayer(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--player") == args.end()) {
        args.push_back("--player");
        args.push_back("tester");
    }
    // The marker is meant for this helper, so it is erased rather than passed on to the game.
    const auto with = std::find(args.begin(), args.end(), kWithTutorial);
    if (with != args.end()) args.erase(with);
    else args.push_back("--skip-tutorial");
    return args;
}

}  // namespace

// When a pipe or the fork fails, `in` and `out` stay null and Ask answers with null.
LiveGame::LiveGame(const std::string& dataDir, const std::vector<std::string>& extraArgs) {
    stderrPath = dataDir + "/stderr-running.txt";
    int toGame[2], fromGame[2];
    if (pipe(toGame) != 0 || pipe(fromGame) != 0) return;
    pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        dup2(toGame[0], 0);
        dup2(fromGame[1], 1);
        // The child must drop its copies of the parent's ends: while it held the write end of its
        // own input, CloseInput could never give it end of file.
        close(toGame[1]);
        close(fromGame[0]);
        // _exit skips the exit handlers and stdio buffers copied from the test process. Wait
        // reports 126 when the stderr file cannot be opened and 127 when execv fails.
        if (!std::freopen(stderrPath.c_str(), "w", stderr)) _exit(126);
        std::vector<std::string> args = {MERGESHIRE_BINARY, "--headless", "--automation", "--data-dir", dataDir,
                                         "--assets", MERGESHIRE_SOURCE_ASSETS};
        const std::vector<std::string> more = WithPlayer(extraArgs);
        args.insert(args.end(), more.begin(), more.end());
        // These pointers refer into the strings of `args`, which must not change from here to
        // execv.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(MERGESHIRE_BINARY, argv.data());
        _exit(127);
    }
    // With the parent's copy of the write end closed, reading `out` reaches end of file once the
    // game exits.
    close(toGame[0]);
    close(fromGame[1]);
    in = fdopen(toGame[1], "w");
    out = fdopen(fromGame[0], "r");
}

LiveGame::~LiveGame() {
    CloseInput();
    CloseOutput();
    // Wait sets pid to -1, so a game already reaped is not signalled here; otherwise waitpid
    // clears the killed child away.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

nlohmann::json LiveGame::Ask(const nlohmann::json& command) {
    if (!in) return nlohmann::json();
    std::fprintf(in, "%s\n", command.dump().c_str());
    // A stream on a pipe is fully buffered; without the flush the game would wait for the command
    // and the test for its answer.
    std::fflush(in);
    if (!out) return nlohmann::json();
    // One answer is one line, however long (a state with every node runs to many kilobytes).
    std::string line;
    for (int c = std::fgetc(out); c != EOF && c != '\n'; c = std::fgetc(out)) line.push_back(static_cast<char>(c));
    if (line.empty()) return nlohmann::json();
    // Text that is not JSON gives a discarded value instead of an exception.
    return nlohmann::json::parse(line, nullptr, false);
}

void LiveGame::CloseInput() {
    if (in) std::fclose(in);
    in = nullptr;
}

void LiveGame::CloseOutput() {
    if (out) std::fclose(out);
    out = nullptr;
}

int LiveGame::Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScratchDir::ScratchDir() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("mergeshire-e2e-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    path = dir.string();
}

ScratchDir::~ScratchDir() {
    // The error_code overload does not throw, which matters because an exception leaving a
    // destructor ends the test program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

GameRun RunGame(const GameOptions& options, const std::vector<nlohmann::json>& commands) {
    GameRun run;
    std::filesystem::path script = std::filesystem::path(options.dataDir) / "commands.jsonl";
    std::filesystem::path errors = std::filesystem::path(options.dataDir) / "stderr.txt";
    {
        // The inner scope closes the file, so the script is fully written before the shell opens
        // it.
        std::ofstream out(script);
        for (auto& c : commands) out << c.dump() << "\n";
    }
    std::string cmd = "timeout " + std::to_string(options.timeoutSeconds) + " ";
    if (options.underXvfb) {
        // The display stack (the X client libraries, the message bus, a GL driver that is loaded
        // and unloaded again) keeps a few allocations for the life of the process; under the
        // leak checker they would fail every window run, so leak checks stay off for this one.
        cmd += "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";
        cmd += "xvfb-run -a -s '-screen 0 1024x1280x24' ";
    }
    cmd += Quote(MERGESHIRE_BINARY);
    if (options.headless) cmd += " --headless";
    cmd += " --automation --seed 7 --data-dir " + Quote(options.dataDir);
    cmd += " --assets " + Quote(options.assetsDir.empty() ? std::string(MERGESHIRE_SOURCE_ASSETS) : options.assetsDir);
    for (auto& a : WithPlayer(options.extraArgs)) cmd += " " + Quote(a);
    cmd += " < " + Quote(script.string()) + " 2> " + Quote(errors.string());
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::string line;
    char buf[65536];
    // One fgets takes at most 65535 characters, so a longer reply arrives in pieces that `line`
    // joins until the newline.
    while (fgets(buf, sizeof buf, pipe)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            auto doc = nlohmann::json::parse(line, nullptr, false);
            // An unreadable line keeps its place among the replies, and having no "ok" it fails a
            // test that checks for one.
            run.replies.push_back(doc.is_discarded() ? nlohmann::json{{"unparsed", line}} : doc);
            line.clear();
        }
    }
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errors);
    std::stringstream ss;
    ss << err.rdbuf();
    run.stderrText = ss.str();
    return run;
}

// The result points into `state` and is valid only while that object lives unchanged.
const nlohmann::json* Cell(const nlohmann::json& state, int x, int y) {
    if (!state.contains("board")) return nullptr;
    for (const auto& c : state["board"]["cells"])
        if (c["x"] == x && c["y"] == y) return &c;
    return nullptr;
}

// ClosedWelcome relies on this layout, two taps first and the state last, so change both together.
std::vector<nlohmann::json> CloseWelcome() {
    const nlohmann::json skip = {{"cmd", "tap"}, {"node", "UI/Dialog/Skip Button"}};
    return {skip, skip, {{"cmd", "wait"}, {"seconds", 1.0}}, {{"cmd", "state"}}};
}

::testing::AssertionResult ClosedWelcome(const std::vector<nlohmann::json>& replies, size_t at) {
    // With `at` = 1 and four commands, at least five replies are needed: the taps are 1 and 2, the
    // state is 4.
    const size_t count = CloseWelcome().size();
    if (replies.size() < at + count)
        return ::testing::AssertionFailure() << "only " << replies.size() << " replies, the welcome ends at " << at + count;
    for (size_t i = at; i < at + 2; ++i) {
        const auto& tap = replies[i];
        const bool onSkip = tap.value("ok", false) && tap.value("hit", nlohmann::json()).is_string() &&
                            tap["hit"].get<std::string>().starts_with("UI/Dialog/Skip Button");
        if (!onSkip) return ::testing::AssertionFailure() << "the tap on Skip did not land: " << tap.dump().substr(0, 300);
    }
    const auto& state = replies[at + count - 1];
    // The defaults here and for the queue count against success, so a missing field reads as not
    // finished.
    if (!state.contains("dialog") || !state["dialog"].is_object() || state["dialog"].value("shown", true))
        return ::testing::AssertionFailure() << "the welcome is still up: " << state.value("dialog", nlohmann::json()).dump();
    const auto queue = state.value("popupQueue", nlohmann::json());
    if (!queue.is_object() || queue.value("pending", -1) != 0 || queue.value("busy", true))
        return ::testing::AssertionFailure() << "the popup queue is not done: " << queue.dump();
    return ::testing::AssertionSuccess();
}

// The two must be different vectors, since insert may not take a range from its own container.
void Append(std::vector<nlohmann::json>& script, const std::vector<nlohmann::json>& more) {
    script.insert(script.end(), more.begin(), more.end());
}

nlohmann::json LastState(const GameRun& run) {
    for (auto it = run.replies.rbegin(); it != run.replies.rend(); ++it)
        if (it->contains("board")) return *it;
    return nlohmann::json();
}

}  // namespace e2e
