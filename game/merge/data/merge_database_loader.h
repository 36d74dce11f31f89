#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "game/merge/data/merge_database.h"

namespace game {

// Where the item catalogue lives, relative to the asset folder.
inline constexpr const char* kMergeDatabaseFile = "content/merge_database.json";

// Reads the item catalogue. On failure `out` is left as it was and `error` holds one line per
// problem, each naming the file, the item and grade, and the member. Pool entries must name an
// item of the file and a grade it has. Init is not called: the merge controller does that.
bool LoadMergeDatabase(const std::filesystem::path& path, MergeDatabase& out, std::string* error);
// The same from text already in memory; `fileName` is used in the messages.
bool ParseMergeDatabase(std::string_view text, std::string_view fileName, MergeDatabase& out, std::string* error);

}  // namespace game
