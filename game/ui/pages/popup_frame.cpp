/*
 * Builds the node tree that a popup starts from and returns pointers into it: a full-size
 * background, a centred panel over it, and a title and close button inside the panel. No event is
 * subscribed here, so the page that asks for the frame connects the taps itself.
 */
#include "game/ui/pages/popup_frame.h"

#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

PopupFrame PopupFrame::Build(engine::Node* parent, const std::string& name, const std::string& titleText,
                             engine::Vec2 panelSize, engine::Color dim) {
    PopupFrame f;
    f.root = CreateUINode(name, parent);
    RectTransform::Of(f.root)->Stretch();

    engine::Node* background = CreatePanel("Background", f.root, dim);
    RectTransform::Of(background)->Stretch();
    f.background = background->GetComponent<Image>();
    // The page finds this receiver again through the background's node, as UISettings::Init does.
    background->AddComponent<TapReceiver>();

    engine::Node* panel = CreatePanel("Panel", f.root, Theme::Cream, 56, 30);
    RectTransform::Of(panel)->Anchor({0.5f, 0.5f}, {0, 0}, panelSize);
    panel->AddComponent<TapReceiver>();  // taps on the panel do not reach the background
    f.panel = RectTransform::Of(panel);

    f.title = CreateText("Title", panel, titleText, 68, Theme::Ink, true);
    RectTransform::Of(f.title->node())->Anchor({0.5f, 0}, {0, 80}, {700, 100});
    f.closeButton = CreateButton("Close Button", panel, "", Theme::Danger, 40);
    RectTransform::Of(f.closeButton->node())->Anchor({1, 0}, {-30, 30}, {100, 100});
    auto* x = CreateEmoji("Icon", f.closeButton->node(), "✖️");
    RectTransform::Of(x->node())->Stretch(24, 24, 24, 24);
    // Half of the button's side of 100, which makes the square a circle.
    if (auto* img = f.closeButton->node()->GetComponent<Image>()) img->cornerRadius = 50;
    return f;
}

}  // namespace game
