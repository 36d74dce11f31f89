#pragma once
#include "engine/core/event.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer.h"

namespace engine::ui {

// A tappable widget: tints and shrinks a little while pressed, raises onClick on release.
class Button : public Component, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
public:
    bool interactable = true;
    Event<> onClick;
    Graphic* targetGraphic = nullptr;  // defaults to the Image on this node
    float pressedScale = 0.94f;
    Color disabledTint{0.75f, 0.75f, 0.75f, 1};

    void Awake() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    bool IsInteractable() const override;
    bool IsPressed() const { return pressed_; }

private:
    void ApplyVisual();
    bool pressed_ = false;
    bool appliedPressed_ = false;
    bool appliedDisabled_ = false;
    Color baseColor_{1, 1, 1, 1};
    Vec2 baseScale_{1, 1};
};

}  // namespace engine::ui
