/*
 * Names the lock states and parses those names back, matching the text exactly, upper and lower
 * case included.
 */
#include "game/merge/data/cell_config.h"

namespace game {

const char* CellLockStateName(CellLockState state) {
    switch (state) {
        case CellLockState::Unlocked: return "Unlocked";
        case CellLockState::HalfLocked: return "HalfLocked";
        case CellLockState::Locked: return "Locked";
    }
    return "Unknown";
}

std::optional<CellLockState> ParseCellLockState(std::string_view name) {
    // A state left out of this list could be named but not parsed.
    for (auto state : {CellLockState::Unlocked, CellLockState::HalfLocked, CellLockState::Locked})
        if (name == CellLockStateName(state)) return state;
    return std::nullopt;
}

}  // namespace game
