#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/commerce/reward_line.h"

namespace game {

enum class DeliveryOutcome : int32_t {
    // The reward was credited, the key recorded, and both are on disk.
    Delivered = 0,
    // The ledger holds the key already; nothing was credited. As final as Delivered.
    AlreadyDelivered = 1,
    // The reward can never be applied in this form; nothing changed.
    Rejected = 2,
    // Not now (the verified write failed, or the save or the economy is not ready): memory and
    // disk are as before the call, and the same delivery may be tried again later.
    PersistFailed = 3,
    // The verified write failed and the disk may or may not hold the delivery; memory was put
    // back. Callers stop and report instead of retrying in this run.
    PersistRollbackFailed = 4,
};

const char* ToString(DeliveryOutcome outcome);

// Grants a transaction's reward exactly once: the gems and the ledger entry change together and
// reach the disk in one verified write, or neither stays in memory. Main thread only.
class RewardDelivery {
public:
    // A purchase brings its offer's line plus what the backend added; more than this is not a
    // reward the game ever grants.
    static constexpr size_t MaxLines = 32;

    // `error` is set for Rejected and both persist outcomes.
    static DeliveryOutcome Deliver(const std::string& transactionKey, const std::vector<RewardLine>& lines,
                                   std::string& error);
};

}  // namespace game
