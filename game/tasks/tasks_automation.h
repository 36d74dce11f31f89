#pragma once

namespace game {

// The automation snapshot's "tasks" section: the active orders with their items (and whether
// each is bound to a board object), the placeholder, and the spawners waiting to be placed.
void RegisterTasksAutomation();

}  // namespace game
