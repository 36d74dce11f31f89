#include "engine/platform/open_url.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/core/log.h"

extern char** environ;

namespace engine {

namespace {
std::vector<std::string> g_opened;
bool g_headless = true;
UrlLauncher g_launcher;

// Openers that could not get a reaper thread of their own; collected at the next open.
std::mutex g_leftMutex;
std::vector<pid_t> g_leftChildren;

// Refused links go into the log shortened: a link can be any text a file held.
std::string ForLog(std::string_view url) {
    std::string shown;
    for (char c : url.substr(0, 80)) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    if (url.size() > 80) shown += "...";
    return shown;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

void CollectLeftChildren() {
    std::lock_guard lock(g_leftMutex);
    std::erase_if(g_leftChildren, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

// The opener usually hands the link to a running browser and ends at once; its exit is waited
// for off the main thread so a slow desktop never stalls a frame.
void Reap(pid_t pid, const std::string& url) {
    try {
        std::thread([pid, shown = ForLog(url)] {
            const int status = WaitFor(pid);
            if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                PlatformLog::Warning("The desktop opener (xdg-open) could not open " + shown);
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(g_leftMutex);
        g_leftChildren.push_back(pid);
    }
}

bool SpawnOpener(const std::string& url) {
    // Standard output may be the automation channel: the opener's chatter must not reach it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        PlatformLog::Warning("Cannot start the desktop opener (xdg-open) for " + ForLog(url) + ": " +
                             std::strerror(rc));
        return false;
    }
    Reap(pid, url);
    return true;
}
}  // namespace

bool IsOpenableUrl(std::string_view url) {
    size_t rest = 0;
    if (StartsWithIgnoringCase(url, "https://")) rest = 8;
    else if (StartsWithIgnoringCase(url, "http://")) rest = 7;
    else return false;
    // A host must follow; a link with nothing after the scheme opens nothing.
    if (url.size() == rest || url[rest] == '/' || url[rest] == '?' || url[rest] == '#') return false;
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

void SetOpenUrlHeadless(bool headless) { g_headless = headless; }

void SetUrlLauncherForTests(UrlLauncher launcher) { g_launcher = std::move(launcher); }

const std::vector<std::string>& OpenedUrls() { return g_opened; }

bool OpenURL(const std::string& url) {
    if (!IsOpenableUrl(url)) {
        PlatformLog::Warning("Refused to open a link that is not an http or https address: " + ForLog(url));
        return false;
    }
    CollectLeftChildren();
    g_opened.push_back(url);
    if (g_launcher) {
        bool started = false;
        try {
            started = g_launcher(url);
        } catch (...) {
            started = false;
        }
        if (!started) PlatformLog::Warning("Could not open " + ForLog(url));
        return started;
    }
    if (g_headless) return true;
    return SpawnOpener(url);
}

}  // namespace engine
