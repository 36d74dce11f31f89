#include "game/commerce/reward_parser.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/json_limits.h"
#include "game/commerce/reward_table.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_payload_limits.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// An id given as text: white space around it and a sign are allowed, nothing else.
bool ParseItemId(std::string_view text, int32_t& out) {
    const size_t first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    const uint64_t limit = negative ? uint64_t{1} << 31 : uint64_t{std::numeric_limits<int32_t>::max()};
    if (magnitude > limit) return false;
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

// The text of an id member: text as it is, a whole number in decimal; anything else has none.
std::string IdText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    return {};
}

bool ReadCount(const Json& value, int32_t& out) {
    if (!value.is_number_integer()) return false;  // 50.5, "50" and true are not counts
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v < 1 || v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    const auto v = value.get<int64_t>();
    if (v < 1 || v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

const Json* FirstMember(const Json& object, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        auto it = object.find(name);
        if (it != object.end()) return &*it;
    }
    return nullptr;
}

void Add(RewardParser::Result& result, std::string_view idText, const Json& count) {
    int32_t itemId = 0;
    int32_t amount = 0;
    if (!ParseItemId(idText, itemId) || !ReadCount(count, amount)) {
        ++result.Skipped;
        return;
    }
    if (RewardTable::IsSupported(itemId)) result.Lines.push_back({itemId, amount});
    else ++result.UnknownItems;
}

void AddEntry(RewardParser::Result& result, const Json& entry) {
    if (entry.is_object() && entry.empty()) return;
    const bool object = entry.is_object();
    const Json* id = object ? FirstMember(entry, {"item_id", "itemId", "id"}) : nullptr;
    const Json* count = object ? FirstMember(entry, {"item_count", "itemCount", "count", "amount"}) : nullptr;
    if (!id || !count) {
        ++result.Skipped;
        return;
    }
    Add(result, IdText(*id), *count);
}

}  // namespace

std::string RewardParser::Result::FilterDetail() const {
    return "skipped=" + std::to_string(Skipped) + " unknown=" + std::to_string(UnknownItems) +
           " unparsable=" + (PayloadUnparsable ? "True" : "False");
}

bool RewardParser::Result::WarnIfFiltered(std::string_view code) const {
    if (!IsFiltered()) return false;
    SdkDiagnostics::Warn(code, FilterDetail());
    return true;
}

RewardParser::Result RewardParser::Parse(std::string_view rewardJson) {
    Result result;
    if (IsBlank(rewardJson)) return result;
    Json root;
    std::string error;
    // The text came inside a host event, which is bounded already; the bound is kept here so
    // that the parser is safe on whatever a caller hands it. The reason is not logged: the
    // reader's message quotes the text.
    if (rewardJson.size() > SdkPayloadLimits::MaxEventPayloadBytes ||
        !engine::ParseJsonWithDepthLimit(rewardJson, root, error, SdkPayloadLimits::MaxDepth)) {
        result.PayloadUnparsable = true;
        return result;
    }

    // Wrappers are unwrapped in a loop, so that however deep they nest nothing recurses.
    const Json* value = &root;
    while (value->is_object()) {
        const Json* inner = FirstMember(*value, {"rewards", "item_map", "itemMap", "items"});
        if (!inner) break;
        value = inner;
    }
    if (!value->is_array() && !value->is_object()) return result;  // null, a number, a text: nothing
    if (value->size() > MaxEntries) {
        result.Skipped = static_cast<int32_t>(value->size());
        return result;
    }
    if (value->is_array()) {
        for (const auto& entry : *value) AddEntry(result, entry);
    } else {
        for (auto it = value->begin(); it != value->end(); ++it) Add(result, it.key(), it.value());
    }
    return result;
}

}  // namespace game
