#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::render {

// A stretch of displayed text drawn with one style. Sizes are relative to the text's base size, so
// shrink-to-fit scales every run of a text together.
struct RichSpan {
    std::uint32_t offset = 0;  // into RichText::text
    std::uint32_t length = 0;
    float scale = 1;           // size relative to the base size
    float alpha = 1;           // multiplies the text colour's alpha
    bool sprite = false;       // an inline picture one line high: the span holds the sprite's emoji
    constexpr bool operator==(const RichSpan&) const = default;
};

// Text with the tags taken out: what is shown, and the styled spans covering it in order.
struct RichText {
    std::string text;
    std::vector<RichSpan> spans;

    // True when nothing is styled: the text can be laid out as plain text.
    bool Plain() const;
};

// Understands the few tags the game's texts use:
//   <size=70%> ... </size>  relative to the current size; <size=40> is absolute, in the units of
//                           baseSize (the text's own units). Sizes nest as a stack.
//   <alpha=#B4>             from here on, alpha times 0xB4/255; </alpha> restores full alpha.
//   <sprite name=Star>      (or name="Star") the registered picture; an unknown name shows nothing.
// Tag names are case-insensitive. Anything else in angle brackets, or a tag with a bad value, is
// kept as plain text, so "<3" and "a < b" show as written. A </size> with no open size is dropped.
void ParseRichText(std::string_view raw, float baseSize, RichText& out);

// Sprite names map to an emoji sequence drawn with the emoji face; the registry starts empty and
// the game registers its own. Registering a name again replaces it; an empty emoji removes it.
void RegisterSprite(std::string_view name, std::string_view emoji);
// The emoji of a registered sprite, or an empty string.
std::string FindSprite(std::string_view name);
// Changes whenever the registry does, so that layouts made with an older mapping are not reused.
std::uint32_t SpriteRegistryVersion();

}  // namespace engine::render
