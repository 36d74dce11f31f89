#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::render {

// A stretch of UTF-8 that one font draws: plain text goes to the text face, emoji sequences
// (joined with ZWJ, skin tones, flags, keycaps, U+FE0F) to the colour emoji face.
struct TextRun {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool emoji = false;
    constexpr bool operator==(const TextRun&) const = default;
};

// Decodes one code point at `pos` and advances it; malformed bytes decode as U+FFFD one byte at a time,
// so a broken string still walks to its end.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Whether a code point shows as a colour emoji on its own (without a variation selector).
bool IsEmojiPresentation(char32_t cp);

// Splits text into alternating text and emoji runs (appended to `out`, which is cleared first).
// Newlines stay inside text runs; the layout splits lines before it splits runs.
void SplitTextRuns(std::string_view text, std::vector<TextRun>& out);

}  // namespace engine::render
