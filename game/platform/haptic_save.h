#pragma once
#include "game/save/save_object.h"

namespace game {

// The haptic feedback switch, persisted as {"IsActive":bool}.
struct HapticSave : ISaveObject {
    bool IsActive = true;

    void OnBeforeSave() override {}

    template <class V>
    void Fields(V& v) {
        v("IsActive", IsActive);
    }
};

}  // namespace game
