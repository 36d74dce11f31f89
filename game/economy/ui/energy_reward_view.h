/*
 * Shows the amount of an energy reward, taken either from the view's own reward or from one passed
 * to Populate.
 */
#pragma once
#include "game/economy/ui/reward_view.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// "+20" beside the energy icon.
class EnergyRewardView : public RewardView {
public:
    engine::ui::Image* icon = nullptr;
    // May be null; nothing is written then.
    engine::ui::Text* amountText = nullptr;

    void OnInitialized() override;
    void Populate(const std::shared_ptr<Reward>& reward) override;

private:
    void ShowAmount(const Reward* shown);
};

}  // namespace game
