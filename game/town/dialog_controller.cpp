/*
 * Queues story dialogs and plays them one at a time on the registered page. Play appends a turn
 * and Pump starts the front one; the page's completion callback reaches OnPanelDone, which
 * finishes that turn and pumps again. The static entry points work through the single instance_,
 * and every turn ends in Finish, which runs the caller's callback. Callbacks can re-enter this
 * code, so state is updated before they run.
 */
#include "game/town/dialog_controller.h"

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "game/core/content_errors.h"
#include "game/town/ui/ui_dialog.h"

namespace game {

DialogController::DialogController(const DialogDatabase* dialogs) : dialogs_(dialogs) {
    // A second controller stays inert: the first keeps instance_, so this one's Unload returns at
    // once.
    if (instance_) {
        engine::LogManager::LogWarning("[DialogController]: Already initialized.");
        return;
    }
    instance_ = this;
}

DialogController::~DialogController() { Unload(); }

void DialogController::Unload() {
    if (instance_ != this) return;
    // Cleared before any callback runs, so a Play from inside one completes at once instead of
    // joining a queue being torn down.
    instance_ = nullptr;
    panel_ = nullptr;
    std::deque<Turn> left;
    if (showing_) left.push_back(std::move(current_));
    showing_ = false;
    for (auto& t : waiting_) left.push_back(std::move(t));
    waiting_.clear();
    for (auto& t : left) Finish(t);
}

void DialogController::RegisterPanel(UIDialog* page) {
    if (instance_) instance_->panel_ = page;
}

void DialogController::UnregisterPanel(UIDialog* page) {
    if (!instance_ || instance_->panel_ != page) return;
    // Cleared before the turn ends, so the pumping that follows completes the waiting dialogs
    // without a page.
    instance_->panel_ = nullptr;
    if (instance_->showing_) OnPanelDone(instance_->currentTurn_);
}

UIDialog* DialogController::Panel() { return instance_ ? instance_->panel_ : nullptr; }

size_t DialogController::Waiting() { return instance_ ? instance_->waiting_.size() : 0; }

std::shared_ptr<DialogData> DialogController::FindDialog(std::string_view name) {
    if (!instance_ || !instance_->dialogs_) return nullptr;
    return instance_->dialogs_->Find(name);
}

void DialogController::Play(std::shared_ptr<DialogData> dialog, std::function<void()> onComplete) {
    if (!dialog) {
        if (onComplete) onComplete();
        return;
    }
    Turn turn{std::move(dialog), std::move(onComplete)};
    if (!instance_) {
        engine::Checkpoint::Log("Dialog started: " + turn.dialog->name);
        Finish(turn);
        return;
    }
    instance_->waiting_.push_back(std::move(turn));
    Pump();
}

void DialogController::Pump() {
    // A callback may ask for the next dialog, and a page may finish inside its own Play; the
    // outer loop takes those in order instead of starting them from deeper down the stack.
    if (!instance_ || instance_->pumping_) return;
    instance_->pumping_ = true;
    while (instance_ && !instance_->showing_ && !instance_->waiting_.empty()) {
        DialogController* self = instance_;
        Turn turn = std::move(self->waiting_.front());
        self->waiting_.pop_front();
        engine::Checkpoint::Log("Dialog started: " + turn.dialog->name);
        if (!self->panel_) {
            Finish(turn);
            continue;
        }
        self->showing_ = true;
        self->current_ = std::move(turn);
        // The callback carries its turn's number: once turn 8 is showing, a late call for turn 7
        // no longer matches and is ignored.
        const uint64_t id = self->currentTurn_ = ++lastTurn_;
        self->panel_->Play(self->current_.dialog, [id] { OnPanelDone(id); });
    }
    if (instance_) instance_->pumping_ = false;
}

void DialogController::OnPanelDone(uint64_t turn) {
    DialogController* self = instance_;
    if (!self || !self->showing_ || self->currentTurn_ != turn) return;
    // Cleared before Finish, so a repeated call for the same turn returns early and Pump can start
    // the next one.
    self->showing_ = false;
    Turn done = std::move(self->current_);
    self->current_ = {};
    Finish(done);
    Pump();
}

void DialogController::Finish(Turn& turn) {
    engine::Checkpoint::Log("Dialog finished: " + (turn.dialog ? turn.dialog->name : std::string()));
    // Moved to a local first, so the turn no longer holds the callback while it runs.
    auto callback = std::move(turn.onComplete);
    turn.onComplete = nullptr;
    if (callback) callback();
}

engine::Routine DialogInitModule::InitAsync(engine::Node*) {
    std::string error;
    // Passing no character database means speaker names are not checked at this point.
    if (!DialogDatabase::Load(engine::Paths::AssetFolder() / dialogsFile, nullptr, dialogs_, &error)) {
        ContentErrors::Report(error);
        co_return;
    }
    controller_ = std::make_unique<DialogController>(&dialogs_);
    co_return;
}

void DialogInitModule::Unload() {
    // Runs the remaining callbacks while the controller still exists; the destructor's own Unload
    // then finds nothing to do.
    if (controller_) controller_->Unload();
    controller_.reset();
}

}  // namespace game
