/*
 * Gives each save outcome its enumerator's name as static text.
 */
#include "game/save/atomic_save_writer.h"

namespace game {

const char* ToString(AtomicSaveOutcome outcome) {
    switch (outcome) {
        case AtomicSaveOutcome::Committed: return "Committed";
        case AtomicSaveOutcome::Failed: return "Failed";
        case AtomicSaveOutcome::RollbackFailed: return "RollbackFailed";
    }
    // Reached only by a value that matches no enumerator.
    return "Unknown";
}

}  // namespace game
