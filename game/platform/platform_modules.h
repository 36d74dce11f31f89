#pragma once

namespace game {

// Module catalogue entries of the platform services: "Object Pool", "Audio" and "Haptics".
void RegisterPlatformModules();

}  // namespace game
