/*
 * Makes a gradient button with a hidden grey panel under its label and shows that panel while the
 * button cannot be pressed. Both functions find the panel by the same child name.
 */
#include "game/town/ui/town_button.h"

#include "engine/ui/widgets.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

namespace {
constexpr const char* kShade = "Disabled Look";
constexpr float kCorner = 34;
}  // namespace

Button* CreateTownButton(const std::string& name, engine::Node* parent, const std::string& label, float fontSize) {
    Button* b = CreateButton(name, parent, label, Theme::Go, fontSize);
    // White leaves the colours unchanged, so the disabled look comes from the grey panel alone.
    b->disabledTint = engine::Color{1, 1, 1, 1};
    if (auto* img = b->node()->GetComponent<Image>()) {
        img->cornerRadius = kCorner;
        img->hasGradient = true;
        img->gradientBottom = Theme::GoDark;
        img->shadowBlur = 6;
    }
    engine::Node* shade = CreatePanel(kShade, b->node(), engine::Color::FromRgb(0xB9B0A6), kCorner);
    RectTransform::Of(shade)->Stretch();
    shade->GetComponent<Image>()->raycastTarget = false;
    shade->SetAsFirstSibling();  // under the label
    // Hidden to match a new button that can be pressed.
    shade->SetActive(false);
    return b;
}

// A null button is ignored; one without the grey panel still changes its state.
void SetTownButtonInteractable(Button* button, bool interactable) {
    if (!button) return;
    button->interactable = interactable;
    if (engine::Node* shade = button->node()->Find(kShade)) shade->SetActive(!interactable);
}

}  // namespace game
