#pragma once
#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/ui/pointer.h"

namespace engine::ui {

// Takes taps on its node (and so blocks what lies under it) and reports them.
class TapReceiver : public Component, public IPointerClickHandler {
public:
    Event<> onTap;
    void OnPointerClick(PointerEventData&) override { onTap.Invoke(); }
};

}  // namespace engine::ui
