/*
 * Parses save text and supports the typed readers with error messages and float conversion. Text
 * passes the depth check before a document is built, and the templates then walk that document
 * recursively, passing down a Path that is turned into text only when a mismatch is thrown.
 */
#include "game/save/save_json.h"

#include <charconv>

#include "engine/core/json_limits.h"

namespace game::SaveJson {

Document Parse(std::string_view text) {
    // Save objects are read by recursion over the document, so depth is bounded before anything
    // is built: a hostile or damaged text must not overflow the stack of whoever walks it.
    if (auto tooDeep = engine::JsonDepthError(text)) throw SaveJsonError("the text is " + *tooDeep);
    // Parser exceptions are rethrown as SaveJsonError because that is the only type TryFromJson
    // catches.
    try {
        return Document::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Drop the "[json.exception.parse_error.101] " prefix: the rest says what and where.
        std::string message = e.what();
        if (!message.empty() && message[0] == '[') {
            const size_t close = message.find("] ");
            if (close != std::string::npos) message.erase(0, close + 2);
        }
        throw SaveJsonError(message);
    }
}

namespace detail {
namespace {

// Each Path links to its parent, so the chain is collected leaf first and printed in reverse:
// Grade, 3, Cells becomes "Cells[3].Grade". A null path means the mismatch is at the root.
std::string PathText(const Path* path) {
    std::vector<const Path*> chain;
    for (const Path* p = path; p != nullptr; p = p->parent) chain.push_back(p);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path* p = *it;
        if (p->name.empty()) {
            text += '[' + std::to_string(p->index) + ']';
        } else {
            if (!text.empty()) text += '.';
            text += p->name;
        }
    }
    return text.empty() ? std::string("the document") : "'" + text + "'";
}

}  // namespace

void ThrowMismatch(const Path* path, std::string_view expected, const Document& got) {
    std::string found = got.type_name();
    // Arrays and objects are named by type alone; only single values are quoted, cut after 40
    // bytes.
    if (got.is_primitive()) {
        std::string dump = got.dump();
        if (dump.size() > 40) dump = dump.substr(0, 40) + "...";
        found += " " + dump;
    }
    throw SaveJsonError("expected " + std::string(expected) + " at " + PathText(path) + ", found " + found);
}

// On false, out is untouched and ReadValue reports the mismatch.
bool ReadSpecialFloat(const Document& json, double& out) {
    if (!json.is_string()) return false;
    const auto& s = json.get_ref<const std::string&>();
    if (s == "NaN") out = std::numeric_limits<double>::quiet_NaN();
    else if (s == "Infinity") out = std::numeric_limits<double>::infinity();
    else if (s == "-Infinity") out = -std::numeric_limits<double>::infinity();
    else return false;
    return true;
}

float NarrowToFloat(double value) {
    // Zero and non-finite values need no rounding, and the cast keeps the sign of zero.
    if (!std::isfinite(value) || value == 0) return static_cast<float>(value);
    char buf[64];
    auto written = std::to_chars(buf, buf + sizeof buf, value);
    if (written.ec != std::errc()) return static_cast<float>(value);
    float f = 0;
    auto read = std::from_chars(buf, written.ptr, f);
    // 1e-50, for example, is too small for a float, so the plain cast rounds it to zero.
    if (read.ec != std::errc() || read.ptr != written.ptr) return static_cast<float>(value);  // out of float range
    return f;
}

}  // namespace detail
}  // namespace game::SaveJson
