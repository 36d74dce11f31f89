/*
 * Applies the saved haptics switch at start and copies later changes of it back into the save.
 * Without a save container haptics start switched on, and a change finds nothing to write to.
 */
#include "game/platform/haptic_init_module.h"

#include "engine/core/log.h"
#include "engine/platform/haptics.h"
#include "game/platform/haptic_save.h"
#include "game/save/save_controller.h"

namespace game {

using engine::Haptics;
using engine::LogCategory;
using engine::LogManager;

engine::Routine HapticInitModule::InitAsync(engine::Node* /*owner*/) {
    auto& haptics = Haptics::Instance();
    auto save = SaveController::GetSaveObject<HapticSave>(kSaveKey);
    if (!save)
        LogManager::LogWarning("[Haptics]: no save controller; the switch will not be kept.", LogCategory::Systems);
    // Applied before listening, so that loading writes nothing back.
    haptics.SetEnabled(save ? save->IsActive : true);

    haptics.onEnabledChanged.Unsubscribe(subscription_);
    subscription_ = haptics.onEnabledChanged.Subscribe([](bool enabled) {
        // Fetched on each change rather than captured, so that the value lands in the container
        // the controller holds at that moment.
        auto current = SaveController::GetSaveObject<HapticSave>(kSaveKey);
        if (!current) return;
        current->IsActive = enabled;
        SaveController::MarkAsSaveIsRequired();
    });
    co_return;
}

void HapticInitModule::Unload() {
    auto& haptics = Haptics::Instance();
    // Comes before Reset, so that a switch change raised by the reset cannot overwrite the
    // player's saved choice.
    haptics.onEnabledChanged.Unsubscribe(subscription_);
    subscription_ = {};
    haptics.Reset();
}

}  // namespace game
