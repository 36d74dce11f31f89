#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"

namespace game {

// One thing wrong with the shipped content, with the file and the place in it.
struct ContentProblem {
    std::string file;
    std::string place;
    std::string message;

    std::string ToString() const;
};

// Rules the file formats cannot express on their own: every reference between items and the
// layout resolves, every item does what its category promises, and the layout fills the board.
class ContentChecker {
public:
    // Names used in the problems (normally the paths the data was read from).
    std::string mergeDatabaseFile = "merge_database.json";
    std::string levelDatabaseFile = "level_database.json";

    std::vector<ContentProblem> Check(const MergeDatabase& items, const LevelDatabase& level) const;

    // Loads every content file under an asset folder and checks it; files that fail to load
    // report their load errors, one problem per line.
    static std::vector<ContentProblem> CheckAssetFolder(const std::filesystem::path& assets);
};

}  // namespace game
