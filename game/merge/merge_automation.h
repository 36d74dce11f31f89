#pragma once

namespace game {

// The automation snapshot's "board" section and the "tapCell" / "dragCell" commands, which act
// on board coordinates ((0, 0) bottom-left) through the real pointer path.
void RegisterMergeAutomation();

}  // namespace game
