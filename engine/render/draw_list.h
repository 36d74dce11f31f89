#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace engine::render {

// A frame's drawing recorded instead of drawn. Recording is a small fraction of the cost of
// drawing, so the window records every frame, compares with the frame on screen, and draws only
// when (and where) something changed. Text measuring goes to the renderer that will draw the
// list, so that layouts and carets get the same answers as when drawing directly.
class DrawList final : public Renderer {
public:
    DrawList() = default;

    // Starts a new recording at this output size, for a target that measures text.
    void Reset(Vec2 size, Renderer* measurer);

    Vec2 Size() const override { return size_; }
    void BeginFrame(Color clear) override;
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
    void EndFrame() override {}
    bool SavePng(const std::filesystem::path& path, std::string* error) override;

    Color clear() const { return clear_; }
    std::size_t CommandCount() const { return commands_.size(); }
    // Draws the recorded commands (not the clear) into a target between its BeginFrame and EndFrame.
    void Replay(Renderer& target) const;
    // Whether both lists draw the same pixels: same size, clear, commands and texts.
    bool SameAs(const DrawList& other) const;

    // Pixel rectangles (whole pixels, inside the frame) outside of which `after` draws exactly
    // what `before` drew: redrawing only them, in order, turns the one frame into the other.
    // Regions that touch or overlap are merged. False when the frames cannot be compared by
    // region (a different size or clear colour); redraw everything then.
    static bool ChangedRegions(const DrawList& before, const DrawList& after, Renderer& measurer,
                               std::vector<Rect>& out);

private:
    enum class Op : std::uint32_t { FillRect, StrokeRect, Arc, Shadow, Gradient, Emoji, Text, PushClip, PopClip, Alpha };
    // Only 4-byte members, so there is no padding and two lists compare with memcmp. Draws carry
    // the clip and global alpha they were made under: those decide their pixels together with
    // their own values.
    struct Command {
        Op op = Op::FillRect;
        std::uint32_t flags = 0;
        std::uint32_t textBegin = 0, textSize = 0;
        float v[8] = {};
        Color c0{0, 0, 0, 0}, c1{0, 0, 0, 0};
        Rect clip;
        float alpha = 1;
        Rect bounds;  // pixels it may touch, before the clip; text is measured only when needed
    };
    static_assert(sizeof(Command) == 29 * 4, "Command must have no padding");

    bool IsDraw(const Command& c) const { return c.op < Op::PushClip; }
    // False when nothing the renderer does with it could reach a pixel.
    bool Record(Command& c, Rect bounds);
    std::uint32_t Keep(std::string_view text);
    std::string_view TextOf(const Command& c) const { return std::string_view(strings_).substr(c.textBegin, c.textSize); }
    Rect BoundsOf(const Command& c, Renderer& measurer) const;
    std::uint64_t HashOf(const Command& c) const;

    Vec2 size_{};
    Color clear_{0, 0, 0, 0};
    std::uint32_t spriteVersion_ = 0;
    Renderer* measurer_ = nullptr;
    std::vector<Command> commands_;
    std::string strings_;
    std::vector<Rect> clips_;  // in force while recording, intersected
    float alpha_ = 1;
};

}  // namespace engine::render
