#pragma once
#include <SDL2/SDL_ttf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/fonts.h"
#include "engine/render/lru_cache.h"
#include "engine/render/text_layout.h"

namespace engine::render {

enum class Face : std::uint8_t { Regular = 0, Bold = 1, Emoji = 2 };

// The colour emoji face only has a bitmap strike at this size; everything is scaled from it.
inline constexpr int kEmojiFontSize = 109;

// Opens the three faces from memory at whatever pixel sizes are asked for and keeps the most
// recently used sizes open. A face whose file is missing or unreadable is reported once, when the
// cache is made, and afterwards simply answers "no font".
class FontCache final : public TextMetrics {
public:
    explicit FontCache(const FontPaths& paths);
    ~FontCache() override;

    bool HasText() const { return data_[0] != nullptr; }
    bool HasEmoji() const { return data_[2] != nullptr; }

    // Null when the face is unavailable. Emoji ignore px: they always come from the one strike.
    TTF_Font* Get(Face face, int px);

    float TextWidth(std::string_view run, bool bold, int px) override;
    float EmojiWidth(std::string_view run, int px) override;
    float LineHeight(bool bold, int px) override;
    float LineAdvance(bool bold, int px) override;
    float Ascent(bool bold, int px) override;
    float EmojiHeight(std::string_view run, int px) override;

    // Width and height of a run of emoji at the strike size (0 when there is no emoji face).
    bool EmojiStrikeSize(std::string_view run, int* w, int* h);

private:
    struct FontCloser {
        void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
    };
    using FontHandle = std::unique_ptr<TTF_Font, FontCloser>;

    const char* Terminated(std::string_view text);

    std::shared_ptr<const std::vector<std::uint8_t>> data_[3];
    LruCache<FontHandle> open_;
    std::string key_;
    std::string scratch_;
};

}  // namespace engine::render
