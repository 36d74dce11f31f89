#pragma once

namespace game {

// Registers the type keys of the save object types of this module (the simple value saves and
// LevelSave). Called once at start-up, before the first scene loads; the start-up code registers
// the save types of the other subsystems right after it, one line each, with the keys of
// save_type_keys.h. Calling it again is harmless.
void RegisterSaveKeys();

}  // namespace game
