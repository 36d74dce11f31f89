#pragma once
#include <cstdint>
#include <string>

namespace game {

// One possible product of a spawner or a chest.
struct SpawnEntry {
    std::string typeId;
    int32_t grade = 1;

    const std::string& TypeId() const { return typeId; }
    int32_t Grade() const { return grade; }
    bool operator==(const SpawnEntry&) const = default;
};

}  // namespace game
