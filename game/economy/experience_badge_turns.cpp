/*
 * Keeps a displayed level and bar that trail the player's real ones and closes the gap through
 * popup-queue turns. A progress change queues a turn, Begin hands its span to the play callback,
 * and the callback's finish stores what was shown and looks again for a gap.
 */
#include "game/economy/experience_badge_turns.h"

#include "game/economy/experience_controller.h"

namespace game {

ExperienceBadgeTurns::ExperienceBadgeTurns(Play play) : play_(std::move(play)) {
    displayedLevel_ = ExperienceController::CurrentLevel();
    displayedProgress_ = ExperienceController::CurrentLevelProgress();
    subscription_ = ExperienceController::OnProgressChanged.Subscribe([this] { OnProgressChanged(); });
}

ExperienceBadgeTurns::~ExperienceBadgeTurns() {
    ExperienceController::OnProgressChanged.Unsubscribe(subscription_);
    *alive_ = false;
    // The flag is lowered first because alive_ still exists while this body runs, so a turn
    // started by done() would not see it as expired.
    if (held_) {
        auto done = std::move(held_);
        held_ = nullptr;
        done();
    }
}

bool ExperienceBadgeTurns::BehindTheLevel() const {
    return ExperienceController::CurrentLevel() != displayedLevel_ ||
           ExperienceController::CurrentLevelProgress() != displayedProgress_;
}

void ExperienceBadgeTurns::OnProgressChanged() {
    if (hasTurn_ || !BehindTheLevel()) return;
    if (!UIQueueController::instance) {
        // Nothing to queue behind: the badge simply shows where the player is.
        displayedLevel_ = ExperienceController::CurrentLevel();
        displayedProgress_ = ExperienceController::CurrentLevelProgress();
        return;
    }
    hasTurn_ = true;
    std::weak_ptr<bool> alive = alive_;
    UIQueueController::Enqueue(UIQueuePriority::ExpFly, [this, alive](UIQueueController::Done done) {
        if (alive.expired() || !*alive.lock()) {
            done();
            return;
        }
        Begin(std::move(done));
    });
}

void ExperienceBadgeTurns::Begin(UIQueueController::Done done) {
    const Turn turn{displayedLevel_, ExperienceController::CurrentLevel(), ExperienceController::CurrentLevelProgress()};
    held_ = std::move(done);
    std::weak_ptr<bool> alive = alive_;
    // Shown level 3 and real level 5 give a turn from 3 to 5; a grant to 6 meanwhile is ignored
    // while hasTurn_ is set, and the check at the end finds 6 against 5 and queues another. A
    // repeated finish does nothing.
    auto finish = [this, alive, turn, finished = std::make_shared<bool>(false)] {
        if (*finished || alive.expired() || !*alive.lock()) return;
        *finished = true;
        displayedLevel_ = turn.toLevel;
        displayedProgress_ = turn.progress;
        hasTurn_ = false;
        auto queueDone = std::move(held_);
        held_ = nullptr;
        if (queueDone) queueDone();
        OnProgressChanged();
    };
    if (play_)
        play_(turn, finish);
    else
        finish();
}

}  // namespace game
