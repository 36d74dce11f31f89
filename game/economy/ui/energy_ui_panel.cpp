/*
 * Drives the energy pill: its number, its add button and a countdown tag. Attach builds the
 * widgets and draws them once; Init then registers the flying icon and starts live updates. From
 * there energy changes redraw the whole panel, while a one-second routine refreshes the countdown.
 * Deactivate ends both, and OnDestroy calls it because the listeners hold a raw pointer to the
 * panel.
 */
#include "game/economy/ui/energy_ui_panel.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/economy/energy_controller.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/economy/ui/ui_recover_energy.h"

namespace game {

using namespace engine::ui;

EnergyUIPanel* EnergyUIPanel::Attach(CounterWidget* counter) {
    if (!counter) return nullptr;
    auto* panel = counter->node()->AddComponent<EnergyUIPanel>();
    panel->counter = counter;
    panel->addButton = counter->addButton();

    // A small dark tag hanging under the pill.
    engine::Node* tag = CreatePanel("Timer", counter->node(), engine::Color::FromRgb(0x4A3B2C, 0.88f), 20);
    // The tag is only for show, so it must not catch taps.
    tag->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(tag)->Anchor({0.5f, 1}, {0, 38}, {150, 44});
    panel->timerText = CreateText("Value", tag, "", 30, engine::Color{1, 1, 1, 1}, true);
    RectTransform::Of(panel->timerText->node())->Stretch(6, 2, 6, 2);

    if (panel->addButton)
        panel->clickListener_ = panel->addButton->onClick.Subscribe([panel] { panel->OnAddClicked(); });
    panel->Redraw();
    return panel;
}

std::string EnergyUIPanel::FormatTime(double seconds) {
    // Infinity, NaN and negative times read as 00:00; converting a non-finite value to an integer
    // would be undefined.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // A countdown shows the second it is in, so it reads 00:01 rather than 00:00 just before the
    // point arrives; the small allowance keeps float noise from adding a second.
    const auto total = static_cast<int64_t>(std::ceil(seconds - 1e-3));
    const int64_t hours = total / 3600 % 24;
    const int64_t minutes = total / 60 % 60;
    const int64_t secs = total % 60;
    if (hours > 0) return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
    return fmt::format("{:02}:{:02}", minutes, secs);
}

void EnergyUIPanel::Init(UIPage*) { Init(); }

void EnergyUIPanel::Init() {
    // Registered once per cloud: a later panel finds the key taken and keeps the first icon.
    if (auto* cloud = CurrencyCloud::instance; cloud && !cloud->IsRegistered(CLOUD_KEY)) {
        CurrencyCloudSettings kind;
        kind.name = CLOUD_KEY;
        const Image* icon = counter && counter->icon() ? counter->icon()->GetComponent<Image>() : nullptr;
        kind.emoji = icon && !icon->emoji.empty() ? icon->emoji : EnergyController::Icon();
        kind.size = {CLOUD_ICON_SIZE, CLOUD_ICON_SIZE};
        kind.appearSound = "item_flying";
        kind.collectSound = "energy_collect";
        cloud->RegisterCase(kind);
    }
    Redraw();
    Activate();
}

void EnergyUIPanel::OnPageStateChanged(bool state) {
    if (state) Redraw();
}

void EnergyUIPanel::Activate() {
    // Makes a repeated Init harmless; without it a second listener and a second timer would start,
    // and Deactivate could stop just the latest pair.
    if (active_) return;
    active_ = true;
    energyListener_ = EnergyController::OnEnergyChanged.Subscribe([this](int32_t, int32_t) { Redraw(); });
    timerRoutine_ = StartRoutine(TimerLoop());
}

void EnergyUIPanel::Deactivate() {
    if (!active_) return;
    active_ = false;
    EnergyController::OnEnergyChanged.Unsubscribe(energyListener_);
    energyListener_ = {};
    timerRoutine_.Stop();
}

void EnergyUIPanel::OnDestroy() {
    Deactivate();
    if (addButton) addButton->onClick.Unsubscribe(clickListener_);
}

// Has no end of its own and runs until Deactivate stops it. The countdown moves without an energy
// change, so no event would refresh it.
engine::Routine EnergyUIPanel::TimerLoop() {
    while (true) {
        co_await engine::WaitRealSeconds(1.0);
        RedrawTimer();
    }
}

void EnergyUIPanel::Redraw() {
    const bool belowCap = EnergyController::Current() < EnergyController::Max();
    if (counter) counter->SetValue(std::to_string(EnergyController::Current()));
    if (addButton) addButton->node()->SetActive(belowCap);
    RedrawTimer();
}

void EnergyUIPanel::RedrawTimer() {
    if (!timerText) return;
    // The text's parent is the dark tag; hiding the text alone would leave an empty box under the
    // pill.
    engine::Node* tag = timerText->node()->parent() ? timerText->node()->parent() : timerText->node();
    const bool belowCap = EnergyController::Current() < EnergyController::Max();
    tag->SetActive(belowCap);
    if (belowCap) timerText->text = FormatTime(EnergyController::GetSecondsUntilNext());
}

void EnergyUIPanel::OnAddClicked() {
    if (addButtonLocked_) return;
    engine::Audio::Instance().Play("button_sound");
    UIRecoverEnergy::Show();
}

}  // namespace game
