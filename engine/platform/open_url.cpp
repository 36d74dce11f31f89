#include "engine/platform/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>

#include "engine/core/log.h"

extern char** environ;

namespace engine {

namespace {
std::vector<std::string> g_opened;
std::vector<pid_t> g_children;

// Openers return quickly; collect the finished ones so none is left as a zombie.
void ReapChildren() {
    std::erase_if(g_children, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}
bool g_headless = true;

bool AllowedScheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme;
    for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "file";
}
}  // namespace

void SetOpenUrlHeadless(bool headless) { g_headless = headless; }

const std::vector<std::string>& OpenedUrls() { return g_opened; }

bool OpenURL(const std::string& url) {
    if (url.empty() || !AllowedScheme(url) || url.find('\0') != std::string::npos) {
        PlatformLog::Warning("Refused to open a link that is not http, https or file: " + url);
        return false;
    }
    g_opened.push_back(url);
    if (g_headless) return true;
    // The opener gets the link as a single argument; it never passes through a shell.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        PlatformLog::Warning("No desktop opener (xdg-open) for " + url);
        return true;
    }
    g_children.push_back(pid);
    ReapChildren();
    return true;
}

}  // namespace engine
