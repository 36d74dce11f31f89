#pragma once
#include "engine/core/event.h"
#include "engine/core/node.h"

namespace engine::ui {
class Button;
}

namespace game {

class CounterWidget;

// Opens the store. The first-start tutorial locks every store button while it runs, so a new
// player is not pulled away from the steps it shows.
class OpenStoreButton : public engine::Component {
public:
    static void SetLocked(bool locked) { locked_ = locked; }
    static bool IsLocked() { return locked_; }

    // Makes an existing button open the store.
    static OpenStoreButton* Attach(engine::ui::Button* button);
    // A round "+" on the right end of the gems counter ("Store Button"), the counter's value
    // moved over to make room.
    static OpenStoreButton* AttachToGems(CounterWidget* gems);

    engine::ui::Button* button = nullptr;

    void OnClick();
    void OnDestroy() override;

private:
    static inline bool locked_ = false;
    engine::Subscription click_;
};

}  // namespace game
