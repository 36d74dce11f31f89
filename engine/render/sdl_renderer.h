#pragma once
#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/font_cache.h"
#include "engine/render/lru_cache.h"
#include "engine/render/renderer.h"
#include "engine/render/rich_text.h"
#include "engine/render/shape_builder.h"
#include "engine/render/text_layout.h"

namespace engine::render {

// The one Renderer implementation, over an SDL_Renderer that draws either into a window (through
// an off-screen frame texture, so the last frame can still be read back after it was presented;
// SDL's software renderer and a backend without render targets draw straight to the window, and
// reading back then gets what the window holds or whatever the backend kept) or into a memory
// surface.
class SdlRenderer final : public Renderer {
public:
    // How often the caches missed; frame-to-frame drawing of the same texts should leave them unchanged.
    struct Stats {
        std::uint64_t textRasterised = 0;
        std::uint64_t emojiRasterised = 0;
        std::uint64_t layoutsBuilt = 0;
        std::size_t textureBytes = 0;
    };

    // Takes ownership of renderer and (when drawing headless) surface.
    SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface, bool windowed, const FontPaths& fonts);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    Vec2 Size() const override;
    void BeginFrame(Color clear) override;
    bool BeginFrameIn(Color clear, const Rect& region) override;
    bool PresentAgain() override;
    void FillRect(const Rect& r, Color c, float cornerRadius = 0) override;
    void StrokeRect(const Rect& r, Color c, float thickness, float cornerRadius = 0) override;
    void FillCircle(Vec2 center, float radius, Color c) override;
    void DrawArc(Vec2 center, float radius, float thickness, float startDeg, float sweepDeg, Color c) override;
    void DrawShadow(const Rect& r, float cornerRadius, float blur, Color c) override;
    void FillVerticalGradient(const Rect& r, Color top, Color bottom, float cornerRadius = 0) override;
    void DrawEmoji(std::string_view emoji, const Rect& box, Color tint = {1, 1, 1, 1}, float rotationDeg = 0) override;
    void DrawText(std::string_view utf8, const Rect& box, const TextStyle& style) override;
    Vec2 MeasureText(std::string_view utf8, const TextStyle& style, float maxWidth = 0) override;
    void PushClip(const Rect& r) override;
    void PopClip() override;
    void SetGlobalAlpha(float a) override;
    void EndFrame() override;
    bool SavePng(const std::filesystem::path& path, std::string* error) override;

    Stats GetStats() const;
    // A copy of the last finished frame as an ARGB8888 surface (caller frees), or null with an error.
    SDL_Surface* CaptureFrame(std::string* error);

private:
    struct TextureDeleter {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };
    using TextureHandle = std::unique_ptr<SDL_Texture, TextureDeleter>;

    struct CachedText {
        TextureHandle texture;  // null when rasterising failed, so it is not retried every frame
        int w = 0, h = 0;
    };
    // Emoji are kept as a chain of halvings of the font's strike, made on demand, so that a small
    // emoji is scaled down by less than 2x from its level and stays smooth.
    static constexpr int kEmojiLevels = 6;
    struct CachedEmoji {
        std::array<TextureHandle, kEmojiLevels> levels;
        int w = 0, h = 0;  // of the strike
        bool failed = false;
    };

    enum class Profile { Fill, Shadow, Stroke };
    SDL_Texture* ProfileTexture(Profile profile, float thickness = 0);
    ProfileMap FillMap() const;
    bool Visible(const Rect& bounds) const;
    // Draws the mesh (rectangles first, in the paint; triangles with the texture) and clears it.
    void Submit(Mesh& mesh, SDL_Texture* texture, const Paint* paint = nullptr);
    void FillRects(const std::vector<SDL_Rect>& rects, const Paint& paint);
    // Anti-aliased rounded rectangle fill: plain inside, profiled edge band.
    void FillShape(const Rect& r, float cornerRadius, const Paint& paint);
    const TextLayout& Layout(std::string_view text, const TextStyle& style, float wrapWidth, Vec2 fitBox);
    const CachedText* TextTexture(std::string_view run, bool bold, int px);
    CachedEmoji* Emoji(std::string_view run);
    SDL_Texture* EmojiLevel(std::string_view run, CachedEmoji& emoji, int level);
    void DrawEmojiScaled(std::string_view run, CachedEmoji& emoji, const SDL_FRect& dst, Color tint,
                         float rotationDeg);
    void ApplyClip();
    bool EnsureFrameTarget();
    // Whether the last finished frame's pixels are still there to draw over or show again.
    bool KeepsLastFrame();

    SDL_Renderer* renderer_;
    SDL_Surface* surface_;
    bool windowed_;
    // SDL's software renderer draws straight into the window's own pixels, which stay between
    // frames: no frame texture is needed, and a frame redrawn in part is shown in part.
    bool windowPixels_ = false;
    SDL_Texture* frameTarget_ = nullptr;
    int targetW_ = 0, targetH_ = 0;
    bool inFrame_ = false;
    bool hasFrame_ = false;
    Vec2 frameSize_;               // of the last finished frame
    bool inPart_ = false;          // the open frame was begun with BeginFrameIn
    std::vector<SDL_Rect> regions_;  // its regions

    FontCache fonts_;
    LruCache<CachedText> texts_;
    LruCache<CachedEmoji> emoji_;
    LruCache<TextLayout> layouts_;
    ShapeBuilder shapes_;
    Mesh mesh_;
    SDL_Texture* fillProfile_ = nullptr;
    SDL_Texture* shadowProfile_ = nullptr;
    static constexpr int kStrokeSteps = 16;  // thin-stroke profiles per pixel of thickness
    static constexpr int kThinStroke = 4;    // thicker strokes are two edge bands and a solid middle
    std::array<SDL_Texture*, kThinStroke * kStrokeSteps + 1> strokeProfiles_{};
    std::vector<Rect> clips_;
    std::size_t baseClips_ = 0;  // the region of a partial frame, which draws cannot pop
    bool clipEmpty_ = false;
    float globalAlpha_ = 1;
    std::string key_;
    std::string scratch_;
    RichText rich_;
    Stats stats_;
};

}  // namespace engine::render
