#include "engine/render/text_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace engine::render {
namespace {

using Expected = std::vector<std::pair<std::string, bool>>;  // run text, is emoji

Expected Split(std::string_view text) {
    std::vector<TextRun> runs;
    SplitTextRuns(text, runs);
    Expected out;
    for (const TextRun& r : runs) out.emplace_back(std::string(text.substr(r.offset, r.length)), r.emoji);
    return out;
}

TEST(TextRunsTest, SplitsEmojiSequencesFromText) {
    const std::vector<std::pair<std::string, Expected>> cases = {
        {"Hello", {{"Hello", false}}},
        {"🪙 120", {{"🪙", true}, {" 120", false}}},
        {"Great! ✨", {{"Great! ", false}, {"✨", true}}},
        {"👩‍🦰", {{"👩‍🦰", true}}},                        // ZWJ sequence stays whole
        {"a👨‍🍳🫖b", {{"a", false}, {"👨‍🍳🫖", true}, {"b", false}}},  // neighbours share a run
        {"👍🏽!", {{"👍🏽", true}, {"!", false}}},            // skin tone
        {"🇫🇷🇩🇪", {{"🇫🇷🇩🇪", true}}},                       // flags pair up
        {"❤️ x", {{"❤️", true}, {" x", false}}},           // U+FE0F asks for the emoji form
        {"❤ x", {{"❤ x", false}}},                         // without it the heart is text
        {"⚡\xEF\xB8\x8E", {{"⚡\xEF\xB8\x8E", false}}},   // U+FE0E asks for the text form
        {"1️⃣2", {{"1️⃣", true}, {"2", false}}},          // keycap
        {"\xFF\xC3🪙", {{"\xFF\xC3", false}, {"🪙", true}}},  // broken bytes stay text
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Split(text), expected) << text;
}

TEST(TextRunsTest, DecodesMalformedUtf8WithoutOverrunning) {
    const std::string bad[] = {"\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "\x80"};
    for (const std::string& s : bad) {
        std::size_t pos = 0;
        EXPECT_EQ(DecodeUtf8(s, pos), U'\xFFFD') << s.size();
        EXPECT_EQ(pos, 1u);
    }
    std::size_t pos = 0;
    EXPECT_EQ(DecodeUtf8("€", pos), U'€');
    EXPECT_EQ(pos, 3u);
}

}  // namespace
}  // namespace engine::render
