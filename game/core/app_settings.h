#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace game {

// Build settings read from "config/settings.json" in the assets; the command line may override them.
struct AppSettings {
    // Endpoint probed by the connection check. Empty: this build has no remote backend and the
    // check passes at once.
    std::string probeUrl;
    double probeTimeoutSeconds = 5.0;
    // Links of the settings page; an empty one hides (or disables) its row.
    std::string helpUrl;
    std::string privacyUrl;
    std::string termsUrl;

    static AppSettings& Current();
    // Missing file: defaults. Every member that does not read is left at its default and named
    // in `problems` ("<file>: \"probeUrl\" must be a text").
    static AppSettings Load(const std::filesystem::path& file, std::vector<std::string>* problems = nullptr);
};

}  // namespace game
