/*
 * Builds common UI nodes in code: each builder creates a node, adds and sets its components, and
 * returns the part a caller is likely to adjust further. The default colours come from one palette
 * shared by the whole process and are copied into the widget when it is built, so a new palette
 * affects only widgets made afterwards.
 */
#include "engine/ui/widgets.h"

namespace engine::ui {

namespace {
WidgetColors& CurrentColors() {
    static WidgetColors colors;
    return colors;
}
}  // namespace

const WidgetColors& WidgetColors::Current() { return CurrentColors(); }

void WidgetColors::Set(const WidgetColors& colors) { CurrentColors() = colors; }

Node* CreateCanvas(std::string name, int sortingOrder, Node* parent) {
    Node* n = CreateUINode(std::move(name), parent);
    auto* canvas = n->AddComponent<Canvas>();
    canvas->sortingOrder = sortingOrder;
    bool nested = false;
    // Any canvas above makes this one nested. It then needs overrideSorting for its sortingOrder
    // to count, and gets no scaler, since UISystem takes the scale from the topmost canvas.
    for (Node* p = parent; p; p = p->parent()) nested = nested || p->GetComponent<Canvas>() != nullptr;
    if (nested) canvas->overrideSorting = true;
    else n->AddComponent<CanvasScaler>();
    RectTransform::Of(n)->Stretch();
    return n;
}

Image* AddPanel(Node* node, Color color, float cornerRadius, float shadowBlur) {
    auto* img = node->AddComponent<Image>();
    img->color = color;
    img->cornerRadius = cornerRadius;
    img->shadowBlur = shadowBlur;
    return img;
}

Node* CreatePanel(std::string name, Node* parent, Color color, float cornerRadius, float shadowBlur) {
    Node* n = CreateUINode(std::move(name), parent);
    AddPanel(n, color, cornerRadius, shadowBlur);
    return n;
}

Text* CreateText(std::string name, Node* parent, std::string text, float fontSize, Color color, bool bold) {
    Node* n = CreateUINode(std::move(name), parent);
    auto* t = n->AddComponent<Text>();
    t->text = std::move(text);
    t->fontSize = fontSize;
    t->color = color;
    t->bold = bold;
    return t;
}

Image* CreateEmoji(std::string name, Node* parent, std::string emoji) {
    Node* n = CreateUINode(std::move(name), parent);
    auto* img = n->AddComponent<Image>();
    img->shape = Image::Shape::None;
    img->emoji = std::move(emoji);
    // Raycasts skip the emoji, so a tap on it reaches whatever lies behind.
    img->raycastTarget = false;
    return img;
}

Button* CreateButton(std::string name, Node* parent, std::string label, Color color, float fontSize,
                     Color labelColor) {
    Node* n = CreateUINode(std::move(name), parent);
    auto* bg = AddPanel(n, color, 36, 10);
    bg->shadowOffset = {0, 8};
    bg->shadowColor = {0, 0, 0, 0.22f};
    // As a child, the label is drawn over the background. Text switches raycastTarget off in its
    // constructor, so a tap on the words lands on the button's own panel.
    auto* t = CreateText("Label", n, std::move(label), fontSize, labelColor, true);
    RectTransform::Of(t->node())->Stretch(16, 8, 16, 12);
    auto* b = n->AddComponent<Button>();
    b->targetGraphic = bg;
    return b;
}

}  // namespace engine::ui
