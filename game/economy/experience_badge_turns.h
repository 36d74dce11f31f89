#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/event.h"
#include "game/ui/ui_queue_controller.h"

namespace game {

// The header badge's catching up with the level, without its drawing. At most one popup-queue
// turn is outstanding: every change while one is asked for or running joins it. The turn reads
// the level and bar when it starts, not when it was asked for, and ends on that absolute level,
// so two grants before the turn never count their levels twice. A change that comes while the
// turn plays asks for one more turn when it ends.
class ExperienceBadgeTurns {
public:
    // What one turn shows: laps from `fromLevel` up to `toLevel` (none when equal), then the bar
    // at `progress`.
    struct Turn {
        int32_t fromLevel = 1;
        int32_t toLevel = 1;
        float progress = 0;
        int32_t Laps() const { return toLevel > fromLevel ? toLevel - fromLevel : 0; }
    };
    // Plays a turn and calls `done` when both the cloud and the bar have settled.
    using Play = std::function<void(const Turn& turn, UIQueueController::Done done)>;

    // Starts at the level and bar as they are now and follows every later change.
    explicit ExperienceBadgeTurns(Play play);
    ~ExperienceBadgeTurns();
    ExperienceBadgeTurns(const ExperienceBadgeTurns&) = delete;
    ExperienceBadgeTurns& operator=(const ExperienceBadgeTurns&) = delete;

    int32_t DisplayedLevel() const { return displayedLevel_; }
    float DisplayedProgress() const { return displayedProgress_; }
    // From asking for a turn until that turn ends.
    bool HasTurn() const { return hasTurn_; }

private:
    void OnProgressChanged();
    void Begin(UIQueueController::Done done);
    bool BehindTheLevel() const;

    Play play_;
    engine::Subscription subscription_;
    int32_t displayedLevel_ = 1;
    float displayedProgress_ = 0;
    bool hasTurn_ = false;
    // The turn being played; ended by the destructor when the badge goes first, so the popup
    // queue is never left waiting on it.
    UIQueueController::Done held_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
