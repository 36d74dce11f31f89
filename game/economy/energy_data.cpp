/*
 * Turns the energy JSON file into an EnergyData by filling a local copy that starts from the
 * struct's defaults and handing it to the caller once every field has passed. Each failure goes
 * through one helper that puts the file name in front of the reason and returns false.
 */
#include "game/economy/energy_data.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "engine/core/prefs.h"

namespace game {

bool EnergyData::Load(const std::filesystem::path& file, EnergyData& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = file.string() + ": " + why;
        return false;
    };
    auto text = engine::ReadWholeFile(file);
    if (!text) return fail("cannot read the file");
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object
    // either, so one check covers both.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object()) return fail("expected a JSON object");
    EnergyData data;
    // Each bound keeps the rules well defined: no cap below one point, no interval of zero
    // (regeneration divides by it), no recovery that takes energy or pays gems.
    auto readInt = [&](const char* name, int32_t& field, int32_t min) {
        if (!doc.contains(name)) return true;
        const auto& v = doc[name];
        // The range is checked on 64 bits before narrowing, so 2147483648 is refused instead of
        // wrapping to a negative value.
        if (!v.is_number_integer() || v.get<int64_t>() < min || v.get<int64_t>() > INT32_MAX) {
            fail(std::string("\"") + name + "\" must be an integer of at least " + std::to_string(min));
            return false;
        }
        field = v.get<int32_t>();
        return true;
    };
    if (!readInt("maxEnergy", data.maxEnergy, 1) || !readInt("regenIntervalSeconds", data.regenIntervalSeconds, 1) ||
        !readInt("freeEnergyAmount", data.freeEnergyAmount, 0) ||
        !readInt("paidEnergyAmount", data.paidEnergyAmount, 0) ||
        !readInt("paidEnergyCostGems", data.paidEnergyCostGems, 0))
        return false;
    if (doc.contains("icon")) {
        if (!doc["icon"].is_string()) return fail("\"icon\" must be a string");
        data.icon = doc["icon"].get<std::string>();
    }
    out = std::move(data);
    return true;
}

}  // namespace game
