/*
 * Splits UTF-8 text into alternating stretches for a text face and an emoji face. SplitTextRuns
 * walks the string and asks at each position how long an emoji sequence starting there is; zero
 * means one code point of text. That decision looks ahead at the following code points, since
 * selectors, keycaps and joiners change how a symbol is shown. Everything reads through
 * DecodeUtf8, which moves forward even on malformed bytes, so the walk always ends.
 */
#include "engine/render/text_runs.h"

#include <algorithm>
#include <array>
#include <utility>

namespace engine::render {
namespace {

// Returned for bytes that do not form a valid code point.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kZwj = 0x200D;
constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;

// Symbols below the pictograph planes that default to emoji presentation.
constexpr std::array<std::pair<char32_t, char32_t>, 37> kBmpPresentation{{
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299},
}};

// Both ends of a range are included, so a single symbol is stored as a pair of equal values.
bool InRanges(char32_t cp) {
    return std::any_of(kBmpPresentation.begin(), kBmpPresentation.end(),
                       [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

bool IsRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool IsSkinTone(char32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool IsTag(char32_t cp) { return cp >= 0xE0020 && cp <= 0xE007F; }
bool IsKeycapBase(char32_t cp) { return (cp >= '0' && cp <= '9') || cp == '#' || cp == '*'; }

// Symbols that the text face draws unless a U+FE0F asks for the emoji form (hearts, arrows, ©...).
bool CanTakeEmojiSelector(char32_t cp) {
    return cp == 0x00A9 || cp == 0x00AE || (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x33FF);
}

// Decodes without moving the caller's position. At the end of the text it returns 0, which matches
// none of the selectors or ranges tested here, and `next` is set to `pos`.
char32_t PeekUtf8(std::string_view text, std::size_t pos, std::size_t* next = nullptr) {
    std::size_t p = pos;
    char32_t cp = p < text.size() ? DecodeUtf8(text, p) : 0;
    if (next) *next = p;
    return cp;
}

// Length in bytes of the emoji sequence starting at `pos`, or 0 when the code point there is text.
std::size_t EmojiSequenceLength(std::string_view text, std::size_t pos) {
    // `pos` must be inside the text, because DecodeUtf8 reads its first byte without a check.
    std::size_t p = pos;
    const char32_t first = DecodeUtf8(text, p);
    std::size_t afterFirst = p;
    const char32_t second = PeekUtf8(text, afterFirst, &p);

    if (IsKeycapBase(first)) {
        // "1️⃣" and the older "1⃣" are keycaps; a bare digit is text.
        if (second == kKeycap) return p - pos;
        // The selector alone is not enough: a digit, U+FE0F and U+20E3 give 1 + 3 + 3 = 7 bytes,
        // while a digit with only the selector stays text.
        std::size_t q = p;
        if (second == kEmojiSelector && PeekUtf8(text, p, &q) == kKeycap) return q - pos;
        return 0;
    }
    // Two indicators form one flag of 8 bytes; a lone one is still emoji, with 4 bytes. This has
    // to come before the presentation test, which would also accept the first indicator but not
    // take in the second.
    if (IsRegionalIndicator(first)) {
        return IsRegionalIndicator(second) ? p - pos : afterFirst - pos;
    }
    // A following U+FE0E turns a default emoji into text, and U+FE0F turns an eligible text symbol
    // into emoji.
    const bool emoji = IsEmojiPresentation(first) ? second != kTextSelector
                                                  : (second == kEmojiSelector && CanTakeEmojiSelector(first));
    if (!emoji) return 0;

    // Extend over selectors, skin tones, tags and ZWJ-joined members.
    std::size_t end = afterFirst;
    // Starts right after the first code point, so a selector already seen as `second` is counted
    // here. A thumb with a skin tone gives 4 + 4 = 8 bytes; two people joined by U+200D give 4 + 3
    // + 4 = 11.
    while (end < text.size()) {
        std::size_t next = end;
        const char32_t cp = DecodeUtf8(text, next);
        if (cp == kEmojiSelector || cp == kKeycap || IsSkinTone(cp) || IsTag(cp)) {
            end = next;
        } else if (cp == kZwj && next < text.size()) {
            std::size_t afterJoined = next;
            const char32_t joined = DecodeUtf8(text, afterJoined);
            // Stops before the joiner, so that a space or newline is never swallowed into an emoji
            // run.
            if (joined == '\n' || joined == ' ') break;
            end = afterJoined;
        } else {
            break;
        }
    }
    return end - pos;
}

}  // namespace

// Needs pos < text.size(). A valid sequence is consumed whole; malformed input consumes one byte
// and returns U+FFFD, so decoding resumes at the very next byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    // pos + extra is the index of the sequence's last byte, so this catches a sequence cut off by
    // the end of the text before anything past it is read.
    if (pos + extra >= text.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point allowed for each count of extra bytes. It rejects overlong forms such as
    // C0 80, which would decode to 0; the same test refuses surrogates and values above U+10FFFF.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

bool IsEmojiPresentation(char32_t cp) {
    // The text face has next to nothing in the pictograph blocks, so all of them go to the emoji face.
    if (cp >= 0x1F000 && cp <= 0x1FAFF) return true;
    return InRanges(cp);
}

// The runs cover every byte in order without gaps. "Hi " followed by two 4-byte emoji and "!"
// gives text 0 to 3, emoji 3 to 11 and text 11 to 12.
void SplitTextRuns(std::string_view text, std::vector<TextRun>& out) {
    out.clear();
    std::size_t pos = 0;
    std::size_t textStart = 0;
    while (pos < text.size()) {
        const std::size_t emojiLength = EmojiSequenceLength(text, pos);
        if (emojiLength == 0) {
            DecodeUtf8(text, pos);
            continue;
        }
        // Closes the pending text first; that run then sits between two emoji and keeps them from
        // being merged.
        if (pos > textStart) out.push_back({textStart, pos - textStart, false});
        // Neighbouring emoji share one run: one texture, one shaping pass.
        if (!out.empty() && out.back().emoji && out.back().offset + out.back().length == pos) {
            out.back().length += emojiLength;
        } else {
            out.push_back({pos, emojiLength, true});
        }
        pos += emojiLength;
        textStart = pos;
    }
    // Text after the last emoji, or the whole string when it has none.
    if (pos > textStart) out.push_back({textStart, pos - textStart, false});
}

}  // namespace engine::render
