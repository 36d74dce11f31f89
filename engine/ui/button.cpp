/*
 * Turns pointer events into a pressed flag, a tint and shrink, and onClick. Handlers redraw at
 * once, while LateUpdate catches changes that arrive without an event, such as a group above
 * turning non-interactable.
 */
#include "engine/ui/button.h"

#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

void Button::Awake() {
    if (!targetGraphic) targetGraphic = node()->GetComponent<Graphic>();
    if (targetGraphic) baseColor_ = targetGraphic->color;
    if (auto* rt = RectTransform::Of(node())) baseScale_ = rt->localScale;
}

void Button::OnDisable() {
    pressed_ = false;
    ApplyVisual();
}

bool Button::IsInteractable() const { return interactable && GroupStateOf(node()).interactable; }

void Button::OnPointerDown(PointerEventData&) {
    if (!IsInteractable()) return;
    pressed_ = true;
    ApplyVisual();
}

void Button::OnPointerUp(PointerEventData&) {
    pressed_ = false;
    ApplyVisual();
}

void Button::OnPointerClick(PointerEventData&) {
    if (!IsInteractable()) return;
    onClick.Invoke();
}

void Button::LateUpdate() {
    bool disabled = !IsInteractable();
    if (disabled != appliedDisabled_ || pressed_ != appliedPressed_) ApplyVisual();
}

void Button::ApplyVisual() {
    bool disabled = !IsInteractable();
    if (auto* rt = RectTransform::Of(node())) {
        // The scale is captured only on the change to pressed, so repeated calls don't shrink it
        // again. While the button stays unpressed the scale is left alone, and other code may
        // animate it.
        if (pressed_ && !appliedPressed_) baseScale_ = rt->localScale;
        rt->localScale = pressed_ ? baseScale_ * pressedScale : (appliedPressed_ ? baseScale_ : rt->localScale);
    }
    if (targetGraphic && !targetGraphic->IsDestroyed()) {
        // Read back only while no tint is applied; otherwise the tinted colour would become the
        // base and darken further with each call.
        if (!appliedDisabled_ && !appliedPressed_) baseColor_ = targetGraphic->color;
        Color c = baseColor_;
        if (disabled) c = {c.r * disabledTint.r, c.g * disabledTint.g, c.b * disabledTint.b, c.a};
        else if (pressed_) c = {c.r * 0.88f, c.g * 0.88f, c.b * 0.88f, c.a};
        targetGraphic->color = c;
    }
    appliedPressed_ = pressed_;
    appliedDisabled_ = disabled;
}

}  // namespace engine::ui
