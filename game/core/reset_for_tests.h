#pragma once

namespace game {

// Each subsystem has one reset of its process-wide state (static flags, queues and events) for
// test fixtures, next to its Register function; live objects are left to their owners.
// ResetGameForTests (game/scene) runs them all.
void ResetCoreForTests();

}  // namespace game
