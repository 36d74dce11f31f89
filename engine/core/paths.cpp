#include "engine/core/paths.h"

#include <unistd.h>

#include <cstdlib>

namespace engine {

std::filesystem::path Paths::DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "mergeshire";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "mergeshire";
    return std::filesystem::current_path() / "mergeshire-data";
}

std::filesystem::path Paths::DefaultAssetFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "assets";
        if (std::filesystem::is_directory(beside, ec)) return beside;
    }
    return std::filesystem::current_path() / "assets";
}

}  // namespace engine
