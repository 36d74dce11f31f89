/*
 * Builds the loading scene and registers the start-up modules and automation sections. The
 * packaged variant reads the module list into a process-wide holder and hands a raw pointer to
 * BuildLoadingScene, which wires the start-up object to the loading object. The automation
 * callbacks look up the live views whenever they are called, so they keep no pointer to an object
 * that may be gone.
 */
#include "game/boot/boot_scenes.h"

#include <memory>

#include "engine/automation/automation_state.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/scene_manager.h"
#include "engine/ui/widgets.h"
#include "game/core/content_errors.h"
#include "game/boot/game_loading.h"
#include "game/boot/initializer.h"
#include "game/boot/loading_graphics_behavior.h"
#include "game/boot/network_check_popup.h"
#include "game/boot/network_connection.h"
#include "game/boot/save_notices.h"
#include "game/boot/system_message.h"
#include "game/boot/user.h"
#include "game/ui/overlay.h"

namespace game {

namespace {

// The module list lives for the whole run, like the configuration asset it stands for.
std::unique_ptr<ProjectInitSettings>& LoadedSettings() {
    static std::unique_ptr<ProjectInitSettings> settings;
    return settings;
}

}  // namespace

void BuildPackagedLoadingScene(engine::SceneBuilder& b) {
    std::string error;
    auto file = engine::Paths::AssetFolder() / "config" / "init_settings.json";
    // Assigning frees the list of an earlier build, so an Initializer still pointing at that list
    // must be gone before the scene is built again.
    LoadedSettings() = ProjectInitSettings::Load(file, &error);
    // The scene is built even when the list failed to load: GameLoading finds the reported error
    // at its first check and needs the screen to show it.
    if (!LoadedSettings()) ContentErrors::Report(error);
    BuildLoadingScene(b, LoadedSettings().get());
}

LoadingSceneParts BuildLoadingScene(engine::SceneBuilder& b, ProjectInitSettings* settings) {
    LoadingSceneParts parts;
    engine::Node* boot = b.CreateRoot("[Initializer]");
    parts.initializer = boot->AddComponent<Initializer>();
    // These components must sit on the same node as the Initializer: Init gathers the
    // pre-initializers from that node, and LoadingRoutine gathers its loading steps there.
    boot->AddComponent<SystemMessagePreInitializer>();
    boot->AddComponent<OverlayPreInitializer>();
    boot->AddComponent<NetworkLoadingStep>();
    parts.initializer->initSettings = settings;

    engine::Node* sdk = engine::Node::Create("[SDK]", boot);
    parts.sdk = sdk->AddComponent<SDKInitializer>();
    parts.initializer->sdkInitializer = parts.sdk;
    engine::Node* input = engine::Node::Create("[EventSystem]", boot);
    parts.initializer->eventSystem = input->AddComponent<engine::ui::EventSystem>();
    SystemMessageBehavior::Create(boot);
    Overlay::BuildPanel("fade", boot);

    engine::Node* loading = b.CreateRoot("[GameLoading]");
    parts.loading = loading->AddComponent<GameLoading>();
    parts.loading->initializer = parts.initializer;
    // GameLoading::Awake searches its own node's hierarchy for the view, so the view is created
    // under the loading object.
    LoadingGraphicsBehavior::Create(loading);
    return parts;
}

// The loading state is static and outlives any scene, so one test's leftovers would reach the next
// unless they are cleared here.
void ResetBootForTests() {
    GameLoading::IsActive = false;
    GameLoading::OnLoadingCompleted.Clear();
    GameLoading::loadingOperation.reset();
    GameLoading::isReadyToHide = false;
    GameLoading::loadingMessage.clear();
    GameLoading::loadingTasks.clear();
    // With -1 LoadingRoutine picks the scene after the loading scene.
    GameLoading::LoadingSceneBuildIndex = -1;
    NetworkCheckPopup::forceCheck = false;
    User::Reset();
    SaveNotices::Uninstall();
}

void RegisterBoot() {
    RegisterBootModules();
    RegisterBootAutomation();
}

void RegisterBootAutomation() {
    using nlohmann::json;
    engine::automation::AutomationState::Register("loading", [] {
        json j;
        j["active"] = GameLoading::IsActive;
        // The view is null once the loading object is destroyed, and also when the screen is of
        // another class.
        auto* view = GameLoading::instance
                         ? dynamic_cast<LoadingGraphicsBehavior*>(GameLoading::instance->loadingGraphics)
                         : nullptr;
        if (view) {
            j["progress"] = view->progress();
            j["message"] = view->message();
            j["percentage"] = view->percentageText();
            j["errorShown"] = view->errorShown();
            j["fatalError"] = view->fatalErrorShown();
        } else {
            j["progress"] = nullptr;
            j["message"] = nullptr;
            j["errorShown"] = false;
        }
        return j;
    });
    engine::automation::AutomationState::Register("toasts", [] {
        json list = json::array();
        for (engine::Scene* s : engine::SceneManager::Instance().LoadedScenes())
            for (engine::Node* r : s->RootNodes())
                for (auto* view : r->GetComponentsInChildren<SystemMessageBehavior>())
                    if (view->messageShown()) list.push_back(view->messageText());
        return list;
    });
    engine::automation::AutomationState::Register("networkPopup", [] {
        auto* popup = NetworkCheckPopup::instance;
        return json{{"shown", popup && popup->IsShown()}, {"loading", popup && popup->isLoading}};
    });
}

}  // namespace game
