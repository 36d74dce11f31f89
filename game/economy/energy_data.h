#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace game {

// Energy configuration: the cap regeneration stops at, its pace, and what the recovery popup
// gives and charges. Fields missing from the file keep these defaults.
struct EnergyData {
    int32_t maxEnergy = 50;
    int32_t regenIntervalSeconds = 120;
    int32_t freeEnergyAmount = 100;
    int32_t paidEnergyAmount = 100;
    int32_t paidEnergyCostGems = 100;
    std::string icon = "⚡";

    // Reads the file; false with a message naming the file and the field when it cannot be read
    // or a value is of the wrong type or out of range (`out` is then left as it was).
    static bool Load(const std::filesystem::path& file, EnergyData& out, std::string* error);
};

}  // namespace game
