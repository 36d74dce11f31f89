#pragma once
#include "game/save/save_object.h"

namespace game {

// What a tutorial keeps between runs: whether the player has been through it. Stored under
// "TUTORIAL:" + the tutorial's class name, as {"isFinished":false}.
class TutorialBaseSave : public ISaveObject {
public:
    static constexpr const char* KEY_PREFIX = "TUTORIAL:";

    bool isFinished = false;

    void OnBeforeSave() override {}

    template <class V>
    void Fields(V& v) {
        v("isFinished", isFinished);
    }
};

}  // namespace game
