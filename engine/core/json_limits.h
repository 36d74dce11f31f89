#pragma once
// Limits for JSON that comes from outside the program (save files, snapshots, answers of other
// processes). The reader itself copes with any depth, but the code that walks, copies or prints
// a document recurses once per level, so a text nested a few tens of thousands of levels deep
// overflows the stack later, far from where it was read. Such a text is refused up front.
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Deeper than anything the game writes (its deepest save objects nest under ten levels).
inline constexpr int kJsonDepthLimit = 64;

// Why `text` nests arrays and objects deeper than `maxDepth` levels, or nothing. A single pass
// that builds nothing and skips string contents; it does not check that the text is JSON at all
// (that is left to the reader), so it is safe on any bytes.
inline std::optional<std::string> JsonDepthError(std::string_view text, int maxDepth = kJsonDepthLimit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                return "nested deeper than " + std::to_string(maxDepth) + " levels at byte " + std::to_string(i);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

// Parses `text` into any nlohmann document type after the depth check. False with the reason
// in `error` for a text that nests too deep or is not JSON; never throws.
template <class Json>
bool ParseJsonWithDepthLimit(std::string_view text, Json& out, std::string& error, int maxDepth = kJsonDepthLimit) {
    if (auto tooDeep = JsonDepthError(text, maxDepth)) {
        error = *tooDeep;
        return false;
    }
    try {
        out = Json::parse(text.begin(), text.end());
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace engine
