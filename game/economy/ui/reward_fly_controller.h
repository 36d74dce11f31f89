#pragma once
#include <functional>
#include <string_view>

#include "game/economy/currency_amount.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

class CounterWidget;

// Flies the icons of a payment into the header's counters. Credit first, animate after: `credit`
// runs at once, in the frame of the call, so the balance changes and is saved whatever happens
// to the flight; the counter keeps the number it showed before until the first icon lands, and
// `onDone` runs then, once. With no source, no header counter, no cloud service, or a cloud kind
// that is not registered, there is nothing to fly: the credit is paid and `onDone` runs at once.
class RewardFlyController {
public:
    static constexpr int kDefaultElements = 6;

    // Into the gems counter for gems, the coins counter otherwise, as the cloud kind named after
    // the currency ("Coins", "Gems").
    static void FlyCurrency(CurrencyType currencyType, engine::ui::RectTransform* source, int amount = kDefaultElements,
                            std::function<void()> onDone = nullptr, const std::function<void()>& credit = nullptr);
    // Into the energy counter, as the cloud kind "Energy".
    static void FlyEnergy(engine::ui::RectTransform* source, int amount = kDefaultElements,
                          std::function<void()> onDone = nullptr, const std::function<void()>& credit = nullptr);
    // The spawner reward's flight to the town's back button joins here with the spawner reward
    // kind, as FlySpawner(spawnerTypeId, spawnerGrade, onDone).

private:
    static void Fly(std::string_view key, engine::ui::RectTransform* source, CounterWidget* counter, int amount,
                    std::function<void()> onDone, const std::function<void()>& credit);
};

}  // namespace game
