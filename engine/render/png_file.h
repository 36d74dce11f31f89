#pragma once
#include <filesystem>
#include <string>

struct SDL_Surface;

namespace engine::render {

// Encodes a surface as PNG in memory, then writes the file with every write checked, so a full
// disk or an unwritable target is reported instead of leaving a cut-off picture behind a
// success.
bool WritePngFile(SDL_Surface* surface, const std::filesystem::path& path, std::string* error);

}  // namespace engine::render
