#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/types.h"
#include "game/tasks/spawner_reward_queue.h"
#include "game/tasks/ui/task_card_view.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class MergeFieldObject;
struct GridPosition;

// The spawner a reward gave, waiting in the strip for the player to place it on the board.
class UISpawnerRewardCard : public UITaskCard {
public:
    static constexpr float Width = 250;
    static constexpr const char* FALLBACK_SPRITE = "🎁";
    static constexpr float FLIGHT_DURATION = 0.5f;

    // The card node is "Spawner Card"; its button is "Claim Button".
    static UISpawnerRewardCard* Create(engine::Node* parent);

    engine::ui::Image* icon = nullptr;
    engine::ui::Text* label = nullptr;
    engine::ui::Button* claimButton = nullptr;
    engine::ui::Button* ClaimButton() const { return claimButton; }
    float flightDuration = FLIGHT_DURATION;

    // Shows the entry (its grade at least 1); a card set up before bounces its icon for the next one.
    void Setup(const SpawnerQueueEntry& entry, std::function<void()> onClaimed = nullptr);
    // Places the top spawner on the first free cell and flies it there, or tells the player the
    // board is full and keeps the entry.
    void OnClaimClicked();

    const std::string& TypeId() const { return typeId_; }
    int32_t Grade() const { return grade_; }
    int32_t SetupCount() const { return setups_; }

    std::string Kind() const override { return "spawner"; }
    std::string Id() const override { return typeId_; }
    bool Ready() const override;
    float PreferredWidth() const override { return Width; }

private:
    void FlyToTarget(MergeFieldObject* spawned, const GridPosition& cell, engine::Vec2 fromCanvas);

    std::string typeId_;
    int32_t grade_ = 1;
    int32_t setups_ = 0;
    std::function<void()> onClaimed_;
};

}  // namespace game
