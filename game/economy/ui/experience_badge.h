#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/core/ref.h"
#include "game/economy/experience_badge_turns.h"

namespace engine::ui {
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// The header's level: a star with the level number and a bar filled to the level's progress.
// It only shows the level. Every change waits for its turn in the popup queue, flies the
// experience cloud into the star and plays one lap of the bar per level gained; the turn ends
// when the first icon has landed and the bar has settled.
class ExperienceBadge : public engine::Component {
public:
    static constexpr const char* kCloudKey = "Exp";
    static constexpr int kCloudElements = 6;
    static constexpr float kFillDuration = 0.3f;
    static constexpr engine::Vec2 kCloudElementSize{80, 80};

    static ExperienceBadge* Create(engine::Node* parent);

    engine::ui::Text* levelText = nullptr;
    engine::ui::Image* fillBar = nullptr;
    engine::Node* star = nullptr;
    // Where the experience cloud comes from; unset, from the badge itself.
    Ref<engine::ui::RectTransform> cloudSource;
    // The cloud's element when it should not be the plain experience icon.
    std::function<engine::Node*(engine::Node* parent)> customFlyingTemplate;

    // Registers the experience cloud and draws the level as it is now. The header calls it once
    // its scene is up, when the level has been read.
    void Init();

    int32_t DisplayedLevel() const { return displayedLevel_; }
    float DisplayedFill() const { return displayedFill_; }
    // From asking the popup queue for a turn until that turn ends.
    bool HasTurn() const { return turns_ && turns_->HasTurn(); }
    // A turn is being played.
    bool IsPlaying() const { return playing_ != nullptr; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    struct Playing;

    void Follow();
    void Forget();
    void EnsureCloudKind();
    void Draw(int32_t level, float fill);
    void Play(const ExperienceBadgeTurns::Turn& turn, UIQueueController::Done done);
    void NextLap(const std::shared_ptr<Playing>& playing);
    void TweenFill(const std::shared_ptr<Playing>& playing, float to, std::function<void()> then);
    void Settle(std::shared_ptr<Playing> playing);
    void Snap();

    std::unique_ptr<ExperienceBadgeTurns> turns_;
    engine::Subscription caughtUp_;
    std::shared_ptr<Playing> playing_;
    int32_t displayedLevel_ = 1;
    float displayedFill_ = 0;
};

}  // namespace game
