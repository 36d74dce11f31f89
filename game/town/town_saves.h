#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/save/save_object.h"

namespace game {

// The zone the player is in, under "Zone".
struct ZoneSave : ISaveObject {
    static constexpr const char* KEY = "Zone";

    std::string CurrentZoneId;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("CurrentZoneId", CurrentZoneId);
    }
};

struct BuildingUpgradeSaveData {
    std::string BuildingId;  // zone id + "_" + building id
    int32_t UpgradeStep = 0;

    template <class V>
    void Fields(V& v) {
        v("BuildingId", BuildingId);
        v("UpgradeStep", UpgradeStep);
    }
};

// Upgrades bought, under "Building".
struct BuildingSave : ISaveObject {
    static constexpr const char* KEY = "Building";

    // Upgrades bought in the zone shown last, kept up to date for readers of the save file (the
    // controller counts zones from Buildings).
    int32_t TotalUpgradesInZone = 0;
    std::vector<BuildingUpgradeSaveData> Buildings;
    std::vector<std::string> InitialProgressionZones;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("TotalUpgradesInZone", TotalUpgradesInZone);
        v("Buildings", Buildings);
        v("InitialProgressionZones", InitialProgressionZones);
    }
};

// A registered type that the game itself never writes; an older save may hold it.
struct ProgressSave : ISaveObject {
    std::vector<std::string> SeenDialogIds;
    int32_t TutorialStep = 0;
    std::vector<std::string> ShownNewGeneratorIds;
    bool ChestTutorialShown = false;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("SeenDialogIds", SeenDialogIds);
        v("TutorialStep", TutorialStep);
        v("ShownNewGeneratorIds", ShownNewGeneratorIds);
        v("ChestTutorialShown", ChestTutorialShown);
    }
};

// A zone progression step that has fired but whose reward is not paid yet (it waits for its
// delay and its dialog). Written in the frame of the purchase or zone entry that fires it and
// struck off in the frame its bundle is paid, so a game killed in between replays the step at
// the next start and pays it exactly once.
struct PendingProgressionSaveData {
    std::string ZoneId;
    int32_t AtUpgrade = 0;

    template <class V>
    void Fields(V& v) {
        v("ZoneId", ZoneId);
        v("AtUpgrade", AtUpgrade);
    }
};

// Progression bookkeeping kept apart from BuildingSave so that saves written before it read as
// they were.
struct BuildingProgressionSave : ISaveObject {
    static constexpr const char* KEY = "BuildingProgression";
    static constexpr std::string_view TYPE_KEY = "Tidewell.BuildingProgressionSave";

    std::vector<PendingProgressionSaveData> Pending;
    // "zone id:atUpgrade" of every step past the entry step that has fired: an edit of the zone
    // file that lowers a count can never fire the same step twice.
    std::vector<std::string> Fired;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Pending", Pending);
        v("Fired", Fired);
    }
};

}  // namespace game
