#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine::render {

// Font files the renderer draws with; an empty path means that face was not found.
struct FontPaths {
    std::filesystem::path regular;
    std::filesystem::path bold;
    std::filesystem::path emoji;
};

inline constexpr const char* kFontDirEnv = "MERGESHIRE_FONT_DIR";
inline constexpr const char* kRegularFontFile = "DejaVuSans.ttf";
inline constexpr const char* kBoldFontFile = "DejaVuSans-Bold.ttf";
inline constexpr const char* kEmojiFontFile = "NotoColorEmoji.ttf";

// Looks for each face in the folder named by MERGESHIRE_FONT_DIR first, then in the system font folders.
FontPaths FindFonts();
// Same, with an explicit override folder (empty: system folders only).
FontPaths FindFonts(const std::filesystem::path& overrideDir);

// Initialises SDL_ttf once for the whole process; later calls only report the first result.
bool EnsureTtfInit(std::string* error);

// The bytes of a font file, read once per process and shared by every renderer that opens it
// (the emoji face is ~10 MB). Null with an error when the file cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> LoadFontFile(const std::filesystem::path& path, std::string* error);

}  // namespace engine::render
