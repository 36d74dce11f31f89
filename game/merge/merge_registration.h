#pragma once

namespace game {

// The board's registration: the board's save type, the "Game Settings" module (the board's
// tuning and layout) and the "board", "selectionPanel" and "infoWindow" automation sections and
// the board commands.
void RegisterMerge();
// The board's events, its drag and spawning locks and the forced product.
void ResetMergeForTests();

}  // namespace game
