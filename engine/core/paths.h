#pragma once
#include <filesystem>
#include <string_view>

namespace engine {

// The persistent data folder and the packaged-asset folder of this run.
class Paths {
public:
    static const std::filesystem::path& DataFolder() { return data_; }
    static const std::filesystem::path& AssetFolder() { return assets_; }
    static void SetDataFolder(std::filesystem::path p) { data_ = std::move(p); }
    static void SetAssetFolder(std::filesystem::path p) { assets_ = std::move(p); }

    // $XDG_DATA_HOME/<appFolder>, else ~/.local/share/<appFolder>, else <appFolder>-data in the
    // working folder. The game names its folder: it must never change between releases, or the
    // player's progress would be left behind.
    static std::filesystem::path DefaultDataFolder(std::string_view appFolder);
    // "assets" next to the executable, else in the working folder.
    static std::filesystem::path DefaultAssetFolder();

private:
    static inline std::filesystem::path data_;
    static inline std::filesystem::path assets_;
};

}  // namespace engine
