/*
 * Turns a string with inline tags into bare text plus a list of styled spans, and keeps a table of
 * sprite names shared by the whole process. One pass walks from '<' to '<': the text in between is
 * appended under the current size and alpha, a recognised tag changes that state or appends a
 * sprite's emoji, and anything else falls back to being text. Sizes sit on a stack of factors
 * relative to the base size, while alpha is a single value. The sprite table is guarded by a mutex
 * and carries a version number on which cached layouts can be keyed.
 */
#include "engine/render/rich_text.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace engine::render {
namespace {

// Longer than any real tag; bounds the look-ahead for a '>' so a stray '<' in a long text stays cheap.
constexpr std::size_t kMaxTagLength = 96;

// std::less<> lets find take a string_view without building a string. The version is atomic so
// that it can be read without taking the mutex.
struct SpriteRegistry {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> sprites;
    std::atomic<std::uint32_t> version{1};
};

SpriteRegistry& Registry() {
    static SpriteRegistry registry;
    return registry;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive "starts with" for an ASCII keyword; removes it from `s` when it matches.
bool Consume(std::string_view& s, std::string_view keyword) {
    if (s.size() < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        // Only the text is lowered, so keywords must be passed in lower case.
        if (Lower(s[i]) != keyword[i]) return false;
    }
    s.remove_prefix(keyword.size());
    return true;
}

// Works on its own copy of the view, so the caller can go on to try the next keyword on the full
// text.
bool EqualsKeyword(std::string_view s, std::string_view keyword) {
    return s.size() == keyword.size() && Consume(s, keyword);
}

// A plain decimal ("70", "12.5"): no sign, exponent or spaces. Zero and nonsense are rejected.
bool ParsePositive(std::string_view s, float* value) {
    if (s.empty()) return false;
    int dots = 0, digits = 0;
    for (char c : s) {
        if (c == '.') ++dots;
        else if (c >= '0' && c <= '9') ++digits;
        else return false;
    }
    if (dots > 1 || digits == 0) return false;
    float v = 0;
    // from_chars needs no terminating null and ignores the locale, so '.' is the decimal point
    // everywhere. A number too large for a float comes back as an error and is refused.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || !(v > 0)) return false;
    *value = v;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// `body` is what follows "sprite"; gives the name of `<sprite name=X>` or `<sprite name="X">`.
bool ParseSpriteName(std::string_view body, std::string_view* name) {
    const std::size_t gap = body.find_first_not_of(' ');
    // A gap of 0 means no space follows the keyword, as in "<spritename=X>"; npos means nothing
    // but spaces follows.
    if (gap == 0 || gap == std::string_view::npos) return false;
    body.remove_prefix(gap);
    if (!Consume(body, "name=")) return false;
    while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
    if (body.size() >= 2 && body.front() == '"' && body.back() == '"') {
        body = body.substr(1, body.size() - 2);
        // A quoted name may hold spaces and other characters that a bare name may not, but no
        // further quote.
        if (body.empty() || body.find('"') != std::string_view::npos) return false;
    } else {
        if (body.empty()) return false;
        for (char c : body) {
            if (!IsNameChar(c)) return false;
        }
    }
    *name = body;
    return true;
}

// State of a single parse. The bottom entry of sizes_ is the base size's factor 1 and is never
// popped, so sizes_.back() is valid throughout. The spans cover out_.text in order and without
// gaps.
class Parser {
public:
    Parser(float baseSize, RichText& out) : baseSize_(baseSize), out_(out) {
        out_.text.clear();
        out_.spans.clear();
        sizes_.push_back(1.0f);
    }

    void Run(std::string_view raw) {
        std::size_t pos = 0;
        while (pos < raw.size()) {
            const std::size_t open = raw.find('<', pos);
            if (open == std::string_view::npos) {
                Append(raw.substr(pos), false);
                break;
            }
            Append(raw.substr(pos, open - pos), false);
            const std::size_t taken = Tag(raw.substr(open));
            if (taken == 0) {
                // Only the '<' becomes text and the scan resumes right behind it, so a real tag
                // later in the same stretch is still found.
                Append(raw.substr(open, 1), false);
                pos = open + 1;
            } else {
                pos = open + taken;
            }
        }
    }

private:
    // Applies the tag at the start of `s` and gives its length, or 0 when it is not one of ours.
    std::size_t Tag(std::string_view s) {
        const std::size_t close = s.substr(0, kMaxTagLength).find('>');
        if (close == std::string_view::npos) return 0;
        std::string_view body = s.substr(1, close - 1);
        // A second '<' before the '>' means the first was plain text: in "a < b <size=70%>" only
        // the inner tag is taken.
        if (body.find('<') != std::string_view::npos) return 0;

        if (EqualsKeyword(body, "/size")) {
            if (sizes_.size() > 1) sizes_.pop_back();
        } else if (EqualsKeyword(body, "/alpha")) {
            alpha_ = 1;
        } else if (Consume(body, "size=")) {
            float value = 0;
            const bool percent = !body.empty() && body.back() == '%';
            if (percent) body.remove_suffix(1);
            if (!ParsePositive(body, &value)) return 0;
            if (percent) {
                // A percentage multiplies the enclosing size: 50% inside 50% pushes 0.25. An
                // absolute size is divided by the base instead, so 40 on a base of 20 pushes 2.
                sizes_.push_back(sizes_.back() * value / 100.0f);
            } else {
                // Without a usable base an absolute size cannot be related to it; keep the current one.
                sizes_.push_back(baseSize_ > 0 && std::isfinite(baseSize_) ? value / baseSize_ : sizes_.back());
            }
        } else if (Consume(body, "alpha=#")) {
            if (body.size() != 2 || HexDigit(body[0]) < 0 || HexDigit(body[1]) < 0) return 0;
            alpha_ = static_cast<float>(HexDigit(body[0]) * 16 + HexDigit(body[1])) / 255.0f;
        } else if (Consume(body, "sprite")) {
            std::string_view name;
            // A malformed sprite tag stays visible as text, whereas a well-formed one with an
            // unknown name is consumed and adds nothing.
            if (!ParseSpriteName(body, &name)) return 0;
            const std::string emoji = FindSprite(name);
            if (!emoji.empty()) Append(emoji, true);
        } else {
            return 0;
        }
        return close + 1;
    }

    void Append(std::string_view part, bool sprite) {
        if (part.empty()) return;
        const float scale = sizes_.back();
        const auto offset = static_cast<std::uint32_t>(out_.text.size());
        out_.text.append(part);
        // Text in an unchanged style extends the last span, so a stray '<' does not split a
        // sentence into several spans. A sprite keeps a span to itself, because the span is drawn
        // as one picture.
        if (!sprite && !out_.spans.empty()) {
            RichSpan& last = out_.spans.back();
            if (!last.sprite && last.scale == scale && last.alpha == alpha_) {
                last.length += static_cast<std::uint32_t>(part.size());
                return;
            }
        }
        out_.spans.push_back({offset, static_cast<std::uint32_t>(part.size()), scale, alpha_, sprite});
    }

    float baseSize_;
    RichText& out_;
    std::vector<float> sizes_;
    float alpha_ = 1;
};

}  // namespace

bool RichText::Plain() const {
    return spans.empty() || (spans.size() == 1 && spans[0].scale == 1 && spans[0].alpha == 1 && !spans[0].sprite);
}

void ParseRichText(std::string_view raw, float baseSize, RichText& out) { Parser(baseSize, out).Run(raw); }

void RegisterSprite(std::string_view name, std::string_view emoji) {
    SpriteRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (emoji.empty()) {
        if (auto it = registry.sprites.find(name); it != registry.sprites.end()) registry.sprites.erase(it);
    } else {
        registry.sprites.insert_or_assign(std::string(name), std::string(emoji));
    }
    // Raised while the lock is held, and also when the removed name was not there; that merely
    // makes the version differ once more.
    ++registry.version;
}

std::string FindSprite(std::string_view name) {
    SpriteRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.sprites.find(name);
    // Returns a copy, so the result stays valid when another thread replaces or removes the entry
    // after the unlock.
    return it == registry.sprites.end() ? std::string() : it->second;
}

std::uint32_t SpriteRegistryVersion() { return Registry().version.load(); }

}  // namespace engine::render
