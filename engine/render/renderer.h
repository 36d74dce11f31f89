#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/types.h"
#include "engine/render/fonts.h"

struct SDL_Window;

namespace engine::render {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct TextStyle {
    float size = 40;  // font pixel size
    bool bold = false;
    Color color{0, 0, 0, 1};
    HAlign hAlign = HAlign::Center;
    VAlign vAlign = VAlign::Middle;
    bool wrap = true;  // word-wrap at the box width
    float lineSpacing = 1.0f;
    bool shrinkToFit = false;  // reduce the size (down to 40 %) until the text fits the box
    // Understand the <size>, <alpha> and <sprite> tags (see rich_text.h); off, tags show as written.
    bool richText = true;
    // Output pixels per unit of the text's own sizes, which is what an absolute <size=40> is in; the
    // UI sets it to its canvas scale, so that size scales like the base size does.
    float unitScale = 1;
};

// Immediate-mode drawing for the UI. Coordinates are output pixels, origin top-left, y down.
// Drawing happens between BeginFrame and EndFrame; SavePng is for after EndFrame.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual Vec2 Size() const = 0;  // output size in pixels
    // Clears to the colour and resets the clip stack and the global alpha.
    virtual void BeginFrame(Color clear) = 0;
    // Starts a frame that keeps the last finished frame and redraws only inside region (whole
    // pixels): the region is cleared to the colour, and nothing drawn reaches outside it, clips
    // included. Called again before EndFrame, it moves on to another region of the same frame.
    // False, with nothing begun, when the last frame was not kept (there is none yet, the output
    // was resized, the backend cannot keep one): draw a whole frame then.
    virtual bool BeginFrameIn(Color clear, const Rect& region) {
        (void)clear;
        (void)region;
        return false;
    }
    // Shows the last finished frame again, e.g. after the window was uncovered. False when it was
    // not kept.
    virtual bool PresentAgain() { return false; }
    // Anti-aliased; the corner radius is clamped to half the shorter side.
    virtual void FillRect(const Rect& r, Color c, float cornerRadius = 0) = 0;
    // The outline lies inside r, so it lines up with a FillRect of the same rectangle and radius.
    virtual void StrokeRect(const Rect& r, Color c, float thickness, float cornerRadius = 0) = 0;
    virtual void FillCircle(Vec2 center, float radius, Color c) = 0;
    // A band of the given thickness centred on the circle. 0° points right and positive sweeps run
    // clockwise on screen, so a spinner starting at the top uses startDeg = -90. |sweep| >= 360 is a ring.
    virtual void DrawArc(Vec2 center, float radius, float thickness, float startDeg, float sweepDeg, Color c) = 0;
    // Soft shadow of a rounded rectangle: full strength blur/2 inside its outline, fading to nothing
    // blur/2 outside. Offset r yourself for a drop shadow.
    virtual void DrawShadow(const Rect& r, float cornerRadius, float blur, Color c) = 0;
    virtual void FillVerticalGradient(const Rect& r, Color top, Color bottom, float cornerRadius = 0) = 0;
    // Colour emoji (one grapheme, including joined sequences such as "👩‍🦰" and "👨‍🍳" and ones with U+FE0F),
    // fitted inside box keeping its aspect ratio, multiplied by tint, rotated about the box centre.
    virtual void DrawEmoji(std::string_view emoji, const Rect& box, Color tint = {1, 1, 1, 1}, float rotationDeg = 0) = 0;
    // Text in DejaVu Sans (Bold when style.bold); emoji inside the text are drawn from the emoji font at the
    // text's size, so "🪙 120" and "Great! ✨" render correctly. Newlines are honoured. With style.richText,
    // "<sprite name=Coins> 1.2K <size=70%>coins</size>" draws a coin picture and a smaller word.
    virtual void DrawText(std::string_view utf8, const Rect& box, const TextStyle& style) = 0;
    // Size of the text block at style.size, wrapped at maxWidth when style.wrap and maxWidth > 0
    // (shrinkToFit does not apply: there is no box to fit).
    virtual Vec2 MeasureText(std::string_view utf8, const TextStyle& style, float maxWidth = 0) = 0;
    virtual void PushClip(const Rect& r) = 0;  // nested clips intersect
    virtual void PopClip() = 0;
    virtual void SetGlobalAlpha(float a) = 0;  // multiplies every colour drawn until changed (canvas-group fades)
    virtual void EndFrame() = 0;               // presents when drawing into a window
    virtual bool SavePng(const std::filesystem::path& path, std::string* error) = 0;  // the last finished frame
};

// Draws into the window: hardware accelerated when possible, software otherwise. Follows the
// window's output size. Null with an error when no renderer can be made for the window.
std::unique_ptr<Renderer> CreateWindowRenderer(SDL_Window* window, std::string* error);
// Draws into memory; needs no video subsystem, so it works headless and in tests.
std::unique_ptr<Renderer> CreateSoftwareRenderer(int width, int height, std::string* error);
// Same with explicit font files (tests use this to check the behaviour without fonts).
std::unique_ptr<Renderer> CreateSoftwareRenderer(int width, int height, const FontPaths& fonts, std::string* error);

}  // namespace engine::render
