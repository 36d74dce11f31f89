/*
 * Works out default data and asset folders from the environment and the executable's location,
 * with the working folder as last resort. Nothing is created or stored here.
 */
#include "engine/core/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace engine {

std::filesystem::path Paths::DefaultDataFolder(std::string_view appFolder) {
    const std::filesystem::path name(appFolder);
    // A relative XDG_DATA_HOME is invalid and must be ignored; it would move the save with the
    // working folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / name;
    // With HOME=/home/u and appFolder "game" this gives /home/u/.local/share/game; an unset, empty
    // or relative HOME falls through.
    if (const char* home = std::getenv("HOME"); home && *home && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home) / ".local" / "share" / name;
    return std::filesystem::current_path() / (std::string(appFolder) + "-data");
}

std::filesystem::path Paths::DefaultAssetFolder() {
    std::error_code ec;
    // On Linux this link names the running binary; with ec, a failed lookup leads to the fallback
    // below instead of throwing.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "assets";
        if (std::filesystem::is_directory(beside, ec)) return beside;
    }
    return std::filesystem::current_path() / "assets";
}

}  // namespace engine
