/*
 * Turns font bytes into open SDL_ttf fonts and measures text with them. The constructor settles
 * which faces have bytes; Get opens a face at a size on first request and afterwards finds it in
 * an LRU cache. The measuring methods go through Get, so a face without bytes measures as 0. Get
 * changes the cache and a shared key buffer without a lock, so calls on one instance must not
 * overlap.
 */
#include "engine/render/font_cache.h"

#include <cstring>

#include "engine/core/log.h"

namespace engine::render {
namespace {

// Passed as both the entry and the byte limit. Each font is inserted at cost 1, so the two limits
// agree: opening a 49th face and size pair closes the least recently used one.
constexpr std::size_t kMaxOpenFonts = 48;

}  // namespace

FontCache::FontCache(const FontPaths& paths) : open_(kMaxOpenFonts, kMaxOpenFonts) {
    std::string error;
    if (!EnsureTtfInit(&error)) {
        PlatformLog::Error("Renderer: " + error + "; text and emoji will not be drawn");
        // Leaves all three faces without bytes, so Get answers null from here on.
        return;
    }
    auto load = [](const std::filesystem::path& path, std::string* why) {
        if (path.empty()) {
            *why = "not found";
            return std::shared_ptr<const std::vector<std::uint8_t>>();
        }
        return LoadFontFile(path, why);
    };

    std::string regularError, boldError, emojiError;
    data_[0] = load(paths.regular, &regularError);
    data_[1] = load(paths.bold, &boldError);
    data_[2] = load(paths.emoji, &emojiError);

    // One message for everything that is missing, so a machine without fonts gets one clear line.
    std::string missing;
    auto note = [&](const char* file, const std::string& why) {
        missing += (missing.empty() ? "" : ", ") + std::string(file) + " (" + why + ")";
    };
    if (!data_[0]) note(kRegularFontFile, regularError);
    if (!data_[2]) note(kEmojiFontFile, emojiError);
    if (!missing.empty()) {
        const char* consequence = !data_[0] && !data_[2] ? "text and emoji will not be drawn"
                                  : !data_[0]            ? "text will not be drawn"
                                                         : "emoji will not be drawn";
        PlatformLog::Error(std::string("Renderer: missing fonts: ") + missing + "; looked in $" + kFontDirEnv +
                           " and the system font folders; " + consequence);
    }
    // Bold never stands without regular, so HasText can look at the regular face alone. With only
    // bold missing, both slots share one buffer, though Get still opens a separate font for each.
    if (!data_[0]) {
        data_[1].reset();
    } else if (!data_[1]) {
        PlatformLog::Warning(std::string("Renderer: bold font ") + kBoldFontFile + " " + boldError +
                             "; bold text uses the regular face");
        data_[1] = data_[0];
    }
}

FontCache::~FontCache() { open_.Clear(); }

TTF_Font* FontCache::Get(Face face, int px) {
    const auto index = static_cast<int>(face);
    if (!data_[index]) return nullptr;
    // Replaced before the range check, so emoji requests at any px, even 0, share one cache entry.
    if (face == Face::Emoji) px = kEmojiFontSize;
    if (px <= 0) return nullptr;

    // The key is the face byte followed by the raw bytes of px. It may contain zero bytes, so it
    // has to be handled by length and not as a C string.
    key_.assign(1, static_cast<char>(face));
    key_.append(reinterpret_cast<const char*>(&px), sizeof px);
    if (FontHandle* found = open_.Find(key_)) return found->get();

    const auto& bytes = *data_[index];
    // SDL does not copy the bytes: the open font reads from the buffer held in data_. The 1 below
    // hands rw to SDL_ttf, which closes it with the font or when opening fails.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, px) : nullptr;
    if (!font) {
        // A file that exists but does not parse: report it and stop trying that face.
        PlatformLog::Error(std::string("Renderer: cannot open font face: ") + TTF_GetError());
        data_[index].reset();
        if (face == Face::Regular) data_[1].reset();
        return nullptr;
    }
    // The cache owns the font. The pointer is good only until a later Get evicts it, so fetch it
    // again instead of storing it.
    return open_.Insert(key_, FontHandle(font), 1).get();
}

// SDL_ttf needs a terminating zero, which a string_view need not have. The result is overwritten
// by the next call.
const char* FontCache::Terminated(std::string_view text) {
    scratch_.assign(text);
    return scratch_.c_str();
}

float FontCache::TextWidth(std::string_view run, bool bold, int px) {
    TTF_Font* font = Get(bold ? Face::Bold : Face::Regular, px);
    int w = 0, h = 0;
    if (!font || run.empty() || TTF_SizeUTF8(font, Terminated(run), &w, &h) != 0) return 0;
    return static_cast<float>(w);
}

bool FontCache::EmojiStrikeSize(std::string_view run, int* w, int* h) {
    *w = *h = 0;
    TTF_Font* font = Get(Face::Emoji, kEmojiFontSize);
    return font && !run.empty() && TTF_SizeUTF8(font, Terminated(run), w, h) == 0 && *w > 0 && *h > 0;
}

float FontCache::EmojiWidth(std::string_view run, int px) {
    int w = 0, h = 0;
    if (!EmojiStrikeSize(run, &w, &h)) return 0;
    // A run 136 wide at the strike size comes out at 136 * 32 / 109, about 39.9, for px 32; the
    // fraction is kept.
    return static_cast<float>(w) * static_cast<float>(px) / kEmojiFontSize;
}

float FontCache::EmojiHeight(std::string_view run, int px) {
    int w = 0, h = 0;
    if (!EmojiStrikeSize(run, &w, &h)) return 0;
    return static_cast<float>(h) * static_cast<float>(px) / kEmojiFontSize;
}

float FontCache::Ascent(bool bold, int px) {
    TTF_Font* font = Get(bold ? Face::Bold : Face::Regular, px);
    return font ? static_cast<float>(TTF_FontAscent(font)) : 0.0f;
}

float FontCache::LineHeight(bool bold, int px) {
    TTF_Font* font = Get(bold ? Face::Bold : Face::Regular, px);
    return font ? static_cast<float>(TTF_FontHeight(font)) : 0.0f;
}

float FontCache::LineAdvance(bool bold, int px) {
    TTF_Font* font = Get(bold ? Face::Bold : Face::Regular, px);
    return font ? static_cast<float>(TTF_FontLineSkip(font)) : 0.0f;
}

}  // namespace engine::render
