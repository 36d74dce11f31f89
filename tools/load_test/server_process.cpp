/*
 * Launches a binary as a child process, steers it by pid and reads its output back from files.
 * Start polls the output file until its first line gives the port and certificate path; Kill and
 * Stop end that child and reap it. They share pid_: above zero there is a child to signal, and it
 * goes back to -1 once the child is given up. RunCommand leaves that state alone and takes one
 * short command from launch to exit code.
 */
#include "tools/load_test/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace tools::load_test {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    // A file that does not exist yet reads as an empty string, so Start can poll before the child
    // has created it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Tail(const std::string& text, size_t bytes = 2000) {
    return text.size() <= bytes ? text : "…" + text.substr(text.size() - bytes);
}

// fork + exec with the child's output in files. Everything the child touches is prepared before
// the fork: the players' threads keep running, and only async-signal-safe calls may follow it.
pid_t Spawn(const std::filesystem::path& binary, const std::vector<std::string>& args,
            const std::filesystem::path& out, const std::filesystem::path& err) {
    // argv holds pointers into words, so words must be complete before the first pointer is taken;
    // a later push_back could move the strings.
    std::vector<std::string> words;
    words.push_back(binary.string());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string outPath = out.string();
    const std::string errPath = err.string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (o < 0 || e < 0 || in < 0) _exit(126);
    // dup2 does not copy the close-on-exec flag, so descriptors 0, 1 and 2 survive execv although
    // the files were opened with O_CLOEXEC.
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // A client socket of the players' inherited by a long-lived server would keep that connection
    // open after the player closed it.
    for (int fd = 3; fd < 65536; ++fd) close(fd);
    execv(argv[0], argv.data());
    // A failed execv shows only as a child that ended with 127, after the parent already got a
    // valid pid from Spawn.
    _exit(127);
}

// waitpid with a deadline; true when the child ended (its status in `status`).
bool WaitFor(pid_t pid, int& status, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // An error other than EINTR, such as no such child, counts as ended: polling again could
        // not change it, and status stays as the caller set it.
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

bool ServerProcess::Start(const Options& o, std::string& error) {
    std::vector<std::string> args = {"serve", "--data", o.data.string(), "--bind", "127.0.0.1",
                                     "--port", "0", "--app-config", o.appConfig.string()};
    if (!o.database.empty()) {
        args.push_back("--db");
        args.push_back(o.database);
    }
    // The suffix is appended rather than set with replace_extension, which would turn a base of
    // "run.3" into "run.out".
    const auto out = std::filesystem::path(o.outputBase.string() + ".out");
    log_ = o.outputBase.string() + ".log";
    pid_ = Spawn(o.binary, args, out, log_);
    if (pid_ < 0) {
        error = "cannot start " + o.binary.string();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // This waitpid already reaps the child, so pid_ is cleared at once; a later Stop could
        // otherwise signal an unrelated process that got the same pid.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = o.binary.string() + " ended before it listened: " + Tail(ReadAll(log_));
            return false;
        }
        const std::string text = ReadAll(out);
        // The file may be read while the child is still writing, so nothing is parsed before the
        // newline is there. Bad JSON gives a discarded value instead of an exception and fails
        // is_object.
        if (const auto eol = text.find('\n'); eol != std::string::npos) {
            const auto line = nlohmann::json::parse(text.substr(0, eol), nullptr, false);
            if (line.is_object() && line.contains("port") && line["port"].is_number_integer() &&
                line.contains("certPath") && line["certPath"].is_string()) {
                port_ = line["port"].get<int>();
                certPath_ = line["certPath"].get<std::string>();
                return true;
            }
            error = "the server's first line is not {port, certPath}: " + Tail(text);
            Kill();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "the server did not name its port within 30 s: " + Tail(ReadAll(log_));
    Kill();
    return false;
}

void ServerProcess::Kill() {
    // kill with pid -1 would signal every process this user may signal, and 0 the whole process
    // group.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    WaitFor(pid_, status, std::chrono::seconds(10));
    pid_ = -1;
}

void ServerProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!WaitFor(pid_, status, std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        WaitFor(pid_, status, std::chrono::seconds(10));
    }
    pid_ = -1;
}

int ServerProcess::RunCommand(const std::filesystem::path& binary, const std::vector<std::string>& args,
                              const std::filesystem::path& scratch, std::string& out, std::string& err,
                              int timeoutSeconds) {
    // The counter gives each call its own file names (command-0, command-1), so calls from several
    // threads do not overwrite each other's output.
    static std::atomic<int> serial{0};
    const std::string base = (scratch / ("command-" + std::to_string(serial++))).string();
    const pid_t pid = Spawn(binary, args, base + ".out", base + ".err");
    if (pid < 0) return -1;
    int status = 0;
    const bool ended = WaitFor(pid, status, std::chrono::seconds(timeoutSeconds));
    if (!ended) {
        kill(pid, SIGKILL);
        WaitFor(pid, status, std::chrono::seconds(10));
    }
    out = ReadAll(base + ".out");
    err = ReadAll(base + ".err");
    if (!ended) {
        err += "\n(killed after " + std::to_string(timeoutSeconds) + " s)";
        return -1;
    }
    // Exit code 3 comes back as 3; a child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tools::load_test
