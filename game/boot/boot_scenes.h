#pragma once

namespace engine {
class SceneBuilder;
}

namespace game {

class GameLoading;
class Initializer;
class ProjectInitSettings;
class SDKInitializer;

// Registers the game's scenes in build order: "Loading" (0), then "Game" (1).
void RegisterScenes();

// The loading scene: the start-up object (with its SDK object, event system and message view)
// and the loading object with its screen, running the given module list.
struct LoadingSceneParts {
    Initializer* initializer = nullptr;
    SDKInitializer* sdk = nullptr;
    GameLoading* loading = nullptr;
};
LoadingSceneParts BuildLoadingScene(engine::SceneBuilder& builder, ProjectInitSettings* settings);

// Automation snapshot sections of the start-up sequence: "loading", "toasts", "networkPopup".
void RegisterBootAutomation();

}  // namespace game
