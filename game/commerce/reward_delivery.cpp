#include "game/commerce/reward_delivery.h"

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "engine/core/crash_point.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/reward_table.h"
#include "game/economy/currency_controller.h"
#include "game/save/save_controller.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_payload_limits.h"

namespace game {

namespace {

// Whether each loaded save file had changes waiting to be written when the delivery began.
// Crediting gems marks every file dirty, and a failed verified write marks the main file dirty
// again; a delivery that did not happen should leave behind no more writing than it found.
class DirtyFlags {
public:
    DirtyFlags() {
        SaveManager& manager = *SaveController::instance->manager;
        for (const auto& [name, file] : manager.loadedFiles)
            if (file) files_.emplace_back(file, file->IsDirty());
        main_ = manager.defaultFile;
        // The verified write supersedes a background write of the main file still in the queue.
        // Had that write been dropped and ours then failed, the file would claim to be on disk
        // without being there; once the queue is empty the disk holds what "clean" says.
        if (main_ && !main_->IsDirty()) manager.WaitForBackgroundWrites();
    }

    // Clears the flag of every file that was clean before and is dirty now. A flush without
    // counting is the save file's way to clear it: the container texts it refreshes are the
    // ones the restore has just put back. The main file stays dirty when its disk state is not
    // known, so that what memory holds reaches the disk again.
    void Restore(bool includingMain) const {
        for (const auto& [file, wasDirty] : files_) {
            if (wasDirty || !file->IsDirty()) continue;
            if (file == main_ && !includingMain) continue;
            file->Flush(false);
        }
    }

private:
    std::vector<std::pair<std::shared_ptr<SaveFile>, bool>> files_;
    std::shared_ptr<SaveFile> main_;
};

// Views show the restored balance: setting it to itself raises the change event.
void RefreshGemDisplay() {
    if (CurrencyController::IsInitialized() && CurrencyController::GetCurrency(CurrencyType::Gems))
        CurrencyController::Set(CurrencyType::Gems, CurrencyController::Get(CurrencyType::Gems));
}

std::string TransactionDetail(const std::string& key) { return "transaction=" + SdkDiagnostics::Hash8(key); }

}  // namespace

const char* ToString(DeliveryOutcome outcome) {
    switch (outcome) {
        case DeliveryOutcome::Delivered: return "Delivered";
        case DeliveryOutcome::AlreadyDelivered: return "AlreadyDelivered";
        case DeliveryOutcome::Rejected: return "Rejected";
        case DeliveryOutcome::PersistFailed: return "PersistFailed";
        case DeliveryOutcome::PersistRollbackFailed: return "PersistRollbackFailed";
    }
    return "Unknown";
}

DeliveryOutcome RewardDelivery::Deliver(const std::string& transactionKey, const std::vector<RewardLine>& lines,
                                        std::string& error) {
    error.clear();
    auto reject = [&](std::string why) {
        error = std::move(why);
        return DeliveryOutcome::Rejected;
    };
    auto notNow = [&](std::string why) {
        error = std::move(why);
        return DeliveryOutcome::PersistFailed;
    };

    if (transactionKey.empty()) return reject("missing transaction key");
    // The key is kept in the save and its hash logged; one the host could never have issued is
    // not stored.
    if (!SdkPayloadLimits::IsValidId(transactionKey)) return reject("invalid transaction key");
    if (lines.empty()) return reject("no valid reward");

    // Fetched before the capture, so that a ledger made by this very delivery is in it and
    // a restore empties it instead of leaving it outside the file.
    std::shared_ptr<RewardLedger> ledger =
        SaveController::instance ? SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY) : nullptr;
    if (!ledger) return notNow("save system is not ready");

    // Checked before the ledger answers: another account's "already delivered" would close this
    // account's purchase without paying it. The save is someone else's until ownership is
    // settled, and the reward waits for that.
    const std::string account = SdkDiagnostics::CurrentAccountId();
    if (!ledger->IsOpenTo(account)) {
        SdkDiagnostics::Warn("reward_ledger_account_mismatch", TransactionDetail(transactionKey));
        return notNow("reward ledger belongs to another account");
    }
    if (ledger->Contains(transactionKey)) return DeliveryOutcome::AlreadyDelivered;

    if (lines.size() > MaxLines) return reject("too many reward lines");
    int64_t total = 0;
    for (const RewardLine& line : lines) {
        if (!RewardTable::IsSupported(line.ItemId)) return reject("unknown item id " + std::to_string(line.ItemId));
        if (line.Amount <= 0) return reject("non-positive amount");
        total += line.Amount;
    }
    // The same refusals TryApply would make, made before anything changes.
    if (!CurrencyController::IsInitialized()) return notNow("currency controller is not ready");
    if (!CurrencyController::GetCurrency(CurrencyType::Gems)) return notNow("gems are not configured");
    const int32_t gemsBefore = CurrencyController::Get(CurrencyType::Gems);
    if (gemsBefore + total > std::numeric_limits<int32_t>::max()) return reject("gem total overflows");

    const DirtyFlags dirty;
    const std::optional<std::string> snapshot = SaveController::CaptureSnapshot();
    if (!snapshot || snapshot->empty()) return notNow("save system is not ready");

    // Puts memory back as captured. Should the captured text not restore, the two changes this
    // delivery makes are undone by hand and the caller is told to stop.
    bool keyAdded = false;
    const std::string ledgerAccount = ledger->AccountId;
    auto putBack = [&](bool disturbedMain) {
        const bool restored = SaveController::RestoreSnapshot(*snapshot);
        if (!restored) {
            if (keyAdded) std::erase(ledger->ProcessedKeys, transactionKey);
            ledger->AccountId = ledgerAccount;
            CurrencyController::Set(CurrencyType::Gems, gemsBefore);
            SdkDiagnostics::Error("delivery_restore_failed", TransactionDetail(transactionKey));
        }
        RefreshGemDisplay();
        dirty.Restore(!disturbedMain);
        return restored;
    };

    for (const RewardLine& line : lines) {
        std::string applyError;
        bool transient = false;
        if (RewardTable::TryApply(line.ItemId, line.Amount, applyError, transient)) continue;
        error = applyError;
        if (!putBack(false)) return DeliveryOutcome::PersistRollbackFailed;
        return transient ? DeliveryOutcome::PersistFailed : DeliveryOutcome::Rejected;
    }
    keyAdded = ledger->Add(transactionKey);
    if (ledger->AccountId.empty()) ledger->AccountId = account;

    const engine::CrashScope crashScope("delivery");
    const AtomicSaveOutcome committed = SaveController::TryCommitVerified(error);
    if (committed == AtomicSaveOutcome::Committed) {
        dirty.Restore(false);  // the main file is on disk; the others were only marked
        SdkDiagnostics::Info("reward_delivered",
                             TransactionDetail(transactionKey) + " lines=" + std::to_string(lines.size()));
        return DeliveryOutcome::Delivered;
    }
    const bool unknownOnDisk = committed == AtomicSaveOutcome::RollbackFailed;
    const bool restored = putBack(unknownOnDisk);
    if (unknownOnDisk) {
        SdkDiagnostics::Error("delivery_rollback_failed",
                              TransactionDetail(transactionKey) + " on_disk_state=unknown delivery=halted");
        return DeliveryOutcome::PersistRollbackFailed;
    }
    return restored ? DeliveryOutcome::PersistFailed : DeliveryOutcome::PersistRollbackFailed;
}

}  // namespace game
