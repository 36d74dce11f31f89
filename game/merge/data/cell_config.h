#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace game {

enum class CellLockState : int32_t {
    Unlocked = 0,
    HalfLocked = 1,  // a gray item: cannot be moved, can be merged into
    Locked = 2,      // fog hiding an item (or nothing) until a merge next to it
};

const char* CellLockStateName(CellLockState state);
std::optional<CellLockState> ParseCellLockState(std::string_view name);

// What one board cell holds at the very first start.
struct CellConfig {
    std::string typeId;  // the item, or the item hidden under a locked cell; empty: none
    int32_t grade = 1;
    CellLockState lockState = CellLockState::Unlocked;

    const std::string& TypeId() const { return typeId; }
    int32_t Grade() const { return grade; }
    CellLockState LockState() const { return lockState; }
    bool IsHalfLocked() const { return lockState == CellLockState::HalfLocked; }
    bool IsLocked() const { return lockState == CellLockState::Locked; }
    // A locked cell is never empty, even when it hides nothing.
    bool IsEmpty() const { return typeId.empty() && lockState != CellLockState::Locked; }
    bool operator==(const CellConfig&) const = default;
};

}  // namespace game
