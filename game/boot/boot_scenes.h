#pragma once
#include <filesystem>

namespace game {

// Registers the game's scenes in build order: "Loading" (0), then "Game" (1).
void RegisterScenes();

// Automation snapshot sections of the start-up sequence: "loading" and "toasts".
void RegisterBootAutomation();

}  // namespace game
