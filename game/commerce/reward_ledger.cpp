#include "game/commerce/reward_ledger.h"

#include <algorithm>

namespace game {

// A linear search: at most 2000 short keys, looked at once per delivery. An index beside the
// list would go stale whenever a snapshot restore or a cloud copy refills the list in place.
bool RewardLedger::Contains(std::string_view key) const {
    if (key.empty()) return false;
    return std::find(ProcessedKeys.begin(), ProcessedKeys.end(), key) != ProcessedKeys.end();
}

bool RewardLedger::Add(const std::string& key) {
    if (key.empty() || Contains(key)) return false;
    ProcessedKeys.push_back(key);
    if (ProcessedKeys.size() > MaxKeys) {
        const auto excess = static_cast<std::ptrdiff_t>(ProcessedKeys.size() - MaxKeys);
        ProcessedKeys.erase(ProcessedKeys.begin(), ProcessedKeys.begin() + excess);
    }
    return true;
}

}  // namespace game
