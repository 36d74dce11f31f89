#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "game/merge/data/level_database.h"

namespace game {

// Where the board level lives, relative to the asset folder.
inline constexpr const char* kLevelDatabaseFile = "content/level_database.json";

// Reads the board level. The layout is written as rows of cell words, top row of the screen
// first:  "."  empty,  "#"  locked and hiding nothing,  "tea:2"  an item (":1" may be left
// out),  "~tea:2"  a half-locked item,  "#tea:2"  a locked cell hiding the item.
// On failure `out` is left as it was and `error` names the file, the place and the member.
// Item names are not checked here (the item catalogue is a separate file): the content checker
// does that.
bool LoadLevelDatabase(const std::filesystem::path& path, LevelDatabase& out, std::string* error);
bool ParseLevelDatabase(std::string_view text, std::string_view fileName, LevelDatabase& out, std::string* error);

// One cell word of the layout; false with a reason when it is malformed.
bool ParseCellWord(std::string_view word, CellConfig& out, std::string* reason);
// The word for a cell, the inverse of ParseCellWord.
std::string CellWord(const CellConfig& cell);

}  // namespace game
