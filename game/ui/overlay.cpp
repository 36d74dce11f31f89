/*
 * Covers the screen while something changes beneath it. The pre-initializer creates the static
 * holder, takes over a panel or builds a stand-by, and leaves it prepared but hidden; the static
 * Show and Hide then work on that panel. Its surface's active flag tells whether the cover is up:
 * it is set before the entry tween starts and cleared when the exit tween ends. Before PreInit has
 * run, both calls log an error and drop their callback.
 */
#include "game/ui/overlay.h"

#include "engine/core/log.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/widgets.h"
#include "engine/ui/ui_system.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::tween::TweenManager;

void BaseOverlayPanel::Clear() {
    // The tween goes first, so nothing keeps animating a panel that is being switched off.
    TweenManager::Instance().Kill(this);
    SetState(false);
    SetLoadingState(false);
}

void FadeOverlayPanel::Init() {
    // An image assigned beforehand is kept; otherwise the surface's own is used. Show and Hide
    // rely on it being set.
    if (!image && surface) image = surface->GetComponent<Image>();
    if (image) image->color.a = 0;
}

void FadeOverlayPanel::Show(float duration, std::function<void()> onCompleted) {
    auto* img = image;
    TweenManager::Instance().Kill(this);
    TweenManager::Instance()
        .To([img] { return img->color.a; }, [img](float a) { img->color.a = a; }, 1.0f, duration)
        .SetEase(showEase)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(LifeToken())
        .OnComplete(std::move(onCompleted));
}

void FadeOverlayPanel::Hide(float duration, std::function<void()> onCompleted) {
    auto* img = image;
    // Hiding may interrupt a fade-in. The new tween starts from the alpha reached so far, say 0.4,
    // and takes the full duration from there.
    TweenManager::Instance().Kill(this);
    TweenManager::Instance()
        .To([img] { return img->color.a; }, [img](float a) { img->color.a = a; }, 0.0f, duration)
        .SetEase(hideEase)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(LifeToken())
        .OnComplete(std::move(onCompleted));
}

namespace {
// The strip is taller than the screen so its gradient edges never show while it covers it.
constexpr float kStripExtra = 1.4f;
// Screen height in canvas units: 1920 px at a scale of 1.5 are 1280 units. The lower bound on the
// scale prevents a division by zero.
float ScreenHeightUnits() {
    return UISystem::ScreenSize().y / std::max(0.01f, UISystem::ReferenceScale());
}
}  // namespace

void SwapOverlayPanel::Init() {
    if (strip) strip->anchoredPosition = {0, -ScreenHeightUnits() * kStripExtra};
}

void SwapOverlayPanel::Show(float duration, std::function<void()> onCompleted) {
    auto* rt = strip;
    float h = ScreenHeightUnits();
    // Hide leaves the strip below the screen, so each Show puts it back above. The height is read
    // anew because the screen may have changed since Init. At 1280 units it travels from -1792 to
    // 0, and Hide carries on to 1792.
    rt->anchoredPosition = {0, -h * kStripExtra};
    TweenManager::Instance().Kill(this);
    TweenManager::Instance()
        .To([rt] { return rt->anchoredPosition; }, [rt](engine::Vec2 p) { rt->anchoredPosition = p; },
            engine::Vec2{0, 0}, duration)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(LifeToken())
        .OnComplete(std::move(onCompleted));
}

void SwapOverlayPanel::Hide(float duration, std::function<void()> onCompleted) {
    auto* rt = strip;
    float h = ScreenHeightUnits();
    TweenManager::Instance().Kill(this);
    TweenManager::Instance()
        .To([rt] { return rt->anchoredPosition; }, [rt](engine::Vec2 p) { rt->anchoredPosition = p; },
            engine::Vec2{0, h * kStripExtra}, duration)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(LifeToken())
        .OnComplete(std::move(onCompleted));
}

// Every kind except "swap" gets the fade panel; the root's name is the one difference between
// "fade" and a stand-by. The panel component sits on the root and switches just the surface below
// it, so hiding the cover does not deactivate the node that holds the component.
engine::Node* Overlay::BuildPanel(const std::string& kind, engine::Node* parent) {
    engine::Node* root = CreateCanvas(kind == "fade" || kind == "swap" ? "Overlay Panel" : "[TEMP OVERLAY]", 999, parent);
    engine::Node* surface = CreateUINode("Surface", root);
    RectTransform::Of(surface)->Stretch();
    Image* spinner = nullptr;
    if (kind == "swap") {
        auto* panel = root->AddComponent<SwapOverlayPanel>();
        engine::Node* strip = CreatePanel("Strip", surface, panel->top);
        auto* img = strip->GetComponent<Image>();
        img->hasGradient = true;
        img->gradientBottom = panel->bottom;
        panel->strip = RectTransform::Of(strip);
        // The negative side insets let the strip stick out 40 units to the left and right.
        panel->strip->Stretch(-40, 0, -40, 0);
        panel->strip->sizeDelta.y = 0;
        panel->surface = surface;
        spinner = CreateEmoji("Loading", surface, "🫖");
        panel->loadingIndicator = spinner->node();
    } else {
        auto* panel = root->AddComponent<FadeOverlayPanel>();
        auto* img = AddPanel(surface, Theme::Cream);
        panel->image = img;
        panel->surface = surface;
        spinner = CreateEmoji("Loading", surface, "🫖");
        panel->loadingIndicator = spinner->node();
    }
    RectTransform::Of(spinner->node())->Anchor({0.5f, 0.5f}, {0, 0}, {180, 180});
    return root;
}

void Overlay::Show(float duration, std::function<void()> onCompleted, bool showLoadingAnimation) {
    if (!instance || !instance->panel) {
        engine::PlatformLog::Error(
            "[Overlay]: Overlay is not initialized. Add the OverlayPreInitializer to the start-up object.");
        return;
    }
    auto* p = instance->panel;
    // A cover that is up, or still on its way out, counts as active: the call does nothing and its
    // callback is not run.
    if (p->IsActive()) return;
    p->SetState(true);
    p->Show(duration, std::move(onCompleted));
    if (showLoadingAnimation) p->SetLoadingState(true);
}

void Overlay::Hide(float duration, std::function<void()> onCompleted) {
    if (!instance || !instance->panel) {
        engine::PlatformLog::Error(
            "[Overlay]: Overlay is not initialized. Add the OverlayPreInitializer to the start-up object.");
        return;
    }
    auto* p = instance->panel;
    if (!p->IsActive()) return;
    p->Hide(duration, [p, onCompleted = std::move(onCompleted)] {
        // The panel is switched off before the callback runs, so a callback that calls Show again
        // finds it inactive and is not turned away, and the loading indicator it asks for stays
        // on.
        p->SetState(false);
        p->SetLoadingState(false);
        if (onCompleted) onCompleted();
    });
}

void Overlay::OnDestroy() {
    // A holder destroyed late must not clear the pointer to a newer one.
    if (instance == this) instance = nullptr;
}

void OverlayPreInitializer::PreInit() {
    overlayNode_ = engine::Node::Create("[Overlay]", node());
    auto* overlay = overlayNode_->AddComponent<Overlay>();
    Overlay::instance = overlay;
    IOverlayPanel* panel = nullptr;
    for (auto& child : node()->children()) {
        // The holder created above is itself a child of this node, so it is passed over in the
        // search.
        if (child.get() == overlayNode_ || child->IsDestroyed()) continue;
        if ((panel = child->GetComponentInChildren<IOverlayPanel>(true))) break;
    }
    if (!panel) {
        engine::Node* standBy = Overlay::BuildPanel("stand-by", overlayNode_);
        panel = standBy->GetComponent<IOverlayPanel>();
    }
    overlay->panel = panel;
    // Init comes before any Show, since it finds the fade panel's image and parks the swap strip
    // above the screen.
    panel->Init();
    panel->SetState(false);
    panel->SetLoadingState(false);
}

void OverlayPreInitializer::OnDestroy() {
    // The panel lives under this object and goes with it. With the pointers cleared, a later Show
    // or Hide logs an error instead of reaching for it.
    if (Overlay::instance) {
        if (Overlay::instance->panel) Overlay::instance->panel->Clear();
        Overlay::instance->panel = nullptr;
        Overlay::instance = nullptr;
    }
}

}  // namespace game
