#include "engine/render/frame_presenter.h"

namespace engine::render {

namespace {
// Past this share of the frame, one whole redraw is cheaper than several passes over the list.
constexpr float kMostOfTheFrame = 0.6f;
}  // namespace

DrawList& FramePresenter::Record(Renderer& target, Color clear) {
    DrawList& list = lists_[current_];
    list.Reset(target.Size(), &target);
    list.BeginFrame(clear);
    return list;
}

FramePresenter::Outcome FramePresenter::Present(Renderer& target, bool exposed) {
    const DrawList& now = lists_[current_];
    const DrawList& before = lists_[1 - current_];
    const bool wasShown = shown_;
    current_ = 1 - current_;
    shown_ = true;
    bool partly = false;
    if (wasShown) {
        bool same = now.SameAs(before);
        const bool byRegion = !same && DrawList::ChangedRegions(before, now, target, regions_);
        // Lists can differ in their clip bookkeeping alone, which paints nothing.
        if (byRegion && regions_.empty()) same = true;
        if (same) {
            if (!exposed) return Outcome::Unchanged;
            if (target.PresentAgain()) return Outcome::ShownAgain;
        } else if (byRegion) {
            float area = 0;
            for (const Rect& r : regions_) area += r.w * r.h;
            const Vec2 size = now.Size();
            if (area < kMostOfTheFrame * size.x * size.y) {
                partly = true;
                for (const Rect& r : regions_) {
                    if (!target.BeginFrameIn(now.clear(), r)) {
                        partly = false;
                        break;
                    }
                    now.Replay(target);
                }
            }
        }
    }
    if (!partly) {
        target.BeginFrame(now.clear());
        now.Replay(target);
    }
    target.EndFrame();
    // A frame shown in part shows only its regions; the window needs the rest as well.
    if (partly && exposed) target.PresentAgain();
    return partly ? Outcome::RedrawnInPart : Outcome::Redrawn;
}

}  // namespace engine::render
