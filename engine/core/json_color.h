#pragma once
#include <nlohmann/json.hpp>

#include "engine/core/types.h"

namespace engine {

// How configuration files write a colour, for messages about one that does not read.
inline constexpr const char* kJsonColorForms = "\"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b] / [r, g, b, a] with parts from 0 to 1";

// A colour written as "#RRGGBB", "#RRGGBBAA" (hex digits of either case) or [r, g, b] /
// [r, g, b, a] with parts from 0 to 1; false, with `out` untouched, for anything else.
bool ColorFromJson(const nlohmann::json& value, Color& out);

}  // namespace engine
