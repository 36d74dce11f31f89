#pragma once
#include "engine/core/event.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class CanvasGroup;
class RectTransform;
}  // namespace engine::ui

namespace game {

class CounterWidget;
class ExperienceBadge;

// The top bar: level badge, energy, coins and gems counters, and the settings button.
class UIHeader : public UIPage {
public:
    static UIHeader* Create(engine::Node* parent);

    void Init() override;
    void OnShow() override;
    void OnHide() override;
    void OnDestroy() override;

    ExperienceBadge* experienceBadge = nullptr;
    CounterWidget* energy = nullptr;
    CounterWidget* coins = nullptr;
    CounterWidget* gems = nullptr;
    engine::ui::Button* settingsButton = nullptr;
    // The middle of the screen, where clouds that belong to no button start from.
    engine::ui::RectTransform* screenCenter = nullptr;

private:
    engine::ui::CanvasGroup* group_ = nullptr;
    engine::Subscription currencyListener_;
};

}  // namespace game
