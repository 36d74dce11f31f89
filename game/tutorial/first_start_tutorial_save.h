#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "game/save/save_object.h"

namespace game {

// Where the first-start tutorial stands: the step to enter at the next start, and the ids of
// the three orders it has put on the panel (null until each is put there, so a restart never
// adds one twice). Stored under "FirstStartTutorial".
class FirstStartTutorialSave : public ISaveObject {
public:
    static constexpr const char* KEY = "FirstStartTutorial";

    int32_t currentStep = 0;
    std::optional<std::string> injectedTaskId;
    std::optional<std::string> injectedTaskId2;
    std::optional<std::string> injectedTaskId3;

    void OnBeforeSave() override {}

    template <class V>
    void Fields(V& v) {
        v("currentStep", currentStep);
        v("injectedTaskId", injectedTaskId);
        v("injectedTaskId2", injectedTaskId2);
        v("injectedTaskId3", injectedTaskId3);
    }
};

}  // namespace game
