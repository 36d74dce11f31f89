#pragma once

namespace game {

// The board's registration: the board's save type, the "Game Settings" module (the board's
// tuning and layout) and the "board", "selectionPanel" and "infoWindow" automation sections and
// the board commands.
void RegisterMerge();

}  // namespace game
