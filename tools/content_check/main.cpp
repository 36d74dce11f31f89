// content_check <assets folder>: reads every configuration and content file the game reads and
// checks the references between them. Prints one problem per line ("file: place: what is
// wrong") and exits 1 when there is any, 0 when every file is fine.
#include <cstdio>
#include <filesystem>

#include "game/scene/game_registration.h"
#include "game/scene/packaged_files_check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: content_check <assets folder>\n");
        return 2;
    }
    const std::filesystem::path assets = argv[1];
    if (!std::filesystem::is_directory(assets)) {
        std::fprintf(stderr, "content_check: %s is not a folder\n", assets.string().c_str());
        return 2;
    }
    // The module list names module types; they must be known to read it as the game does.
    game::RegisterGame();
    const auto problems = game::CheckPackagedFiles(assets);
    for (const auto& p : problems) std::printf("%s\n", p.c_str());
    if (!problems.empty()) {
        std::fprintf(stderr, "content_check: %zu problem%s\n", problems.size(), problems.size() == 1 ? "" : "s");
        return 1;
    }
    std::fprintf(stderr, "content_check: %s is fine\n", assets.string().c_str());
    return 0;
}
