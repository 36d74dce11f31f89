#pragma once
#include <filesystem>

namespace game {

// The interface shell's registration: the "UI Queue" module and the floating-text, notice and
// fly-cloud automation sections.
void RegisterUi();
// The look of the interface, from the asset folder's "config/theme.json" (the palette) and
// "config/sprites.json" (the pictures in texts). Runs at start before the first screen is built;
// a file that does not read is reported as a content error, which stops the start, and leaves
// its part as it was.
void LoadUiLook(const std::filesystem::path& assets);
// The page controller's events and screen figures.
void ResetUiForTests();

}  // namespace game
