/*
 * Carries out the one-time start-up setup and owns the consent registry until it is destroyed.
 * GameLoading calls Init, then InitModulesAsync, then InitSDKs. The guard flag is static, so a
 * second Initializer does nothing in Init until OnDestroy has cleared the flag.
 */
#include "game/boot/initializer.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "game/core/pre_initializable.h"

namespace game {

using engine::LogCategory;
using engine::LogManager;

void Initializer::Init() {
    if (isInitialized) return;
    isInitialized = true;
    if (!eventSystem)
        LogManager::LogWarning("[Initializer]: EventSystem is not assigned — input may not work.", LogCategory::Systems);
    if (!sdkInitializer)
        engine::PlatformLog::Error(
            "[Initializer]: SDKInitializer is not assigned — consent providers will not be registered.");
    // Created before the PreInit calls, so they can already look up providers. A missing SDK
    // object gives an empty registry rather than none.
    consentData = std::make_unique<ConsentData>(sdkInitializer ? sdkInitializer->node() : nullptr);
    auto pre = node()->GetComponents<IPreInitializable>();
    LogManager::Log(fmt::format("[Initializer]: Found {} pre-initializable component(s).", pre.size()),
                    LogCategory::Systems);
    for (auto* p : pre) p->PreInit();
    engine::Node::DontDestroyOnLoad(node());
}

engine::Routine Initializer::InitModulesAsync() {
    if (!initSettings) {
        engine::PlatformLog::Error("[Initializer]: InitSettings is not assigned — modules will not be initialized.");
        co_return;
    }
    co_await initSettings->InitAsync(node(), this);
}

void Initializer::InitModules() { StartRoutine(InitModulesAsync()); }

void Initializer::InitSDKs() {
    if (!sdkInitializer) {
        LogManager::LogWarning("[Initializer]: SDKInitializer is not assigned — SDKs will not be initialized.",
                               LogCategory::Systems);
        return;
    }
    sdkInitializer->Init();
}

void Initializer::OnDestroy() {
    // The modules unload first, while the consent providers are still registered.
    if (initSettings) initSettings->Unload();
    if (consentData) consentData->Unload();
    consentData.reset();
    isInitialized = false;
}

}  // namespace game
