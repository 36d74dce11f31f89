#pragma once
#include <optional>
#include <vector>

#include "engine/platform/audio.h"
#include "game/save/save_object.h"

namespace game {

// One volume of the audio player, persisted as {"AudioType":int,"Volume":float}.
struct VolumeData {
    engine::AudioType AudioType = engine::AudioType::Sfx;
    float Volume = 1.0f;

    template <class V>
    void Fields(V& v) {
        v("AudioType", AudioType);
        v("Volume", Volume);
    }
};

// The audio player's volume settings. Types the list does not mention play at full volume.
struct AudioSave : ISaveObject {
    std::vector<VolumeData> VolumeDatas;

    void OnBeforeSave() override {}

    // The last stored volume of a type (a hand-edited file may list a type twice).
    std::optional<float> GetVolume(engine::AudioType type) const {
        std::optional<float> found;
        for (const auto& d : VolumeDatas)
            if (d.AudioType == type) found = d.Volume;
        return found;
    }
    // Replaces the type's entry (dropping duplicates) or appends one.
    void SetVolume(engine::AudioType type, float volume) {
        bool placed = false;
        std::erase_if(VolumeDatas, [&](VolumeData& d) {
            if (d.AudioType != type) return false;
            if (placed) return true;
            d.Volume = volume;
            placed = true;
            return false;
        });
        if (!placed) VolumeDatas.push_back(VolumeData{type, volume});
    }

    template <class V>
    void Fields(V& v) {
        v("VolumeDatas", VolumeDatas);
    }
};

}  // namespace game
