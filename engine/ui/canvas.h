#pragma once
#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {

// The root of a UI tree, drawn over the screen. Canvases draw in ascending sortingOrder (ties:
// the order they were created); a nested canvas with overrideSorting draws on its own order.
class Canvas : public Component {
public:
    int sortingOrder = 0;
    bool overrideSorting = false;
    bool IsRootCanvas() const;
    uint64_t creationIndex() const { return creation_; }
    void Awake() override;

private:
    static inline uint64_t counter_ = 0;
    uint64_t creation_ = 0;
};

// Sizes the root canvas from the screen: canvas units = screen pixels / scaleFactor, where the
// factor blends width and height ratios to the reference resolution (portrait 1080 x 1920).
class CanvasScaler : public Component {
public:
    Vec2 referenceResolution{1080, 1920};
    float matchWidthOrHeight = 0.5f;  // 0 = match width, 1 = match height

    float ScaleFactorFor(Vec2 screenPixels) const;
};

// Fades and gates everything below it.
class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

// Effective alpha / interactable / raycast-blocking state from the groups above a node.
struct GroupState {
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};
GroupState GroupStateOf(const Node* node);

}  // namespace engine::ui
