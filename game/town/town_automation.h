#pragma once

namespace game {

// The automation snapshot's "town" section: the current zone, every zone with its lock, and the
// current zone's buildings with their steps and next cost.
void RegisterTownAutomation();

}  // namespace game
