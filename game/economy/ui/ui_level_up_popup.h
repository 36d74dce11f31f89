#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/economy/reward.h"
#include "game/ui/ui_page.h"
#include "game/ui/ui_queue_controller.h"

namespace engine::ui {
class CanvasGroup;
class GridLayoutGroup;
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

struct RewardBundle;
class UIRewardPreviewItem;

// "Level up!" with the rewards of the level. Every level gained is queued here and shown in
// one popup-queue turn, one after another; the turn ends when the last one is closed. The coins
// and energy of a level are owed by the experience rules until this popup closes: closing pays
// them through ExperienceController::PayLevelReward in that frame and only then flies them to
// the header. A popup that goes away before that leaves them owed, for the next start to pay.
// It must exist for the whole game scene, from before the first level can be gained.
class UILevelUpPopup : public UIPage {
public:
    static constexpr const char* TITLE_TEXT = "Level Up!";
    static constexpr const char* HINT_TEXT = "Tap to close";
    static constexpr int kSmallGridFrom = 7;
    static constexpr engine::Vec2 kLargeCell{300, 300};
    static constexpr engine::Vec2 kSmallCell{200, 200};
    static constexpr float kLargeItemScale = 1;
    static constexpr float kSmallItemScale = 0.8f;
    static constexpr int kCloudElements = 6;
    static constexpr float kCloseDelay = 0.3f;

    struct RewardEntry {
        std::shared_ptr<Reward> reward;
        UIRewardPreviewItem* item = nullptr;
    };

    static UILevelUpPopup* Create(engine::Node* parent);
    // The popup of the scene, or null.
    static UILevelUpPopup* Instance() { return instance_; }

    engine::ui::Image* backgroundImage = nullptr;
    engine::ui::RectTransform* panelRectTransform = nullptr;
    engine::ui::RectTransform* headerImage = nullptr;
    engine::ui::RectTransform* levelBackImage = nullptr;
    engine::ui::RectTransform* levelBadge = nullptr;
    engine::ui::Text* levelText = nullptr;
    engine::ui::Text* hintText = nullptr;
    engine::ui::GridLayoutGroup* grid = nullptr;
    std::string defaultRewardSprite = "🎁";
    float fadeIntensity = 0.7f;

    bool IsPopup() const override { return true; }
    void Init() override;
    void OnShow() override;
    void OnHide() override;
    void OnUnload() override;
    void OnDestroy() override;

    // Level-ups waiting behind the one shown, oldest first.
    std::vector<int32_t> PendingLevels() const { return {pending_.begin(), pending_.end()}; }
    // The level on screen (0 when none is).
    int32_t ShownLevel() const { return shownLevel_; }
    const std::vector<RewardEntry>& Entries() const { return entries_; }
    float ItemScale() const { return itemScale_; }
    // From asking the popup queue for a turn until that turn ends.
    bool HasTurn() const { return hasTurn_; }
    bool HoldsTurn() const { return static_cast<bool>(releaseQueueTurn_); }

    // The tap on the background: closes the popup shown.
    void Close();

private:
    void OnLevelUp(int32_t level);
    void BeginTurn(UIQueueController::Done done);
    void ShowNextInQueue();
    void EndTurn();
    void BuildGrid(const RewardBundle* bundle);
    void ClearGrid();
    void FinishClosing();
    void SpawnRewardClouds();
    void PlayOpening();

    static inline UILevelUpPopup* instance_ = nullptr;
    engine::Node* panel_ = nullptr;
    engine::Node* gridNode_ = nullptr;
    engine::ui::CanvasGroup* panelGroup_ = nullptr;
    engine::Subscription levelUpListener_;
    std::deque<int32_t> pending_;
    UIQueueController::Done releaseQueueTurn_;
    bool hasTurn_ = false;
    bool closing_ = false;
    bool initialized_ = false;
    int32_t shownLevel_ = 0;
    std::vector<RewardEntry> entries_;
    float itemScale_ = kLargeItemScale;
    float badgeRestY_ = 0;
    float panelTopHeight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend void ResetLevelUpPopupForTests();
};

// The automation snapshot's "levelUp" section: {shown, level, pending, rewards: [{type, icon,
// text}]}; null without the popup.
void RegisterLevelUpAutomation();
void ResetLevelUpPopupForTests();

}  // namespace game
