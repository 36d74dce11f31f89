#pragma once
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class Text;
}  // namespace engine::ui

namespace game {

class CounterWidget;

// The header's energy counter: the balance, the time to the next point while below the cap, and
// the "+" that opens the recovery popup. It follows its page as a page element, so the header's
// preparation initialises it.
class EnergyUIPanel : public engine::Component, public IUIPageElement {
public:
    static constexpr const char* CLOUD_KEY = "Energy";
    static constexpr float CLOUD_ICON_SIZE = 80;

    // Puts the panel on a counter widget and adds the timer under its pill.
    static EnergyUIPanel* Attach(CounterWidget* counter);

    // Tutorials keep the player from opening the popup while they run.
    static void SetAddButtonLocked(bool locked) { addButtonLocked_ = locked; }
    static bool IsAddButtonLocked() { return addButtonLocked_; }

    // "mm:ss", with "h:" in front when the duration has hours; whole days are not shown.
    static std::string FormatTime(double seconds);

    CounterWidget* counter = nullptr;
    engine::ui::Text* timerText = nullptr;
    engine::ui::Button* addButton = nullptr;

    // Registers the fly-cloud kind (once), redraws and starts following the balance.
    void Init();
    void Redraw();
    void RedrawTimer();
    bool IsActive() const { return active_; }

    void Init(UIPage* page) override;
    void OnPageStateChanged(bool state) override;
    void OnDestroy() override;

private:
    void OnAddClicked();
    void Activate();
    void Deactivate();
    engine::Routine TimerLoop();

    static inline bool addButtonLocked_ = false;
    bool active_ = false;
    engine::Subscription energyListener_;
    engine::Subscription clickListener_;
    engine::RoutineHandle timerRoutine_;
};

}  // namespace game
