#pragma once

namespace game {

// Automation snapshot sections of the interface shell: "pages" and "mode".
void RegisterShellAutomation();

}  // namespace game
