#pragma once

namespace game {

// The save subsystem's own registration: its save types, the "Save Controller" module and the
// "save" automation section and commands. Every subsystem has one such Register function,
// called once from the game's composition root; calling one again is harmless.
void RegisterSave();

// The save subsystem's process-wide state: its events lose their subscribers, the test wrapper
// factory is dropped.
void ResetSaveForTests();

// Just the type keys of the save object types of this module (the simple value saves and
// LevelSave), for tests that need no module.
void RegisterSaveKeys();

}  // namespace game
