/*
 * Lays out, draws and hit-tests the canvases of the loaded scenes, and measures text for layouts.
 * Draw and Raycast take the same sorted canvas list and send a Walker through each canvas's tree,
 * so group and clip state is worked out by the same code for what is seen and what can be hit.
 * Rectangles are kept in canvas units; the scale of the topmost canvas converts them to and from
 * pixels. Both passes read the rectangles that Layout sets, so it has to run first after a change
 * of placement or screen size.
 */
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/scene_manager.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_pass.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

namespace {

float CanvasScale(const Canvas* c) {
    if (auto* scaler = c->node()->GetComponent<CanvasScaler>()) return scaler->ScaleFactorFor(UISystem::ScreenSize());
    return 1;
}

// The nearest canvas, from the node upwards, that is drawn as an entry of its own. A nested canvas
// without overrideSorting is passed over, because it is drawn as part of the one above it.
const Canvas* OwningCanvas(const Node* n) {
    for (const Node* p = n; p; p = p->parent())
        if (auto* c = p->GetComponent<Canvas>()) {
            if (c->IsRootCanvas() || c->overrideSorting) return c;
        }
    return nullptr;
}

// The loop runs to the top without stopping early, so the last canvas found, the highest one,
// wins.
const Canvas* RootCanvasOf(const Node* n) {
    const Canvas* found = nullptr;
    for (const Node* p = n; p; p = p->parent())
        if (auto* c = p->GetComponent<Canvas>()) found = c;
    return found;
}

// One traversal with two uses: Draw sets renderer, Raycast sets hits. Alpha, blocks and clip are
// passed by value, so a change made at one node reaches its subtree but not its siblings.
struct Walker {
    render::Renderer* renderer = nullptr;
    float scale = 1;
    // Hit testing: graphics in draw order with their clip.
    struct Hit {
        Graphic* g;
        Rect clip;
        bool hasClip;
        bool blocks;
    };
    std::vector<Hit>* hits = nullptr;

    void Walk(Node* n, float alpha, bool blocks, const Canvas* self, bool hasClip, Rect clip) {
        if (!n->activeSelf() || n->IsDestroyed()) return;
        // The canvas the walk started from is exempt through self; otherwise a nested one would
        // return here at once and draw nothing.
        if (auto* c = n->GetComponent<Canvas>(); c && c != self && c->overrideSorting) return;  // drawn on its own
        bool pushed = false;
        // Groups are read before the graphics in a separate loop, so a group affects its own
        // node's graphics whatever the component order. A group of 0.5 under an inherited 0.5
        // gives 0.25, or 0.5 with ignoreParentGroups.
        for (auto& comp : n->components()) {
            if (comp->IsDestroyed() || !comp->enabled()) continue;
            if (auto* g = dynamic_cast<CanvasGroup*>(comp.get())) {
                alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
                blocks = g->ignoreParentGroups ? g->blocksRaycasts : blocks && g->blocksRaycasts;
            }
        }
        if (n->GetComponent<RectMask>()) {
            if (auto* rt = n->GetComponent<RectTransform>()) {
                Rect r = rt->worldRect();
                if (hasClip) {
                    float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
                    float x1 = std::min(r.Right(), clip.Right()), y1 = std::min(r.Bottom(), clip.Bottom());
                    // Masks that do not overlap must give an empty clip, not a negative one: spans
                    // 0..100 and 150..200 give x0 = 150 and x1 = 100, so the width becomes 0
                    // instead of -50.
                    r = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
                }
                clip = r;
                hasClip = true;
                if (renderer) {
                    // The renderer clips in pixels, while clip itself stays in canvas units for
                    // the hit test.
                    renderer->PushClip({r.x * scale, r.y * scale, r.w * scale, r.h * scale});
                    pushed = true;
                }
            }
        }
        for (auto& comp : n->components()) {
            if (comp->IsDestroyed() || !comp->enabled()) continue;
            auto* g = dynamic_cast<Graphic*>(comp.get());
            if (!g) continue;
            if (renderer && alpha > 0.001f) {
                DrawContext ctx{*renderer, scale, alpha};
                g->Draw(ctx);
            }
            // Alpha is not checked here: a fully faded graphic is still recorded, and blocks
            // decides whether it can take the pointer.
            if (hits) hits->push_back({g, clip, hasClip, blocks});
        }
        // Children come after the node's own graphics, so they lie on top, and later siblings lie
        // over earlier ones.
        for (size_t i = 0; i < n->childCount(); ++i) Walk(n->GetChild(i), alpha, blocks, self, hasClip, clip);
        if (pushed) renderer->PopClip();
    }
};

}  // namespace

float UISystem::ReferenceScale() {
    CanvasScaler def;
    return def.ScaleFactorFor(screen_);
}

std::vector<Canvas*> UISystem::CanvasesInDrawOrder() {
    std::vector<Canvas*> out;
    for (Scene* s : SceneManager::Instance().LoadedScenes())
        for (Node* r : s->RootNodes())
            for (Canvas* c : r->GetComponentsInChildren<Canvas>(false))
                if (c->enabled() && (c->IsRootCanvas() || c->overrideSorting)) out.push_back(c);
    // Lower sortingOrder is drawn first; between equals, the canvas created later ends up on top.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return a->creationIndex() < b->creationIndex();
    });
    return out;
}

void UISystem::Layout() {
    for (Scene* s : SceneManager::Instance().LoadedScenes())
        for (Node* r : s->RootNodes()) {
            if (!r->activeSelf()) continue;
            for (Canvas* c : r->GetComponentsInChildren<Canvas>(false)) {
                if (!c->IsRootCanvas()) continue;
                auto* rt = c->node()->GetComponent<RectTransform>();
                if (!rt) continue;
                float scale = CanvasScale(c);
                // Canvas units shrink as the scale grows: a 1080 x 1920 screen at scale 0.5 is
                // 2160 x 3840 units.
                Vec2 canvasSize{screen_.x / scale, screen_.y / scale};
                // Layout groups, fitters and safe areas set the placement of their nodes first,
                // so the rectangle pass below sees the final anchors and sizes.
                LayoutPass::Run(rt, canvasSize, scale);
                rt->LayoutAsRoot(canvasSize);
            }
        }
}

float UISystem::ScaleOf(const Node* node) {
    const Canvas* root = RootCanvasOf(node);
    return root ? CanvasScale(root) : 1.0f;
}

void UISystem::Draw(render::Renderer& renderer) {
    for (Canvas* c : CanvasesInDrawOrder()) {
        Walker w;
        w.renderer = &renderer;
        w.scale = ScaleOf(c->node());
        // The walk starts at the canvas, so fading and blocking from groups above a nested one are
        // fetched here. The clip starts empty, so masks above it do not apply.
        GroupState above = c->node()->parent() ? GroupStateOf(c->node()->parent()) : GroupState{};
        w.Walk(c->node(), above.alpha, above.blocksRaycasts, c, false, {});
    }
}

// Goes backwards through the canvases and through each one's hits, so the first match is the
// topmost. outScale is written only when something is hit.
Graphic* UISystem::Raycast(Vec2 pixels, float* outScale) {
    auto canvases = CanvasesInDrawOrder();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        Canvas* c = *it;
        float scale = ScaleOf(c->node());
        Vec2 p{pixels.x / scale, pixels.y / scale};
        std::vector<Walker::Hit> hits;
        Walker w;
        w.hits = &hits;
        GroupState above = c->node()->parent() ? GroupStateOf(c->node()->parent()) : GroupState{};
        w.Walk(c->node(), above.alpha, above.blocksRaycasts, c, false, {});
        for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
            if (!h->g->raycastTarget || !h->blocks) continue;
            auto* rt = h->g->rectTransform();
            if (!rt || !rt->worldRect().Contains(p)) continue;
            // A graphic may reach beyond its mask; the part outside must let the point through to
            // what lies below.
            if (h->hasClip && !h->clip.Contains(p)) continue;
            if (outScale) *outScale = scale;
            return h->g;
        }
    }
    return nullptr;
}

bool UISystem::IsVisible(const Node* node) {
    if (!node || !node->activeInHierarchy()) return false;
    if (OwningCanvas(node) == nullptr) return false;
    // A page whose canvas is switched off draws nothing, whatever its nodes say.
    for (const Node* p = node; p; p = p->parent())
        if (auto* c = p->GetComponent<Canvas>(); c && !c->enabled()) return false;
    // The same threshold below which Walker skips drawing.
    if (GroupStateOf(node).alpha <= 0.001f) return false;
    auto* rt = node->GetComponent<RectTransform>();
    if (!rt) return false;
    const Rect& r = rt->worldRect();
    float scale = ScaleOf(node);
    Rect screen{0, 0, screen_.x / scale, screen_.y / scale};
    // The comparisons are strict, so a rectangle that only touches a screen edge does not count.
    // Masks are not consulted.
    return r.w > 0 && r.h > 0 && r.Right() > screen.x && r.Bottom() > screen.y && r.x < screen.Right() &&
           r.y < screen.Bottom();
}

void UISystem::SetSafeArea(Rect insets) {
    // NaN and infinities also become 0, so they cannot spread into the layout.
    auto clean = [](float v) { return std::isfinite(v) ? std::max(0.0f, v) : 0.0f; };
    safeArea_ = {clean(insets.x), clean(insets.y), clean(insets.w), clean(insets.h)};
}

namespace {

// A local static is built on first use, so the hook can be set from another file's static
// initializer.
UISystem::TextMeasurer& InstalledMeasurer() {
    static UISystem::TextMeasurer measurer;
    return measurer;
}

// Used only when no renderer can be made at all: a rough estimate, so layouts still get sizes.
Vec2 EstimateText(std::string_view utf8, const render::TextStyle& style, float maxWidth) {
    float lineWidth = 0, widest = 0;
    int lines = 1;
    for (unsigned char ch : utf8) {
        if ((ch & 0xC0) == 0x80) continue;  // continuation byte of a code point counted already
        if (ch == '\n') {
            ++lines;
            lineWidth = 0;
            continue;
        }
        // Each code point counts as 0.55 of the size. At size 20 and maxWidth 50, four take 44; a
        // fifth would reach 55, so it opens line two at 11 and widest stays 44.
        lineWidth += style.size * 0.55f;
        if (style.wrap && maxWidth > 0 && lineWidth > maxWidth) {
            ++lines;
            lineWidth = style.size * 0.55f;
        }
        widest = std::max(widest, lineWidth);
    }
    return {widest, lines * style.size * 1.2f * style.lineSpacing};
}

}  // namespace

void UISystem::SetTextMeasurer(TextMeasurer measurer) { InstalledMeasurer() = std::move(measurer); }

Vec2 UISystem::MeasureText(std::string_view utf8, const render::TextStyle& style, float maxWidth) {
    // Written as a negation so that a NaN size is turned away too.
    if (utf8.empty() || !(style.size > 0)) return {};
    if (auto& m = InstalledMeasurer()) return m(utf8, style, maxWidth);
    // Made once and kept for the whole process: its fonts must not be closed during static
    // destruction, after the font library may be gone.
    static render::Renderer* own = [] {
        std::string error;
        auto r = render::CreateSoftwareRenderer(1, 1, &error);
        // Null when creation failed. The attempt is made once, so later calls go straight to the
        // estimate.
        return r.release();
    }();
    if (!own) return EstimateText(utf8, style, maxWidth);
    return own->MeasureText(utf8, style, maxWidth);
}

}  // namespace engine::ui
