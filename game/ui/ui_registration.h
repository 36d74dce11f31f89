#pragma once

namespace game {

// The interface shell's registration: the "UI Queue" module and the floating-text, notice and
// fly-cloud automation sections.
void RegisterUi();
// The page controller's events and screen figures.
void ResetUiForTests();

}  // namespace game
