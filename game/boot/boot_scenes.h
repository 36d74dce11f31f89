#pragma once

namespace engine {
class SceneBuilder;
}

namespace game {

class GameLoading;
class Initializer;
class ProjectInitSettings;
class SDKInitializer;

// The start-up's registration: the "Tweens", "Network Check" and "Screen Settings" modules and
// the start-up automation sections.
void RegisterBoot();
void RegisterBootModules();
// The loading sequence's flags and tasks, the forced network check, the player id cache and
// the save notices.
void ResetBootForTests();

// The packaged loading scene (build index 0): the module list from the assets'
// config/init_settings.json; a list that does not read stops the start with its error.
void BuildPackagedLoadingScene(engine::SceneBuilder& builder);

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
