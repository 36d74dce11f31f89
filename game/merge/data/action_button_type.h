/*
 * Gives each action a name and reads it back, with the parser comparing against
 * ActionButtonTypeName so that both directions share one spelling.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace game {

// The one action the selection panel offers for the selected board object.
enum class ActionButtonType : int32_t {
    None = 0,
    Delete = 1,
    Sell = 2,
    Spawn = 3,
};

inline const char* ActionButtonTypeName(ActionButtonType type) {
    switch (type) {
        case ActionButtonType::None: return "None";
        case ActionButtonType::Delete: return "Delete";
        case ActionButtonType::Sell: return "Sell";
        case ActionButtonType::Spawn: return "Spawn";
    }
    return "Unknown";
}

inline std::optional<ActionButtonType> ParseActionButtonType(std::string_view name) {
    // A new enumerator must be added to this list by hand, or its name will not parse.
    for (auto type : {ActionButtonType::None, ActionButtonType::Delete, ActionButtonType::Sell, ActionButtonType::Spawn})
        if (name == ActionButtonTypeName(type)) return type;
    return std::nullopt;
}

}  // namespace game
