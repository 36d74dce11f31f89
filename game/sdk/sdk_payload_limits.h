#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace game {

// Bounds on what the host hands the game. A payload beyond them is treated exactly like one that
// is not JSON: it is refused whole and logged by its hash and size, never by its content.
struct SdkPayloadLimits {
    static constexpr size_t MaxEventPayloadBytes = 256 * 1024;
    static constexpr size_t MaxSnapshotBytes = 16 * 1024 * 1024;
    static constexpr int MaxDepth = 64;
    static constexpr size_t MaxIdLength = 256;

    enum class Kind { Event, Snapshot };

    // An id or key the game may keep or log: 1 to 256 characters, none of them a control one.
    static bool IsValidId(std::string_view id);

    // Parses `text` within the bounds of `kind`: its size, its nesting, every member name, and in
    // an event payload every id member that is text. False with a reason that names the rule
    // (never the content) in `error`; the refusal is logged once as "sdk_payload_unparsable".
    static bool Parse(std::string_view text, Kind kind, nlohmann::ordered_json& out, std::string& error);
};

}  // namespace game
