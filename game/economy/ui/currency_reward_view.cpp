/*
 * Fills the pictures and amounts of a currency reward and can launch a cloud of icons on purchase.
 * Populate makes the entries with their currency types alone; OnInitialized later reads the
 * amounts from the view's own reward, so widgets must be attached to the entries before it runs.
 */
#include "game/economy/ui/currency_reward_view.h"

#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_helper.h"
#include "game/economy/currency_reward.h"
#include "game/ui/currency_cloud.h"

namespace game {

std::string CurrencyRewardView::AmountText(const Entry& entry, int32_t amount) {
    std::string number = entry.formatTheNumber ? CurrencyHelper::Format(amount) : std::to_string(amount);
    if (entry.textFormating.empty()) return number;
    std::string out = entry.textFormating;
    // The search resumes after the inserted number, so "x{0}" with 5 gives "x5" and a repeated
    // "{0}" is filled too.
    for (size_t at = out.find("{0}"); at != std::string::npos; at = out.find("{0}", at + number.size()))
        out.replace(at, 3, number);
    return out;
}

void CurrencyRewardView::OnInitialized() {
    const auto* currencyReward = dynamic_cast<const CurrencyReward*>(reward.get());
    for (const auto& entry : currencies) {
        if (entry.picture && CurrencyController::IsInitialized())
            if (const Currency* c = CurrencyController::GetCurrency(entry.currencyType))
                entry.picture->emoji = c->Icon();
        // Without a currency reward the entry shows 0 instead of keeping old text.
        const int32_t amount = currencyReward ? currencyReward->GetAmount(entry.currencyType) : 0;
        if (entry.amountText) entry.amountText->text = AmountText(entry, amount);
    }
}

void CurrencyRewardView::OnPurchased() {
    if (!spawnCurrencyCloud) return;
    auto* cloud = CurrencyCloud::instance;
    const char* key = CurrencyTypeName(currencyCloudType);
    // Nothing waits for this cloud, so a kind the scene does not fly is simply not shown.
    if (!cloud || cloud->IsDestroyed() || !cloud->IsRegistered(key) || !cloudStartPoint || !cloudTargetPoint) return;
    cloud->SpawnCurrency(key, cloudStartPoint, cloudTargetPoint, cloudElementsAmount, "", nullptr);
}

void CurrencyRewardView::Populate(const std::shared_ptr<Reward>& r) {
    // Cleared before the kind is checked, so another kind of reward leaves no entries behind.
    currencies.clear();
    const auto* currencyReward = dynamic_cast<const CurrencyReward*>(r.get());
    if (!currencyReward) return;
    for (const auto& c : currencyReward->currencies) currencies.push_back(Entry{.currencyType = c.currencyType});
}

}  // namespace game
