#pragma once
#include <functional>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/ease.h"
#include "game/core/pre_initializable.h"

namespace engine::ui {
class Image;
class RectTransform;
}  // namespace engine::ui

namespace game {

// The full-screen cover shown while the view changes under it.
class IOverlayPanel {
public:
    virtual ~IOverlayPanel() = default;
    virtual bool IsActive() const = 0;
    virtual void Init() = 0;
    virtual void Clear() = 0;
    virtual void Show(float duration, std::function<void()> onCompleted) = 0;
    virtual void Hide(float duration, std::function<void()> onCompleted) = 0;
    virtual void SetState(bool shown) = 0;
    virtual void SetLoadingState(bool shown) = 0;
};

class BaseOverlayPanel : public engine::Component, public IOverlayPanel {
public:
    engine::Node* surface = nullptr;
    engine::Node* loadingIndicator = nullptr;
    bool IsActive() const override { return surface && surface->activeSelf(); }
    void SetState(bool shown) override {
        if (surface) surface->SetActive(shown);
    }
    void SetLoadingState(bool shown) override {
        if (loadingIndicator) loadingIndicator->SetActive(shown);
    }
    void Clear() override;
};

// Fades a full-screen colour in and out.
class FadeOverlayPanel : public BaseOverlayPanel {
public:
    engine::tween::Ease showEase = engine::tween::Ease::OutSine;
    engine::tween::Ease hideEase = engine::tween::Ease::InSine;
    engine::ui::Image* image = nullptr;
    void Init() override;
    void Show(float duration, std::function<void()> onCompleted) override;
    void Hide(float duration, std::function<void()> onCompleted) override;
};

// A tall strip painted with a gradient that slides down over the screen and on out of it.
class SwapOverlayPanel : public BaseOverlayPanel {
public:
    engine::Color top = engine::Color::FromRgb(0xF6C97A);
    engine::Color bottom = engine::Color::FromRgb(0xE08A5A);
    engine::ui::RectTransform* strip = nullptr;
    void Init() override;
    void Show(float duration, std::function<void()> onCompleted) override;
    void Hide(float duration, std::function<void()> onCompleted) override;
};

// The process-wide holder of one overlay panel.
class Overlay : public engine::Component {
public:
    static inline Overlay* instance = nullptr;
    IOverlayPanel* panel = nullptr;

    static void Show(float duration, std::function<void()> onCompleted, bool showLoadingAnimation = false);
    static void Hide(float duration, std::function<void()> onCompleted = nullptr);
    void OnDestroy() override;

    // Builds a panel node of the given kind under parent ("fade", "swap"; anything else: stand-by).
    static engine::Node* BuildPanel(const std::string& kind, engine::Node* parent);
};

// On the start-up object: creates the overlay (with the first panel found under the start-up
// object, or a stand-by fade panel named "[TEMP OVERLAY]").
class OverlayPreInitializer : public engine::Component, public IPreInitializable {
public:
    void PreInit() override;
    void OnDestroy() override;

private:
    engine::Node* overlayNode_ = nullptr;
};

}  // namespace game
