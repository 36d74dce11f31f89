#pragma once

namespace game {

// Module catalogue entries of the platform services: "Object Pool", "Audio" and "Haptics".
// The platform subsystem's registration: the audio and haptic save types and the "Object Pool",
// "Audio" and "Haptics" modules.
void RegisterPlatform();
void RegisterPlatformModules();

}  // namespace game
