#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace game {

// The pictures texts show inline with <sprite name=...>, "config/sprites.json" in the assets: each
// name and the emoji it is drawn as.
using SpriteTable = std::map<std::string, std::string>;

// Read strictly: a name must be letters, digits, '_', '-' or '.' (what a tag can name without
// quotes) and its emoji a text that is not empty; the first problem is named in `error` and `out`
// is left as it was.
bool ReadSprites(const std::filesystem::path& file, SpriteTable& out, std::string* error);
// Reads the file and registers every sprite with the text renderer.
bool LoadSprites(const std::filesystem::path& file, std::string* error);

}  // namespace game
