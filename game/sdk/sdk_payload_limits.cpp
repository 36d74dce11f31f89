#include "game/sdk/sdk_payload_limits.h"

#include <array>
#include <string>

#include "engine/core/json_limits.h"
#include "game/sdk/sdk_diagnostics.h"

namespace game {

namespace {

// Members of host events that carry ids the game stores, compares or logs as hashes.
constexpr std::array<std::string_view, 6> kIdMembers = {"userId", "transactionKey", "clientPurchaseId", "productId",
                                                         "requestId", "grantId"};

// Walks with an explicit stack: the depth is bounded already, but the walk should not rely on it.
bool KeysValid(const nlohmann::ordered_json& root) {
    std::vector<const nlohmann::ordered_json*> pending{&root};
    while (!pending.empty()) {
        const auto* node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) {
                if (!SdkPayloadLimits::IsValidId(it.key())) return false;
                pending.push_back(&it.value());
            }
        } else if (node->is_array()) {
            for (const auto& v : *node) pending.push_back(&v);
        }
    }
    return true;
}

bool Refuse(std::string_view text, SdkPayloadLimits::Kind kind, std::string_view reason, std::string& error) {
    error = std::string(reason);
    // The hash leads: the detail is cut to 64 characters and it is what lets one find the payload.
    SdkDiagnostics::Warn("sdk_payload_unparsable", std::string(kind == SdkPayloadLimits::Kind::Event ? "event" : "snapshot") +
                                                       " hash=" + SdkDiagnostics::Hash8(text) + " bytes=" +
                                                       std::to_string(text.size()) + " reason=" + std::string(reason));
    return false;
}

}  // namespace

bool SdkPayloadLimits::IsValidId(std::string_view id) {
    if (id.empty()) return false;
    size_t chars = 0;
    for (size_t i = 0; i < id.size(); ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        if (c < 0x20 || c == 0x7f) return false;
        // U+0080..U+009F, the second control block, is C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F) return false;
        if ((c & 0xC0) != 0x80 && ++chars > MaxIdLength) return false;
    }
    return true;
}

bool SdkPayloadLimits::Parse(std::string_view text, Kind kind, nlohmann::ordered_json& out, std::string& error) {
    const size_t maxBytes = kind == Kind::Event ? MaxEventPayloadBytes : MaxSnapshotBytes;
    if (text.size() > maxBytes) return Refuse(text, kind, "too_large", error);
    if (engine::JsonDepthError(text, MaxDepth)) return Refuse(text, kind, "too_deep", error);
    nlohmann::ordered_json doc;
    try {
        doc = nlohmann::ordered_json::parse(text.begin(), text.end());
    } catch (const std::exception&) {
        // The reader's message quotes what it last read, so it is not passed on.
        return Refuse(text, kind, "not_json", error);
    }
    if (!KeysValid(doc)) return Refuse(text, kind, "bad_key", error);
    if (kind == Kind::Event && doc.is_object()) {
        for (std::string_view member : kIdMembers) {
            auto it = doc.find(member);
            if (it == doc.end() || !it->is_string()) continue;
            const auto& value = it->get_ref<const std::string&>();
            // An absent id is for the reader to judge; one that is there must be sane.
            if (!value.empty() && !IsValidId(value)) return Refuse(text, kind, "bad_id", error);
        }
    }
    out = std::move(doc);
    return true;
}

}  // namespace game
