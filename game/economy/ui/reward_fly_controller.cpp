/*
 * Sends a payment's icons from a source rectangle to a header counter while crediting the balance
 * at once. FlyCurrency and FlyEnergy choose the cloud kind and the counter, and both end in Fly,
 * which either spawns the cloud or, when a flight is impossible, runs the callbacks straight away.
 */
#include "game/economy/ui/reward_fly_controller.h"

#include <memory>

#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/economy/ui/ui_header.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/ui_controller.h"

namespace game {

using engine::ui::RectTransform;

namespace {

// The pointer to member lets callers name a counter before knowing whether a header exists;
// without the page the result is null and Fly skips the flight.
CounterWidget* HeaderCounter(CounterWidget* UIHeader::*counter) {
    if (!UIController::HasPage<UIHeader>()) return nullptr;
    auto* header = UIController::GetPage<UIHeader>();
    return header ? header->*counter : nullptr;
}

}  // namespace

void RewardFlyController::FlyCurrency(CurrencyType currencyType, RectTransform* source, int amount,
                                      std::function<void()> onDone, const std::function<void()>& credit) {
    Fly(CurrencyTypeName(currencyType), source,
        HeaderCounter(currencyType == CurrencyType::Gems ? &UIHeader::gems : &UIHeader::coins), amount,
        std::move(onDone), credit);
}

void RewardFlyController::FlyEnergy(RectTransform* source, int amount, std::function<void()> onDone,
                                    const std::function<void()>& credit) {
    Fly("Energy", source, HeaderCounter(&UIHeader::energy), amount, std::move(onDone), credit);
}

void RewardFlyController::Fly(std::string_view key, RectTransform* source, CounterWidget* counter, int amount,
                              std::function<void()> onDone, const std::function<void()>& credit) {
    CurrencyCloud* cloud = CurrencyCloud::instance;
    RectTransform* target = nullptr;
    if (counter && !counter->IsDestroyed()) {
        // Icons aim at the counter's label, or at the whole widget when it has none.
        engine::Node* at = counter->label() ? counter->label()->node() : counter->node();
        target = RectTransform::Of(at);
    }
    // A cloud of a kind nobody registered would never land, and whatever waits for it with it.
    if (!cloud || cloud->IsDestroyed() || !source || !target || !cloud->IsRegistered(key)) {
        // Both callbacks are optional and keep the same order as in a flight: credit first, then
        // onDone.
        if (credit) credit();
        if (onDone) onDone();
        return;
    }
    // Taken before the credit, so the counter keeps the number from before it.
    std::shared_ptr<void> hold = counter->HoldValue();
    if (credit) credit();
    // The callback shares ownership of the hold, so the counter stays frozen after this function
    // returns. With 100 shown and a credit of 50, it still reads 100 until the callback drops this
    // hold, just before onDone.
    cloud->SpawnCurrency(key, source, target, amount, "", [hold, onDone = std::move(onDone)]() mutable {
        hold.reset();
        if (onDone) onDone();
    });
}

}  // namespace game
