#pragma once
#include <array>
#include <vector>

#include "engine/render/draw_list.h"

namespace engine::render {

// Puts recorded frames on screen for as little as each needs: nothing when it draws what is
// already there, the kept frame shown again when only the window needs it, only the regions
// that changed when the last frame is kept, and the whole frame otherwise.
class FramePresenter {
public:
    enum class Outcome { Unchanged, ShownAgain, RedrawnInPart, Redrawn };

    // The list to record this frame into, emptied and sized for the target.
    DrawList& Record(Renderer& target, Color clear);
    // Puts the recorded frame on the target (which must not be inside a frame). `exposed`: the
    // window lost what it showed and needs it again even when nothing changed.
    Outcome Present(Renderer& target, bool exposed);
    // The next frame is drawn whole: the target's pixels no longer match the last frame (it was
    // drawn to directly, or its textures were lost).
    void Invalidate() { shown_ = false; }

    // Regions of the last frame that was compared region by region.
    const std::vector<Rect>& regions() const { return regions_; }

private:
    std::array<DrawList, 2> lists_;
    int current_ = 0;
    bool shown_ = false;  // lists_[1 - current_] is what the target holds
    std::vector<Rect> regions_;
};

}  // namespace engine::render
