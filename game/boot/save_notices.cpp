/*
 * Turns damaged-save and failed-save events into toasts. The handlers word the event and hand the
 * text to Show, which displays it if a message view is registered and otherwise queues it for
 * ShowPending. The state is static and shared by the whole process, and Install has to run before
 * the save is loaded for damage found then to be reported.
 */
#include "game/boot/save_notices.h"

#include <cctype>

#include "engine/core/file_system.h"
#include "game/boot/system_message.h"
#include "game/save/save_manager.h"

namespace game {

void SaveNotices::Install() {
    if (installed_) return;
    installed_ = true;
    damaged_ = SaveManager::OnSaveDamaged.Subscribe([](const SaveDamage& damage) { Show(DamageText(damage)); });
    failed_ = SaveManager::OnSaveFailed.Subscribe(
        [](const std::string&, const engine::FileStatus& status) { Show(FailureText(status)); });
}

void SaveNotices::Uninstall() {
    SaveManager::OnSaveDamaged.Unsubscribe(damaged_);
    SaveManager::OnSaveFailed.Unsubscribe(failed_);
    damaged_ = {};
    failed_ = {};
    installed_ = false;
    pending_.clear();
}

void SaveNotices::Show(std::string text) {
    if (!SystemMessage::IsAvailable()) {
        pending_.push_back(std::move(text));
        return;
    }
    SystemMessage::ShowMessage(text, kDuration);
}

void SaveNotices::ShowPending() {
    if (pending_.empty() || !SystemMessage::IsAvailable()) return;
    std::string text;
    // The lines are joined because a second ShowMessage would replace the first toast's text; "A"
    // and "B" become one toast of two lines.
    for (const auto& line : pending_) text += (text.empty() ? "" : "\n") + line;
    pending_.clear();
    SystemMessage::ShowMessage(text, kDuration);
}

// The first matching case decides: partial damage is worded without looking at leftInPlace or
// restoredFromBackup, and leftInPlace comes before the kept copy.
std::string SaveNotices::DamageText(const SaveDamage& damage) {
    if (damage.partial) {
        return damage.keptCopy.empty() ? "Part of your save could not be read and starts over."
                                       : "Part of your save could not be read and starts over. A copy of the save was kept.";
    }
    if (damage.leftInPlace) {
        return "Your save could not be read. It was left untouched, and the game starts anew without saving over it.";
    }
    if (damage.keptCopy.empty()) {
        return "Your save could not be read. It will not be saved over, and the game starts " +
               std::string(damage.restoredFromBackup ? "from the last good state." : "anew.");
    }
    return "Your save could not be read. A copy was kept and the game starts " +
           std::string(damage.restoredFromBackup ? "from the last good state." : "anew.");
}

// An empty reason falls back to the status kind. The first letter is lowered only if a small
// letter follows, so "Disk full" becomes "disk full" while "IO error" keeps its capitals.
std::string SaveNotices::FailureText(const engine::FileStatus& status) {
    std::string reason = status.Reason();
    if (reason.empty()) reason = status.kind;
    // System messages start with a capital; mid-sentence they read better without one.
    if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return "The game could not be saved: " + reason + ". It will keep trying.";
}

}  // namespace game
