/*
 * Implements the UI drawing interface on an SDL renderer, for a window or a surface in memory.
 * Shapes become meshes whose soft edges come from one-row textures holding coverage by distance,
 * while text layouts, text and emoji are kept in caches. A window frame is normally drawn into a
 * frame texture that EndFrame copies to the window, so it can later be redrawn in part, shown
 * again or captured; SDL's software renderer works in the window's own pixels instead. Drawing
 * calls share the clip stack and global alpha, which BeginFrame and BeginFrameIn reset.
 */
#include "engine/render/sdl_renderer.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/log.h"
#include "engine/render/png_file.h"

namespace engine::render {
namespace {

// Texture budget: at 1080x1920 a long line of 40 px text is ~200 KB, an emoji strike ~70 KB.
constexpr std::size_t kMaxTextTextures = 1024;
constexpr std::size_t kMaxTextBytes = 64u << 20;
constexpr std::size_t kMaxEmoji = 256;
constexpr std::size_t kMaxEmojiBytes = 32u << 20;
// Serves as both limits of the layout cache: each layout is inserted with a cost of 1, so the cost
// budget counts entries as well.
constexpr std::size_t kMaxLayouts = 512;
constexpr int kShadowRings = 7;

// Rounds to the nearest step instead of cutting off: 0.5 becomes 127.5 and then 128.
Uint8 ToByte(float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); }


Rect Grow(const Rect& r, float d) { return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

// Appends the raw bytes of a value to a cache key. The fixed width keeps neighbouring fields from
// running into each other. Use it only for types without padding, as padding bytes could make
// equal values give different keys.
template <class T>
void AppendBytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Averages 2x2 blocks in premultiplied space so that transparent neighbours do not darken edges.
SDL_Surface* HalveSurface(SDL_Surface* src) {
    // Odd sizes round up, so 5 texels become 3, and a side never drops below 1. The caller owns
    // the result and still owns src.
    const int w = std::max(1, (src->w + 1) / 2), h = std::max(1, (src->h + 1) / 2);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!dst) return nullptr;
    const auto* in = static_cast<const Uint8*>(src->pixels);
    auto* out = static_cast<Uint8*>(dst->pixels);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned sum[4] = {0, 0, 0, 0};  // premultiplied b, g, r and alpha
            int count = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // Clamping repeats the last column or row of an odd-sized source: at width 5,
                    // x = 2 would read columns 4 and 5, and gets 4 twice.
                    const int sx = std::min(2 * x + dx, src->w - 1), sy = std::min(2 * y + dy, src->h - 1);
                    Uint32 p;
                    std::memcpy(&p, in + sy * src->pitch + sx * 4, 4);
                    const unsigned a = p >> 24;
                    sum[0] += (p & 0xFF) * a;
                    sum[1] += ((p >> 8) & 0xFF) * a;
                    sum[2] += ((p >> 16) & 0xFF) * a;
                    sum[3] += a;
                    ++count;
                }
            }
            Uint32 p = 0;
            if (sum[3] > 0) {
                // Dividing by the summed alpha undoes the premultiplying. One opaque white texel
                // among three clear ones keeps its colour, 255 * 255 / 255 = 255, and gets alpha
                // (255 + 2) / 4 = 64.
                const unsigned b = sum[0] / sum[3], g = sum[1] / sum[3], r = sum[2] / sum[3];
                const unsigned a = (sum[3] + count / 2) / count;
                p = (a << 24) | (r << 16) | (g << 8) | b;
            }
            std::memcpy(out + y * dst->pitch + x * 4, &p, 4);
        }
    }
    return dst;
}

}  // namespace

// Takes ownership of the renderer and, for drawing in memory, of the surface it draws into; a
// window renderer passes a null surface.
SdlRenderer::SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface, bool windowed, const FontPaths& fonts)
    : renderer_(renderer),
      surface_(surface),
      windowed_(windowed),
      fonts_(fonts),
      texts_(kMaxTextTextures, kMaxTextBytes),
      emoji_(kMaxEmoji, kMaxEmojiBytes),
      layouts_(kMaxLayouts, kMaxLayouts) {
    clips_.reserve(16);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    // Set when SDL's software renderer draws for a window. The finished frame then stays in the
    // window's own surface, so no frame texture is made and parts of it can be sent to the screen
    // on their own.
    windowPixels_ = windowed_ && SDL_GetRendererInfo(renderer_, &info) == 0 && info.name &&
                    std::strcmp(info.name, "software") == 0;
}

SdlRenderer::~SdlRenderer() {
    // Textures belong to the SDL renderer and must go before it.
    texts_.Clear();
    emoji_.Clear();
    for (SDL_Texture* t : strokeProfiles_) {
        if (t) SDL_DestroyTexture(t);
    }
    if (fillProfile_) SDL_DestroyTexture(fillProfile_);
    if (shadowProfile_) SDL_DestroyTexture(shadowProfile_);
    if (frameTarget_) SDL_DestroyTexture(frameTarget_);
    SDL_DestroyRenderer(renderer_);
    // Freed after the renderer, which draws into it.
    if (surface_) SDL_FreeSurface(surface_);
}

Vec2 SdlRenderer::Size() const {
    if (surface_) return {static_cast<float>(surface_->w), static_cast<float>(surface_->h)};
    int w = 0, h = 0;
    // While a frame is open this is the frame texture's size, which the frame keeps even if the window is resized.
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

// Makes the frame texture match the window's output size, replacing it after a resize. It leaves
// the window as the render target, since SDL would otherwise report the size of the texture. False
// means that the frame is drawn straight to the window.
bool SdlRenderer::EnsureFrameTarget() {
    int w = 0, h = 0;
    SDL_SetRenderTarget(renderer_, nullptr);
    if (windowPixels_) return false;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (frameTarget_ && w == targetW_ && h == targetH_) return true;
    if (frameTarget_) SDL_DestroyTexture(frameTarget_);
    // Pointer and size are reset before the new attempt, so a failure leaves neither a destroyed
    // texture nor a size that would match next time.
    frameTarget_ = nullptr;
    targetW_ = targetH_ = 0;
    if (w <= 0 || h <= 0 || !SDL_RenderTargetSupported(renderer_)) return false;
    frameTarget_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!frameTarget_) {
        PlatformLog::Warning(std::string("Renderer: no frame texture, drawing straight to the window: ") + SDL_GetError());
        return false;
    }
    // Copying the frame to the window replaces the pixels there, whatever alpha the frame ended up
    // with.
    SDL_SetTextureBlendMode(frameTarget_, SDL_BLENDMODE_NONE);
    targetW_ = w;
    targetH_ = h;
    return true;
}

void SdlRenderer::BeginFrame(Color clear) {
    // The target is chosen first, so that the clip reset and the clear below act on it.
    if (windowed_ && EnsureFrameTarget()) SDL_SetRenderTarget(renderer_, frameTarget_);
    clips_.clear();
    baseClips_ = 0;
    clipEmpty_ = false;
    SDL_RenderSetClipRect(renderer_, nullptr);
    globalAlpha_ = 1;
    SDL_SetRenderDrawColor(renderer_, ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a));
    SDL_RenderClear(renderer_);
    inFrame_ = true;
    regions_.clear();
    // A whole frame is not a partial one: EndFrame reads this flag to decide whether to send
    // single regions or the full window.
    inPart_ = false;
}

// Tells whether the last finished frame still exists at the present size. A memory surface keeps
// it, window pixels are checked against the size noted by EndFrame, and a frame texture against
// the window's current output size.
bool SdlRenderer::KeepsLastFrame() {
    if (!hasFrame_) return false;
    if (!windowed_) return surface_ != nullptr;
    if (windowPixels_) {
        // The window's pixels go with its size.
        SDL_SetRenderTarget(renderer_, nullptr);
        return Size() == frameSize_;
    }
    if (!frameTarget_) return false;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    // The size must be asked with the window as target, or the texture would be compared with
    // itself; the former target is put back afterwards.
    SDL_SetRenderTarget(renderer_, nullptr);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    SDL_SetRenderTarget(renderer_, previous);
    return w == targetW_ && h == targetH_;
}

bool SdlRenderer::BeginFrameIn(Color clear, const Rect& region) {
    // Only the first call opens a partial frame; a further call just moves on to another region.
    // Within a frame begun by BeginFrame, inPart_ stays false, so the whole window is still
    // presented at the end.
    if (!inFrame_) {
        if (!KeepsLastFrame()) return false;
        if (windowed_) SDL_SetRenderTarget(renderer_, frameTarget_);
        inFrame_ = true;
        inPart_ = true;
        regions_.clear();
    }
    const Vec2 size = Size();
    const float x0 = std::floor(region.x), y0 = std::floor(region.y);
    // Rounds outwards to whole pixels, so that partly covered ones are redrawn too: x = 10.4 with
    // width 5.2 becomes 10 to 16. A region that is not finite becomes empty, and nothing is drawn.
    const Rect whole = IsFinite(region) ? Rect{x0, y0, std::ceil(region.Right()) - x0, std::ceil(region.Bottom()) - y0}
                                      : Rect{};
    clips_.assign(1, Intersect(whole, {0, 0, size.x, size.y}));
    // The region is the bottom entry of the clip stack. Pushed clips are intersected with it, and
    // PopClip refuses to remove it, so drawing cannot leave the region.
    baseClips_ = 1;
    globalAlpha_ = 1;
    ApplyClip();
    if (!clipEmpty_) {
        // What a clear would have left there; a clear itself ignores the clip.
        const Rect& c = clips_.back();
        const SDL_Rect rect{static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.w), static_cast<int>(c.h)};
        // Without blending the colour replaces the old pixels, alpha included, even when it is
        // translucent. Blending is switched back on for the drawing that follows.
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a));
        SDL_RenderFillRect(renderer_, &rect);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        if (inPart_) regions_.push_back(rect);
    }
    return true;
}

bool SdlRenderer::PresentAgain() {
    // Refused while a frame is open, because the kept pixels are then half redrawn. For a memory
    // surface there is nothing to show and the answer is simply true.
    if (inFrame_ || !KeepsLastFrame()) return false;
    if (windowPixels_) {
        // The frame is still in the window's surface, so pushing that surface to the screen again
        // is enough.
        SDL_UpdateWindowSurface(SDL_RenderGetWindow(renderer_));
    } else if (windowed_) {
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_RenderCopy(renderer_, frameTarget_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }
    return true;
}

void SdlRenderer::EndFrame() {
    if (windowPixels_ && inPart_) {
        // Only the redrawn regions travel to the screen.
        SDL_RenderFlush(renderer_);
        // The flush above comes first because SDL queues drawing commands, and the surface must
        // hold their result before it is sent. With no visible region there is nothing to send.
        if (!regions_.empty())
            SDL_UpdateWindowSurfaceRects(SDL_RenderGetWindow(renderer_), regions_.data(), static_cast<int>(regions_.size()));
    } else if (windowed_) {
        if (frameTarget_) {
            // The frame texture has to stop being the target before it can be copied to the
            // window, and the clip is lifted so that the copy covers all of it.
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderSetClipRect(renderer_, nullptr);
            SDL_RenderCopy(renderer_, frameTarget_, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer_);
    } else {
        // Nothing is presented in memory, but the queued commands must still reach the surface.
        SDL_RenderFlush(renderer_);
    }
    inFrame_ = false;
    inPart_ = false;
    hasFrame_ = true;
    // Taken after the target went back to the window, so this is the window's size and not the
    // texture's. KeepsLastFrame compares it when the window's own pixels hold the frame.
    frameSize_ = Size();
}

// A cheap early test that spares building meshes and rasterising text. Bounds that merely touch
// the clip's edge count as outside. With no clip set, nothing is rejected by position, not even
// what lies beyond the output.
bool SdlRenderer::Visible(const Rect& bounds) const {
    if (clipEmpty_ || !(globalAlpha_ > 0)) return false;
    if (!clips_.empty()) {
        const Rect& c = clips_.back();
        if (bounds.x >= c.Right() || bounds.y >= c.Bottom() || bounds.Right() <= c.x || bounds.Bottom() <= c.y) {
            return false;
        }
    }
    return true;
}

// Draws what the builder left in the mesh, plain rectangles first and then triangles with the
// texture, and empties it for the next shape. Rectangles are drawn only when a paint is passed,
// since they carry no colour of their own.
void SdlRenderer::Submit(Mesh& mesh, SDL_Texture* texture, const Paint* paint) {
    if (paint && !mesh.rects.empty()) FillRects(mesh.rects, *paint);
    if (!mesh.indices.empty()) {
        SDL_RenderGeometry(renderer_, texture, mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                           mesh.indices.data(), static_cast<int>(mesh.indices.size()));
    }
    mesh.Clear();
}

void SdlRenderer::FillRects(const std::vector<SDL_Rect>& rects, const Paint& paint) {
    auto set = [&](Color c) {
        const Uint8 a = ToByte(c.a * paint.alpha);
        // Opaque fills overwrite, which the software renderer does far faster than blending.
        SDL_SetRenderDrawBlendMode(renderer_, a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, ToByte(c.r), ToByte(c.g), ToByte(c.b), a);
    };
    // One fill is enough for a single colour. The test on the height also keeps the division by y1
    // - y0 below from meeting zero.
    if (paint.top == paint.bottom || !(paint.y1 > paint.y0)) {
        set(paint.top);
        SDL_RenderFillRects(renderer_, rects.data(), static_cast<int>(rects.size()));
    } else {
        // A vertical gradient as horizontal strips, one per step of the 8-bit colour it can show.
        const Color& a = paint.top;
        const Color& b = paint.bottom;
        // The largest change of a channel, in 8-bit steps. Black to half grey over 400 px is 127.5
        // steps, giving strips of about 3.1 px; thinner ones would repeat the same colour.
        const float levels = 255.0f * std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b),
                                                std::fabs(a.a - b.a) * paint.alpha});
        const float stripHeight = std::max(1.0f, (paint.y1 - paint.y0) / std::max(1.0f, levels));
        for (const SDL_Rect& rect : rects) {
            for (float y = static_cast<float>(rect.y); y < rect.y + rect.h;) {
                const int top = static_cast<int>(y);
                // Strips end on whole pixels, rounded up, so with 3.1 px the first covers 0 to 4.
                // Each is at least one pixel high, which guarantees that the loop advances, and
                // the last is cut at the rectangle's end.
                const int bottom = std::min(rect.y + rect.h, static_cast<int>(std::ceil(y + stripHeight)));
                // The colour is taken at the strip's middle and measured over the paint's span,
                // not the rectangle's, so that several rectangles of one shape join into one
                // continuous gradient.
                const float t = Clamp01(((top + bottom) * 0.5f - paint.y0) / (paint.y1 - paint.y0));
                set({Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)});
                const SDL_Rect strip{rect.x, top, rect.w, bottom - top};
                SDL_RenderFillRect(renderer_, &strip);
                y = static_cast<float>(bottom);
            }
        }
    }
    // The other drawing code expects blending to be on.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// Coverage profiles, one row of white texels whose alpha is the coverage at a signed distance
// from the edge (see ShapeBuilder). Fill: distance -3..3 px, a one-pixel linear ramp centred on
// the edge. Shadow: distance/blur -2..2, a smoothstep from full at -blur/2 to none at +blur/2.
// Thin stroke of thickness t (inside the outline): distance -(t+3)..3.
SDL_Texture* SdlRenderer::ProfileTexture(Profile profile, float thickness) {
    // Points at the member that keeps the chosen profile. A texture is made on first use and lives
    // until the destructor.
    SDL_Texture** slot = &fillProfile_;
    int texels = 512;
    if (profile == Profile::Shadow) {
        slot = &shadowProfile_;
        texels = 1024;
    } else if (profile == Profile::Stroke) {
        // Thickness is rounded to steps of 1 / kStrokeSteps px, so a limited set of textures
        // serves all thin strokes. StrokeRect rounds in the same way; if the two differed, its
        // band would read the profile at the wrong distances.
        const int step = std::clamp(static_cast<int>(std::lround(thickness * kStrokeSteps)), 1,
                                    kThinStroke * kStrokeSteps);
        slot = &strokeProfiles_[step];
        thickness = static_cast<float>(step) / kStrokeSteps;
    }
    if (*slot) return *slot;

    std::vector<Uint32> row(texels);
    for (int i = 0; i < texels; ++i) {
        const float s = static_cast<float>(i) / static_cast<float>(texels - 1);
        float coverage = 0;
        switch (profile) {
            // The bracket is the distance for this texel. Half a pixel inside the edge gives 1, on
            // the edge 0.5 and half a pixel outside 0.
            case Profile::Fill: coverage = Clamp01(0.5f - (-3 + 6 * s)); break;
            case Profile::Shadow: {
                // The distance is in blur widths here, so one texture serves every blur. On the
                // outline t is 0.5 and the coverage 1 - 0.25 * 2 = 0.5.
                const float t = Clamp01(-2 + 4 * s + 0.5f);
                coverage = 1 - t * t * (3 - 2 * t);
                break;
            }
            case Profile::Stroke: {
                const float d = -(thickness + 3) + (thickness + 6) * s;
                // The ramp of the outer edge minus that of the inner edge. A stroke 0.5 px thick
                // peaks on its centre line, d = -0.25, at 0.75 - 0.25 = 0.5, so a line thinner
                // than a pixel turns fainter instead of breaking up.
                coverage = Clamp01(0.5f - d) - Clamp01(0.5f - d - thickness);
                break;
            }
        }
        // The colour is plain white, so the paint alone decides the tint and the texture supplies
        // only alpha.
        row[i] = (static_cast<Uint32>(ToByte(coverage)) << 24) | 0xFFFFFFu;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, texels, 1);
    if (!texture) {
        // The slot stays null after a failure, so the next call tries again; callers skip the
        // shape when they get null.
        PlatformLog::Error(std::string("Renderer: cannot create an edge profile texture: ") + SDL_GetError());
        return nullptr;
    }
    SDL_UpdateTexture(texture, nullptr, row.data(), texels * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    *slot = texture;
    return texture;
}

// Maps a signed distance d to a place in the fill profile as d / 6 + 0.5: -3 px lands on 0, the
// edge on 0.5 and 3 px on 1. The last value is the profile's width in texels and must match
// ProfileTexture.
ProfileMap SdlRenderer::FillMap() const { return {1.0f / 6, 0.5f, 512}; }

// Bands reach 1.5 px either side of the transition: vertices snap by up to 0.71 px, and the
// transition must stay inside the band whichever way they move.
void SdlRenderer::FillShape(const Rect& r, float cornerRadius, const Paint& paint) {
    SDL_Texture* profile = ProfileTexture(Profile::Fill);
    if (!profile) return;
    const int n = CornerSegments(r, cornerRadius, 1.5f);
    // The inside, up to 1.5 px short of the outline, needs no coverage and is drawn without a
    // texture. The band that follows starts exactly where it ends, so the two neither overlap nor
    // leave a gap.
    shapes_.RoundedRectSolid(r, cornerRadius, n, 0, -1.5f, true, paint, mesh_);
    Submit(mesh_, nullptr, &paint);
    static constexpr float kBand[] = {-1.5f, 1.5f};
    shapes_.RoundedRectBand(r, cornerRadius, n, kBand, 2, FillMap(), paint, mesh_);
    Submit(mesh_, profile);
}

void SdlRenderer::FillRect(const Rect& r, Color c, float cornerRadius) {
    // Conditions written as !(x > 0) also turn away NaN, which x <= 0 would let through. The
    // bounds grow by a pixel because the soft edge reaches slightly past the outline.
    if (!IsFinite(r) || !(r.w > 0) || !(r.h > 0) || !(c.a > 0) || !Visible(Grow(r, 1))) return;
    const bool pixelAligned = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.w == std::floor(r.w) &&
                              r.h == std::floor(r.h);
    // A radius below half a pixel is treated as a square corner.
    if (!(cornerRadius >= 0.5f) && pixelAligned) {
        // Whole-pixel rectangles (backgrounds, bars) need no edge band.
        mesh_.Clear();
        mesh_.rects.push_back({static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w), static_cast<int>(r.h)});
        const Paint paint = Paint::Solid(c, globalAlpha_);
        Submit(mesh_, nullptr, &paint);
        return;
    }
    FillShape(r, cornerRadius, Paint::Solid(c, globalAlpha_));
}

void SdlRenderer::StrokeRect(const Rect& r, Color c, float thickness, float cornerRadius) {
    if (!IsFinite(r) || !(thickness > 0) || !(r.w > 0) || !(r.h > 0) || !(c.a > 0) || !Visible(Grow(r, 1))) return;
    // Opposite sides would meet and leave no hole: a 6 px stroke on a rectangle 12 px high is
    // simply a filled one.
    if (thickness * 2 >= std::min(r.w, r.h)) {
        FillRect(r, c, cornerRadius);
        return;
    }
    const Paint paint = Paint::Solid(c, globalAlpha_);
    if (thickness < kThinStroke) {
        SDL_Texture* profile = ProfileTexture(Profile::Stroke, thickness);
        if (!profile) return;
        // The thickness the profile was really made for, rounded exactly as in ProfileTexture.
        const float t = std::clamp(std::round(thickness * kStrokeSteps), 1.0f, float(kThinStroke * kStrokeSteps)) /
                        kStrokeSteps;
        // Rings beyond the inner edge, on the line's centre and beyond the outer edge. The map
        // after them covers the profile's range of -(t + 3) to 3: for t = 1, d = -4 gives (-4 + 4)
        // / 7 = 0 and d = 3 gives 1.
        const float band[] = {-t - 1.5f, -t * 0.5f, 1.5f};
        shapes_.RoundedRectBand(r, cornerRadius, CornerSegments(r, cornerRadius, 1.5f), band, 3, {1 / (t + 6), (t + 3) / (t + 6), 512}, paint, mesh_);
        Submit(mesh_, profile);
        return;
    }
    SDL_Texture* profile = ProfileTexture(Profile::Fill);
    if (!profile) return;
    static constexpr float kOuter[] = {-1.5f, 1.5f};
    // The band around the hole's edge. It uses the fill profile mirrored: at d = -thickness its
    // map gives thickness / 6 + 0.5 - thickness / 6 = 0.5, the edge itself, and coverage falls
    // towards the hole.
    const float inner[] = {-thickness - 1.5f, -thickness + 1.5f};
    const int n = CornerSegments(r, cornerRadius, 1.5f);
    shapes_.RoundedRectBand(r, cornerRadius, n, kOuter, 2, FillMap(), paint, mesh_);
    // The inner edge seen from the hole: distance to it is -(d + thickness).
    shapes_.RoundedRectBand(r, cornerRadius, n, inner, 2, {-1.0f / 6, 0.5f - thickness / 6, 512}, paint, mesh_);
    Submit(mesh_, profile);
    // Fills what remains between the two edge bands, where coverage is full.
    shapes_.RoundedRectSolid(r, cornerRadius, n, -thickness + 1.5f, -1.5f, false, paint, mesh_);
    Submit(mesh_, nullptr);
}

void SdlRenderer::FillCircle(Vec2 center, float radius, Color c) {
    if (!(radius > 0)) return;
    // A square whose corner radius is half its side is a circle; FillRect makes the remaining
    // checks.
    FillRect({center.x - radius, center.y - radius, radius * 2, radius * 2}, c, radius);
}

void SdlRenderer::DrawArc(Vec2 center, float radius, float thickness, float startDeg, float sweepDeg, Color c) {
    if (!(radius > 0) || !(thickness > 0) || !(c.a > 0) || !std::isfinite(center.x) || !std::isfinite(center.y)) return;
    // Reaches a little past the outermost ring, which lies 1.5 px outside the band.
    const float outer = radius + thickness * 0.5f + 2;
    if (!Visible({center.x - outer, center.y - outer, outer * 2, outer * 2})) return;
    SDL_Texture* profile = ProfileTexture(Profile::Fill);
    if (!profile) return;
    const float h = thickness * 0.5f;
    const Paint paint = Paint::Solid(c, globalAlpha_);
    // A ring on the centre line itself, where the distance folds over.
    if (h >= 2) {
        // A soft edge on either side with a fully covered stretch between. For a thickness of 10,
        // h is 5 and the rings lie at -6.5, -3.5, 0, 3.5 and 6.5.
        const float rings[] = {-h - 1.5f, -h + 1.5f, 0, h - 1.5f, h + 1.5f};
        shapes_.ArcBand(center, radius, thickness, startDeg, sweepDeg, rings, 5, FillMap(), paint, mesh_);
    } else {
        // In a thin band the inner rings would come too close or change places: at h = 1, -h + 1.5
        // = 0.5 already lies past the centre.
        const float rings[] = {-h - 1.5f, 0, h + 1.5f};
        shapes_.ArcBand(center, radius, thickness, startDeg, sweepDeg, rings, 3, FillMap(), paint, mesh_);
    }
    Submit(mesh_, profile);
}

void SdlRenderer::DrawShadow(const Rect& r, float cornerRadius, float blur, Color c) {
    if (!IsFinite(r) || !(c.a > 0) || !(r.w > 0) || !(r.h > 0)) return;
    // With so little blur the shadow is just a shape with a normal soft edge. The negated test
    // also sends a NaN blur this way, before anything is divided by it.
    if (!(blur >= 1.5f)) {
        FillRect(r, c, cornerRadius);
        return;
    }
    if (!Visible(Grow(r, blur))) return;
    SDL_Texture* profile = ProfileTexture(Profile::Shadow);
    if (!profile) return;
    const Paint paint = Paint::Solid(c, globalAlpha_);
    float rings[kShadowRings];
    for (int k = 0; k < kShadowRings; ++k) {
        const float t = static_cast<float>(k) / (kShadowRings - 1);
        // Spreads the rings evenly over the fade and 1.5 px beyond it on both sides. A blur of 9
        // gives -6 to 6 in steps of 2.
        rings[k] = Lerp(-blur * 0.5f - 1.5f, blur * 0.5f + 1.5f, t);
    }
    const int n = CornerSegments(r, cornerRadius, rings[kShadowRings - 1]);
    shapes_.RoundedRectSolid(r, cornerRadius, n, 0, rings[0], true, paint, mesh_);
    Submit(mesh_, nullptr, &paint);
    // The map turns d into d / (4 * blur) + 0.5, matching the profile's range of two blurs either
    // way. Even at the smallest blur, 1.5, the outer ring at 2.25 px is 1.5 blurs away and stays
    // within that range.
    shapes_.RoundedRectBand(r, cornerRadius, n, rings, kShadowRings, {1 / (4 * blur), 0.5f, 1024}, paint, mesh_);
    Submit(mesh_, profile);
}

void SdlRenderer::FillVerticalGradient(const Rect& r, Color top, Color bottom, float cornerRadius) {
    // One visible end is enough: a gradient that fades to nothing must still be drawn.
    if (!IsFinite(r) || !(r.w > 0) || !(r.h > 0) || (!(top.a > 0) && !(bottom.a > 0)) || !Visible(Grow(r, 1))) return;
    FillShape(r, cornerRadius, Paint{top, bottom, r.y, r.Bottom(), globalAlpha_});
}

// Finds or creates the entry with the emoji's size, without rasterising anything; EmojiLevel does
// that when a picture is needed. A sequence that has no size is stored as failed, so later calls
// give null without asking the font again. The pointer leads into the cache and is meant for
// immediate use.
SdlRenderer::CachedEmoji* SdlRenderer::Emoji(std::string_view run) {
    if (CachedEmoji* found = emoji_.Find(run)) return found->failed ? nullptr : found;
    if (!fonts_.HasEmoji()) return nullptr;
    CachedEmoji entry;
    int w = 0, h = 0;
    if (!fonts_.EmojiStrikeSize(run, &w, &h)) {
        entry.failed = true;
        emoji_.Insert(run, std::move(entry), 64);
        return nullptr;
    }
    entry.w = w;
    entry.h = h;
    // A full chain of halvings adds a third to the strike.
    const std::size_t bytes = static_cast<std::size_t>(w) * h * 4 * 4 / 3;
    // The whole chain is charged at once, although its levels are made on demand: a 128 x 128
    // strike counts as 87381 bytes.
    return &emoji_.Insert(run, std::move(entry), bytes);
}

// Gives the texture of the emoji halved level times, made on first use and then owned by the
// entry.
SDL_Texture* SdlRenderer::EmojiLevel(std::string_view run, CachedEmoji& emoji, int level) {
    if (emoji.levels[level]) return emoji.levels[level].get();
    TTF_Font* font = fonts_.Get(Face::Emoji, kEmojiFontSize);
    if (!font) return nullptr;
    scratch_.assign(run);
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, scratch_.c_str(), SDL_Color{255, 255, 255, 255});
    // HalveSurface reads texels as 32-bit ARGB words, so any other format is converted first.
    if (surface && surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(surface);
        surface = converted;
    }
    // A failed halving leaves surface null, which ends the loop and leads to the failure branch
    // below.
    for (int i = 0; surface && i < level; ++i) {
        SDL_Surface* half = HalveSurface(surface);
        SDL_FreeSurface(surface);
        surface = half;
    }
    SDL_Texture* texture = surface ? SDL_CreateTextureFromSurface(renderer_, surface) : nullptr;
    if (surface) SDL_FreeSurface(surface);
    if (!texture) {
        // Remembered, so that a sequence the font cannot draw is not retried (and logged) every frame.
        LogManager::LogWarning(std::string("Renderer: cannot rasterise emoji: ") + SDL_GetError(), LogCategory::Systems);
        // Marks the entry as a whole, so Emoji gives null for this sequence from now on, whatever
        // the size asked for.
        emoji.failed = true;
        return nullptr;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    ++stats_.emojiRasterised;
    emoji.levels[level].reset(texture);
    return texture;
}

void SdlRenderer::DrawEmojiScaled(std::string_view run, CachedEmoji& emoji, const SDL_FRect& dst, Color tint,
                                  float rotationDeg) {
    if (!(dst.w >= 0.5f) || !(dst.h >= 0.5f)) return;
    // The level whose size is the smallest still at least as big as the destination.
    int level = 0;
    float levelW = static_cast<float>(emoji.w);
    // Goes down while the next level would still cover the destination's width and be at least 4
    // px high. A strike 128 wide drawn at 30 goes to 64, then 32, and stops because 16 is too
    // small.
    while (level + 1 < kEmojiLevels && levelW * 0.5f >= dst.w && emoji.h >> (level + 1) >= 4) {
        levelW *= 0.5f;
        ++level;
    }
    SDL_Texture* texture = EmojiLevel(run, emoji, level);
    if (!texture) return;
    // The texture is shared by all draws of this emoji, so tint and alpha have to be set each
    // time; a former draw's values would otherwise remain.
    SDL_SetTextureColorMod(texture, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
    SDL_SetTextureAlphaMod(texture, ToByte(tint.a * globalAlpha_));
    if (rotationDeg != 0 && std::isfinite(rotationDeg)) {
        SDL_RenderCopyExF(renderer_, texture, nullptr, &dst, rotationDeg, nullptr, SDL_FLIP_NONE);
    } else {
        SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
    }
}

void SdlRenderer::DrawEmoji(std::string_view emoji, const Rect& box, Color tint, float rotationDeg) {
    if (emoji.empty() || !IsFinite(box) || !(box.w > 0) || !(box.h > 0) || !(tint.a > 0)) return;
    // Rotation can swing the corners out to the box's circumcircle.
    const float reach = rotationDeg != 0 ? std::sqrt(box.w * box.w + box.h * box.h) * 0.5f : 0.0f;
    const Rect bounds = rotationDeg != 0 ? Rect{box.Center().x - reach, box.Center().y - reach, reach * 2, reach * 2} : box;
    if (!Visible(bounds)) return;
    CachedEmoji* entry = Emoji(emoji);
    if (!entry) return;
    // The smaller ratio makes both sides fit. A 100 x 50 picture in a 40 x 40 box gets a scale of
    // 0.4, becomes 40 x 20 and is moved down by 10 to sit in the middle.
    const float scale = std::min(box.w / entry->w, box.h / entry->h);
    const float w = entry->w * scale, h = entry->h * scale;
    const SDL_FRect dst{box.x + (box.w - w) * 0.5f, box.y + (box.h - h) * 0.5f, w, h};
    DrawEmojiScaled(emoji, *entry, dst, tint, rotationDeg);
}

// Gives the cached texture of one run of text, rasterising it on first use. The key is a letter
// for the weight, the bytes of the pixel size and then the text; the colour is left out, so text
// in every colour shares one texture.
const SdlRenderer::CachedText* SdlRenderer::TextTexture(std::string_view run, bool bold, int px) {
    key_.assign(1, bold ? 'b' : 'r');
    AppendBytes(key_, px);
    key_.append(run);
    if (const CachedText* found = texts_.Find(key_)) return found;

    CachedText entry;
    if (TTF_Font* font = fonts_.Get(bold ? Face::Bold : Face::Regular, px)) {
        scratch_.assign(run);
        // White glyphs, coloured per draw through the texture's colour and alpha modulation.
        if (SDL_Surface* surface = TTF_RenderUTF8_Blended(font, scratch_.c_str(), SDL_Color{255, 255, 255, 255})) {
            entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface));
            entry.w = surface->w;
            entry.h = surface->h;
            SDL_FreeSurface(surface);
        }
        if (entry.texture) {
            SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
            ++stats_.textRasterised;
        } else {
            LogManager::LogWarning(std::string("Renderer: cannot rasterise text: ") + SDL_GetError(),
                                   LogCategory::Systems);
        }
    }
    // A run that could not be rasterised is stored too, without a texture and at a nominal cost,
    // so it is not retried at each draw. Callers must therefore check the texture and not only the
    // pointer.
    const std::size_t bytes = entry.texture ? static_cast<std::size_t>(entry.w) * entry.h * 4 : 64;
    return &texts_.Insert(key_, std::move(entry), bytes);
}

// Gives the cached layout of a text, building it when no entry has the same key. The key must
// contain each input that changes the result: one left out would bring back a layout made for
// other settings.
const TextLayout& SdlRenderer::Layout(std::string_view text, const TextStyle& style, float wrapWidth, Vec2 fitBox) {
    const bool shrink = style.shrinkToFit && fitBox.x > 0;
    // Plain text (no '<') keys and lays out exactly as it always has.
    const bool rich = style.richText && text.find('<') != std::string_view::npos;
    const float unitScale = std::isfinite(style.unitScale) && style.unitScale > 0 ? style.unitScale : 1.0f;
    key_.clear();
    // The flags come first because they tell which optional fields follow, so keys of different
    // kinds cannot be mistaken for each other.
    key_.push_back(static_cast<char>((style.bold ? 1 : 0) | (shrink ? 2 : 0) | (rich ? 4 : 0)));
    AppendBytes(key_, style.size);
    AppendBytes(key_, style.lineSpacing);
    AppendBytes(key_, wrapWidth);
    // The box matters only when shrinking. Leaving it out otherwise lets a text keep its layout
    // while its box changes height.
    if (shrink) AppendBytes(key_, fitBox);
    if (rich) {
        AppendBytes(key_, unitScale);
        // Registering a sprite changes the version, so layouts made with the older mapping are no
        // longer found.
        AppendBytes(key_, SpriteRegistryVersion());
    }
    key_.append(text);
    if (const TextLayout* found = layouts_.Find(key_)) return *found;

    ++stats_.layoutsBuilt;
    TextLayout layout;
    // Without text fonts an empty layout is stored, which measures and draws as nothing.
    if (fonts_.HasText()) {
        std::string_view shown = text;
        std::span<const RichSpan> spans;
        if (rich) {
            // Brings the base size into the text's own units: size 80 at a unitScale of 2 is a
            // base of 40, so <size=40> comes out as factor 1. The result is parsed into a member,
            // which shown and spans refer to until the layout is built.
            ParseRichText(text, style.size / unitScale, rich_);
            shown = rich_.text;
            // When the tags changed nothing, the spans are left out and the text is laid out as
            // plain text.
            if (!rich_.Plain()) spans = rich_.spans;
        }
        if (shrink) {
            LayoutTextInBox(shown, spans, style.bold, style.size, wrapWidth > 0, style.lineSpacing, true, fitBox, fonts_,
                            layout);
        } else {
            LayoutText(shown, spans, style.bold, PixelSize(style.size), wrapWidth, style.lineSpacing, fonts_, layout);
        }
    }
    return layouts_.Insert(key_, std::move(layout), 1);
}

Vec2 SdlRenderer::MeasureText(std::string_view utf8, const TextStyle& style, float maxWidth) {
    if (utf8.empty()) return {};
    // A width of 0 stands for no wrapping.
    const float wrapWidth = style.wrap && maxWidth > 0 && std::isfinite(maxWidth) ? maxWidth : 0.0f;
    TextStyle plain = style;
    plain.shrinkToFit = false;
    // With shrinkToFit off, a DrawText of the same text and style in a box of this width finds the
    // layout built here.
    const TextLayout& layout = Layout(utf8, plain, wrapWidth, {});
    return {layout.width, layout.height};
}

void SdlRenderer::DrawText(std::string_view utf8, const Rect& box, const TextStyle& style) {
    if (utf8.empty() || !IsFinite(box) || !(style.color.a > 0) || !fonts_.HasText()) return;
    if (!Visible(style.wrap || style.shrinkToFit ? box : Rect{box.x - 1e6f, box.y - 1e6f, 2e6f + box.w, 2e6f + box.h})) {
        // Unwrapped text may spill out of its box, so only wrapped text is culled by it up front.
        return;
    }
    // Kept at 1 or more, because 0 would switch wrapping off for a very narrow box.
    const float wrapWidth = style.wrap ? std::max(box.w, 1.0f) : 0.0f;
    // The loops below add to the text and emoji caches but not to the layout cache, so this
    // reference holds while they run.
    const TextLayout& layout = Layout(utf8, style, wrapWidth, {box.w, box.h});
    if (layout.lines.empty()) return;

    float top = box.y;
    // A block taller than its box spills out equally at both ends: 60 px of text in a 40 px box
    // starts 10 px above it.
    if (style.vAlign == VAlign::Middle) top += (box.h - layout.height) * 0.5f;
    if (style.vAlign == VAlign::Bottom) top += box.h - layout.height;
    const Uint8 r = ToByte(style.color.r), g = ToByte(style.color.g), b = ToByte(style.color.b);
    const Rect* clip = clips_.empty() ? nullptr : &clips_.back();

    for (const LaidOutLine& line : layout.lines) {
        // Text starts on whole pixels, so that glyph textures are copied one to one and stay
        // sharp.
        const float y = std::round(top + line.y);
        // Lines and runs outside the clip are skipped before their textures are looked up, so
        // hidden parts of a long text are never rasterised for it.
        if (clip && (y >= clip->Bottom() || y + line.height <= clip->y)) continue;
        float x = box.x;
        if (style.hAlign == HAlign::Center) x += (box.w - line.width) * 0.5f;
        if (style.hAlign == HAlign::Right) x += box.w - line.width;
        x = std::round(x);
        for (std::uint32_t i = 0; i < line.runCount; ++i) {
            const LaidOutRun& run = layout.runs[line.firstRun + i];
            const std::string_view part = layout.RunText(run);
            if (clip && (x + run.x >= clip->Right() || x + run.x + run.width <= clip->x)) continue;
            if (!(run.alpha > 0)) continue;
            if (run.emoji) {
                CachedEmoji* emoji = Emoji(part);
                if (!emoji) continue;
                // An emoji keeps its own colours and takes only the text's alpha. The global alpha
                // is multiplied in by DrawEmojiScaled, so it must not be applied here.
                const Color tint{1, 1, 1, style.color.a * run.alpha};
                if (run.sprite) {
                    // One line high, centred in the width the layout gave it.
                    const float h = run.height, w = emoji->w * h / emoji->h;
                    DrawEmojiScaled(part, *emoji, {x + run.x + (run.width - w) * 0.5f, y + run.y, w, h}, tint, 0);
                    continue;
                }
                // The strike's size belongs to kEmojiFontSize, so this factor brings it to the
                // size of the run; the picture is then centred in the run's height.
                const float s = static_cast<float>(run.px) / kEmojiFontSize;
                const float w = emoji->w * s, h = emoji->h * s;
                const SDL_FRect dst{x + run.x, y + run.y + (run.height - h) * 0.5f, w, h};
                DrawEmojiScaled(part, *emoji, dst, tint, 0);
                continue;
            }
            // Spaces leave nothing to draw, and their width is already in the positions of the
            // other runs.
            if (part.find_first_not_of(' ') == std::string_view::npos) continue;
            const CachedText* text = TextTexture(part, layout.bold, run.px);
            if (!text || !text->texture) continue;
            SDL_SetTextureColorMod(text->texture.get(), r, g, b);
            SDL_SetTextureAlphaMod(text->texture.get(), ToByte(style.color.a * run.alpha * globalAlpha_));
            // The size comes from the texture and not from the layout, so the glyphs are not
            // stretched.
            const SDL_Rect dst{static_cast<int>(x + std::round(run.x)), static_cast<int>(y + std::round(run.y)),
                               text->w, text->h};
            SDL_RenderCopy(renderer_, text->texture.get(), nullptr, &dst);
        }
    }
}

void SdlRenderer::ApplyClip() {
    clipEmpty_ = false;
    if (clips_.empty()) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    const Rect& c = clips_.back();
    // The edges are rounded, not the size, so two clips that share an edge still meet without a
    // gap or overlap: 10.4 to 20.6 becomes 10 to 21.
    const int x0 = static_cast<int>(std::lround(c.x)), y0 = static_cast<int>(std::lround(c.y));
    const int x1 = static_cast<int>(std::lround(c.Right())), y1 = static_cast<int>(std::lround(c.Bottom()));
    if (x1 <= x0 || y1 <= y0) {
        // SDL treats an empty clip rectangle as "no clipping", so nothing is drawn instead.
        clipEmpty_ = true;
        // SDL keeps its former clip here, so drawing calls must ask Visible, which refuses
        // everything while clipEmpty_ is set.
        return;
    }
    const SDL_Rect rect{x0, y0, x1 - x0, y1 - y0};
    SDL_RenderSetClipRect(renderer_, &rect);
}

void SdlRenderer::PushClip(const Rect& r) {
    // Negative sizes count as zero, and a rectangle that is not finite becomes empty, which hides
    // what is drawn under it.
    Rect clip = IsFinite(r) ? Rect{r.x, r.y, std::max(0.0f, r.w), std::max(0.0f, r.h)} : Rect{};
    if (!clips_.empty()) clip = Intersect(clips_.back(), clip);
    // Pushed even when empty, so that each PopClip has its matching entry.
    clips_.push_back(clip);
    ApplyClip();
}

void SdlRenderer::PopClip() {
    // The base is 1 in a frame opened for a region and 0 in a whole one, so a surplus pop cannot
    // remove the region's own clip.
    if (clips_.size() <= baseClips_) {
        LogManager::LogWarning("Renderer: PopClip without a matching PushClip", LogCategory::Systems);
        return;
    }
    clips_.pop_back();
    ApplyClip();
}

// A value that is not finite counts as fully opaque.
void SdlRenderer::SetGlobalAlpha(float a) { globalAlpha_ = std::isfinite(a) ? Clamp01(a) : 1.0f; }

// Copies the last finished frame into a new surface, which the caller must free. On failure it
// gives null and a message, if the caller wants one.
SDL_Surface* SdlRenderer::CaptureFrame(std::string* error) {
    auto fail = [&](std::string message) -> SDL_Surface* {
        if (error) *error = std::move(message);
        return nullptr;
    };
    if (!hasFrame_) return fail("no frame has been drawn yet");

    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    // Reads from the frame texture when there is one, since a window's back buffer is not
    // guaranteed to keep its contents after a present.
    if (windowed_ && frameTarget_) SDL_SetRenderTarget(renderer_, frameTarget_);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    SDL_Surface* pixels = w > 0 && h > 0 ? SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    const bool read =
        pixels && SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->pixels, pixels->pitch) == 0;
    // Taken right after the read, before switching the target back can replace SDL's error text.
    const std::string readError = read ? std::string() : std::string(SDL_GetError());
    if (windowed_ && frameTarget_) SDL_SetRenderTarget(renderer_, previous);
    if (!read) {
        SDL_FreeSurface(pixels);
        return fail("cannot read the frame's pixels: " + readError);
    }
    return pixels;
}

bool SdlRenderer::SavePng(const std::filesystem::path& path, std::string* error) {
    SDL_Surface* pixels = CaptureFrame(error);
    if (!pixels) return false;
    const bool saved = WritePngFile(pixels, path, error);
    SDL_FreeSurface(pixels);
    return saved;
}

SdlRenderer::Stats SdlRenderer::GetStats() const {
    Stats s = stats_;
    // Sums the costs the two caches were charged. These are estimates for emoji, and the profile
    // and frame textures are not included.
    s.textureBytes = texts_.Bytes() + emoji_.Bytes();
    return s;
}

namespace {

// The OpenGL implementation behind a renderer when it rasterises on the CPU (a virtual X server, a
// machine without a GPU driver), or null. Such a driver draws the UI's many small shapes more
// slowly than SDL's own software renderer, spreads the work over every core, and reads the whole
// window back on each present.
const char* CpuOpenGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    // Comparing six letters accepts the OpenGL ES drivers as well, whose names also begin with
    // "opengl".
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return nullptr;
    constexpr unsigned kGlRenderer = 0x1F01;
    const char* name = reinterpret_cast<const char*>(getString(kGlRenderer));
    if (!name) return nullptr;
    // A lower-case copy is searched, so the spelling a driver uses does not matter; the driver's
    // own string is what gets returned.
    std::string lower(name);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* cpu : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "swiftshader"})
        if (lower.find(cpu) != std::string::npos) return name;
    return nullptr;
}

SDL_Renderer* CreateSoftwareWindowRenderer(SDL_Window* window) {
    // Draw straight into the window's own pixels; by default SDL would carry them to the screen
    // through an OpenGL texture, which is the slow path we are avoiding.
    if (!SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The hint has to be in place before the renderer is created. A value that was already set is
    // left alone.
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

// Tries hardware first, and SDL's software renderer when there is none or when OpenGL turns out to
// run on the CPU. If software then fails, the slower OpenGL is created again, so null comes back
// only when the last attempt fails too.
std::unique_ptr<Renderer> CreateWindowRenderer(SDL_Window* window, std::string* error) {
    if (!window) {
        if (error) *error = "CreateWindowRenderer: no window";
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    // A renderer asked for by name (SDL_RENDER_DRIVER) is kept whatever it is.
    if (const char* cpu = renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) ? CpuOpenGl(renderer) : nullptr) {
        // Logged before the renderer is destroyed, because cpu points at a string owned by its
        // OpenGL driver.
        PlatformLog::Info(std::string("Renderer: OpenGL runs on the CPU here (") + cpu + "), using software");
        SDL_DestroyRenderer(renderer);
        renderer = CreateSoftwareWindowRenderer(window);
        if (!renderer) {
            PlatformLog::Warning(std::string("Renderer: no software renderer (") + SDL_GetError() + "), using OpenGL");
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        }
    } else if (!renderer) {
        PlatformLog::Warning(std::string("Renderer: no hardware renderer (") + SDL_GetError() + "), using software");
        renderer = CreateSoftwareWindowRenderer(window);
    }
    if (!renderer) {
        if (error) *error = std::string("cannot create a renderer for the window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) PlatformLog::Info(std::string("Renderer: using ") + info.name);
    return std::make_unique<SdlRenderer>(renderer, nullptr, true, FindFonts());
}

std::unique_ptr<Renderer> CreateSoftwareRenderer(int width, int height, std::string* error) {
    return CreateSoftwareRenderer(width, height, FindFonts(), error);
}

std::unique_ptr<Renderer> CreateSoftwareRenderer(int width, int height, const FontPaths& fonts, std::string* error) {
    constexpr int kMaxSide = 16384;
    // Bounds the memory as well: the largest surface, 16384 x 16384 at 4 bytes a pixel, takes 1
    // GiB.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        if (error) *error = "software renderer size out of range: " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        if (error) *error = std::string("cannot allocate the frame surface: ") + SDL_GetError();
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        if (error) *error = std::string("cannot create the software renderer: ") + SDL_GetError();
        // No SdlRenderer owns the surface yet, so it has to be freed by hand here.
        SDL_FreeSurface(surface);
        return nullptr;
    }
    // From here on the object owns both the renderer and the surface and releases them in its
    // destructor.
    return std::make_unique<SdlRenderer>(renderer, surface, false, fonts);
}

}  // namespace engine::render
