#pragma once

namespace game {

// The automation snapshot's "taskPanel" section: the cards of the strip in the order they stand,
// each with its kind, id, width and whether it can be acted on now.
void RegisterTaskPanelAutomation();

}  // namespace game
