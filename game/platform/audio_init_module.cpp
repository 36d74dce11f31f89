/*
 * Brings up the audio player and ties its volumes to the save. InitAsync loads the tones, starts
 * the player, applies the stored volumes and only then subscribes to changes; from there on each
 * change goes into the save container and marks a save as required. Unload undoes this in the
 * opposite direction: first the subscription, then the player.
 */
#include "game/platform/audio_init_module.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/platform/application.h"
#include "engine/platform/audio.h"
#include "game/core/content_errors.h"
#include "game/platform/audio_config.h"
#include "game/platform/audio_save.h"
#include "game/save/save_controller.h"

namespace game {

using engine::Audio;
using engine::AudioType;
using engine::LogCategory;
using engine::LogManager;

engine::Routine AudioInitModule::InitAsync(engine::Node* /*owner*/) {
    auto& audio = Audio::Instance();
    Audio::ToneTable tones;
    std::string error;
    if (!ReadAudioTones(engine::Paths::AssetFolder() / tonesFile, tones, &error)) ContentErrors::Report(error);
    // After a failed read `tones` is still empty, and it is handed over all the same.
    audio.SetTones(std::move(tones));
    const auto* app = engine::Application::instance();
    // `app` is null when no application exists; the null test must stand before headless(), and
    // the device then stays closed.
    audio.Init(Audio::Options{.openDevice = openDevice && app && !app->headless()});

    auto save = SaveController::GetSaveObject<AudioSave>(kSaveKey);
    if (!save)
        LogManager::LogWarning("[Audio]: no save controller; volume changes will not be kept.", LogCategory::Systems);
    // Applied before listening, so that loading writes nothing back.
    for (AudioType type : Audio::AllTypes()) {
        // Two cases end at full volume: no save container, and a container without an entry for
        // this type.
        std::optional<float> stored = save ? save->GetVolume(type) : std::nullopt;
        audio.SetVolume(type, stored.value_or(1.0f));
    }
    if (save) {
        // Only reports: entries of unknown types stay in the list, as AudioSave::SetVolume touches
        // none but its own type.
        for (const auto& d : save->VolumeDatas) {
            bool known = false;
            for (AudioType type : Audio::AllTypes()) known = known || type == d.AudioType;
            if (!known)
                LogManager::LogWarning(fmt::format("[Audio]: saved volume of unknown audio type {} ignored.",
                                                   static_cast<int>(d.AudioType)),
                                       LogCategory::Systems);
        }
    }

    // Drops the subscription of an earlier InitAsync, so that a second run does not store each
    // change twice.
    audio.onVolumeChanged.Unsubscribe(subscription_);
    subscription_ = audio.onVolumeChanged.Subscribe([](AudioType type, float volume) {
        // Looked up on every change: a cloud copy may have replaced the save file meanwhile.
        auto current = SaveController::GetSaveObject<AudioSave>(kSaveKey);
        if (!current) return;
        current->SetVolume(type, volume);
        SaveController::MarkAsSaveIsRequired();
    });
    LogManager::Log("[Audio]: audio player started.", LogCategory::Systems);
    co_return;
}

void AudioInitModule::Unload() {
    auto& audio = Audio::Instance();
    audio.onVolumeChanged.Unsubscribe(subscription_);
    subscription_ = {};
    audio.Shutdown();
}

}  // namespace game
