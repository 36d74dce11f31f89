#pragma once

namespace game {

// Everything the game registers before the first scene: each subsystem's own Register function
// (save types, init modules, automation sections and commands), then the scenes in build
// order, "Loading" (0) and "Game" (1). The one place that knows every subsystem.
void RegisterGame();

// Every subsystem's reset of its process-wide state, for test fixtures.
void ResetGameForTests();

// Just the scenes, for tests that build their own modules.
void RegisterScenes();

}  // namespace game
