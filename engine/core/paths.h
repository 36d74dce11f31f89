#pragma once
#include <filesystem>

namespace engine {

// The persistent data folder and the packaged-asset folder of this run.
class Paths {
public:
    static const std::filesystem::path& DataFolder() { return data_; }
    static const std::filesystem::path& AssetFolder() { return assets_; }
    static void SetDataFolder(std::filesystem::path p) { data_ = std::move(p); }
    static void SetAssetFolder(std::filesystem::path p) { assets_ = std::move(p); }

    // $XDG_DATA_HOME/mergeshire, else ~/.local/share/mergeshire.
    static std::filesystem::path DefaultDataFolder();
    // "assets" next to the executable, else in the working folder.
    static std::filesystem::path DefaultAssetFolder();

private:
    static inline std::filesystem::path data_;
    static inline std::filesystem::path assets_;
};

}  // namespace engine
