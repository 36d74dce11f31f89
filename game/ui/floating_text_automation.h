#pragma once

namespace game {

// The automation snapshot's "notices" (texts of the shown notices, oldest first) and
// "floatingTexts" (the named floating texts on screen: name and text) sections.
void RegisterFloatingTextAutomation();

}  // namespace game
