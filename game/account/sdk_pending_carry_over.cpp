/*
 * Keeps one account's purchases, receipts and ledger keys in a file of its own while another
 * account uses the device, and merges them back when that account returns. Archiving takes the
 * records from a save snapshot, joins them with whatever already waits in the file, and writes the
 * result through a checked temporary file. Restoring adds the records to the live save objects,
 * commits the save, and only then deletes the file. That order matters: until the commit has
 * succeeded, the file may be the only copy. Failures come back as false with a reason, and the
 * live save is put back from a snapshot.
 */
#include "game/account/sdk_pending_carry_over.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "engine/core/file_system.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/reward_store_keys.h"
#include "game/save/atomic_save_writer.h"
#include "game/save/json_writer.h"
#include "game/save/save_controller.h"
#include "game/save/save_json.h"
#include "game/sdk/sdk_diagnostics.h"

namespace game {

namespace {

using Document = SaveJson::Document;

// A file failure without the path it names: carry-over paths hold the account id, and these texts
// end up in log lines.
std::string Describe(const engine::FileStatus& status) { return status.kind + ": " + status.Reason(); }

// Appends to the whole file name instead of replacing its extension: "a.x" with ".y" gives
// "a.x.y". The result stays in the same folder as the original, so the later rename does not cross
// volumes.
std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path out = path;
    out += std::string(suffix);
    return out;
}

// Reads an array member element by element, so the result can be shorter than the array. A missing
// member, or one that is not an array, gives an empty list rather than an error.
template <class T>
std::vector<T> ReadRecords(const Document& object, std::string_view member) {
    std::vector<T> out;
    const auto it = object.find(member);
    if (it == object.end() || !it->is_array()) return out;
    for (const auto& element : *it) {
        // A fresh record per element: fields filled in before a failed read cannot leak into the
        // next one.
        T record{};
        try {
            SaveJson::Read(element, record);
        } catch (const std::exception&) {
            continue;  // one damaged record must not cost the others
        }
        out.push_back(std::move(record));
    }
    return out;
}

// Elements that are not strings are dropped without an error, so ["a", 5, "b"] gives a and b.
std::vector<std::string> ReadKeys(const Document& object, std::string_view member) {
    std::vector<std::string> out;
    const auto it = object.find(member);
    if (it == object.end() || !it->is_array()) return out;
    for (const auto& element : *it)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

// The stored text of a store in a save text, or nothing.
template <class Store>
std::unique_ptr<Store> ReadStore(const Document& save, std::string_view key) {
    const auto containers = save.find("containers");
    if (containers == save.end() || !containers->is_array()) return nullptr;
    for (const auto& container : *containers) {
        if (!container.is_object()) continue;
        const auto k = container.find("key");
        const auto j = container.find("json");
        // The first container with the wanted key decides. If its text is empty or does not parse,
        // the result is null and later containers with the same key are not tried.
        if (k == container.end() || !k->is_string() || k->get_ref<const std::string&>() != key) continue;
        if (j == container.end() || !j->is_string() || j->get_ref<const std::string&>().empty()) return nullptr;
        std::unique_ptr<Store> store;
        std::string error;
        // A store is JSON text held inside a JSON string, so it needs this second parse after that
        // of the save itself.
        if (!SaveJson::TryFromJson<Store>(j->get_ref<const std::string&>(), store, error)) return nullptr;
        return store;
    }
    return nullptr;
}

// A record without an account counts as belonging to whoever asks: "" matches "a1", while "b2"
// does not. Dropping the empty case would leave such records out of the archive.
bool BelongsTo(const std::string& recordAccount, const std::string& accountId) {
    return recordAccount.empty() || recordAccount == accountId;
}

// `current` after `existing`, each thing once: a purchase keeps its first record (a record never
// changes once written), a receipt takes its newest state.
SdkPendingCarryOver::Contents Union(const SdkPendingCarryOver::Contents& existing,
                                    const SdkPendingCarryOver::Contents& current) {
    SdkPendingCarryOver::Contents out;
    out.accountId = current.accountId;
    out.archivedAtUnix = current.archivedAtUnix;
    std::set<std::string> purchaseIds;
    const auto addPurchases = [&](const std::vector<PurchaseSnapshotRecord>& list) {
        for (const auto& record : list)
            if (!record.ClientPurchaseId.empty() && purchaseIds.insert(record.ClientPurchaseId).second)
                out.purchases.push_back(record);
    };
    // Order decides who wins. The set refuses an id it has already seen, so the waiting record
    // stays and the current one with the same id is dropped. Records without an id are left out,
    // as they could not be told apart.
    addPurchases(existing.purchases);
    addPurchases(current.purchases);
    RedeemReceiptStore receipts;
    // The opposite rule to purchases: current receipts go in last, so they replace waiting ones
    // that the store regards as the same.
    for (const auto& record : existing.receipts) receipts.AddOrReplace(record);
    for (const auto& record : current.receipts) receipts.AddOrReplace(record);
    out.receipts = std::move(receipts.Receipts);
    std::set<std::string> keys;
    const auto addKeys = [&](const std::vector<std::string>& list) {
        for (const auto& key : list)
            if (!key.empty() && keys.insert(key).second) out.ledger.push_back(key);
    };
    // Waiting keys come first, then the new ones: a, b joined with b, c gives a, b, c.
    addKeys(existing.ledger);
    addKeys(current.ledger);
    return out;
}

// Whole seconds, with the remainder cut off: 1999 ms gives 1.
int64_t NowUnix() { return engine::Time::UtcNowUnixMillis() / 1000; }

}  // namespace

// Archive and restore both find the file through this path. Changing the folder, the name or the
// extension would leave files already waiting on devices unfound.
std::filesystem::path SdkPendingCarryOver::PathFor(std::string_view accountId) {
    return SaveController::SaveFolder() / std::string(FolderName) / (std::string(accountId) + std::string(Extension));
}

// The member names must match those in Parse. A list renamed on one side only would read back as
// empty, without any error.
std::string SdkPendingCarryOver::ToJson(const Contents& contents) {
    JsonWriter writer;
    writer.BeginObject();
    writer.Key("accountId");
    writer.String(contents.accountId);
    writer.Key("archivedAtUnix");
    writer.Int(contents.archivedAtUnix);
    writer.Key("purchases");
    SaveJson::Write(writer, contents.purchases);
    writer.Key("receipts");
    SaveJson::Write(writer, contents.receipts);
    writer.Key("ledger");
    SaveJson::Write(writer, contents.ledger);
    writer.EndObject();
    return writer.Take();
}

// Throws when the text is not JSON or not an object; both callers catch that and leave the file
// alone. Other damage is tolerated: a missing or mistyped member keeps its default. An account id
// lost that way stays empty, and the callers then refuse the contents, because they compare it
// with a non-empty id.
SdkPendingCarryOver::Contents SdkPendingCarryOver::Parse(std::string_view text) {
    const Document document = SaveJson::Parse(text);
    if (!document.is_object()) throw SaveJsonError("carry-over is not a JSON object");
    Contents contents;
    if (const auto it = document.find("accountId"); it != document.end() && it->is_string())
        contents.accountId = it->get<std::string>();
    if (const auto it = document.find("archivedAtUnix"); it != document.end() && it->is_number_integer())
        contents.archivedAtUnix = it->get<int64_t>();
    contents.purchases = ReadRecords<PurchaseSnapshotRecord>(document, "purchases");
    contents.receipts = ReadRecords<RedeemReceiptRecord>(document, "receipts");
    contents.ledger = ReadKeys(document, "ledger");
    return contents;
}

// Works on a parsed copy of the save text, so the live objects are not touched. A save that cannot
// be parsed gives contents with the account id and no records, not an error.
SdkPendingCarryOver::Contents SdkPendingCarryOver::Collect(const std::string& accountId, std::string_view saveJson) {
    Contents contents;
    contents.accountId = accountId;
    Document save;
    try {
        save = SaveJson::Parse(saveJson);
    } catch (const std::exception&) {
        return contents;
    }
    if (!save.is_object()) return contents;
    if (auto store = ReadStore<PurchaseSnapshotStore>(save, RewardStoreKeys::PurchaseSnapshots))
        for (const auto& entry : store->Snapshots)
            if (entry && !entry->ClientPurchaseId.empty() && BelongsTo(entry->AccountId, accountId))
                contents.purchases.push_back(*entry);
    if (auto store = ReadStore<RedeemReceiptStore>(save, RewardStoreKeys::RedeemReceipts))
        for (const auto& record : store->Receipts)
            if (!record.TransactionKey.empty() && BelongsTo(record.AccountId, accountId))
                contents.receipts.push_back(record);
    // Ledger keys are plain strings with no account field to filter by, so all non-empty ones are
    // taken.
    if (auto ledger = ReadStore<RewardLedger>(save, RewardStoreKeys::Ledger))
        for (const auto& key : ledger->ProcessedKeys)
            if (!key.empty()) contents.ledger.push_back(key);
    return contents;
}

bool SdkPendingCarryOver::TryArchive(std::string& error) {
    return TryArchive(SdkDiagnostics::CurrentAccountId(), error);
}

// Takes the records from a snapshot of the loaded save, then hands them to the overload below,
// which does the merging and writing.
bool SdkPendingCarryOver::TryArchive(const std::string& accountId, std::string& error) {
    error.clear();
    if (accountId.empty()) {
        error = "no signed-in account";
        return false;
    }
    const std::optional<std::string> snapshot = SaveController::CaptureSnapshot();
    if (!snapshot) {
        error = "save is not loaded";
        return false;
    }
    const Contents live = Collect(accountId, *snapshot);
    return TryArchive(accountId, live.purchases, live.receipts, live.ledger, error);
}

// Merges the given records into the account's file. Each early return comes before the write, so a
// file that cannot be read, parsed or matched to the account stays as it was.
bool SdkPendingCarryOver::TryArchive(const std::string& accountId, const std::vector<PurchaseSnapshotRecord>& purchases,
                                     const std::vector<RedeemReceiptRecord>& receipts,
                                     const std::vector<std::string>& ledgerKeys, std::string& error) {
    error.clear();
    if (accountId.empty()) {
        error = "no signed-in account";
        return false;
    }
    try {
        const auto fs = SaveController::SaveFileSystem();
        const std::filesystem::path path = PathFor(accountId);
        Contents current{accountId, NowUnix(), purchases, receipts, ledgerKeys};
        Contents existing;
        // Anything but Missing has to be read successfully first. Treating an unreadable file as
        // absent would overwrite records that still wait in it.
        if (fs->KindOf(path) != engine::FileKind::Missing) {
            // What is already waiting was never restored: it must survive this archive.
            std::string text;
            if (const auto status = fs->ReadAll(path, text); !status.Ok()) {
                error = "carry-over unreadable: " + Describe(status);
                return false;
            }
            try {
                existing = Parse(text);
            } catch (const std::exception& e) {
                error = std::string("carry-over is not valid JSON: ") + e.what();
                return false;
            }
            // This also catches a file with no account id, since accountId is known to be
            // non-empty here.
            if (existing.accountId != accountId) {
                error = "carry-over belongs to another account";
                return false;
            }
        }
        const Contents merged = Union(existing, current);
        if (!TryWriteVerified(path, ToJson(merged), error)) return false;
        // These are the totals now in the file, including what waited before, not the number added
        // by this call.
        SdkDiagnostics::Info("pending_archived", "purchases=" + std::to_string(merged.purchases.size()) +
                                                     " receipts=" + std::to_string(merged.receipts.size()) +
                                                     " ledger=" + std::to_string(merged.ledger.size()));
        return true;
    } catch (const std::exception& e) {
        // Only the exception's type is reported: the message of a std::filesystem error can quote
        // the path, and with it the account id.
        error = std::string("carry-over archive failed: ") + SdkDiagnostics::TypeName(e);
        return false;
    }
}

// Writes the text to a temporary file, checks it, swaps it in under the final name and checks it
// again. Up to the swap a failure only has to delete the temporary file; after it, the old content
// must be put back too.
bool SdkPendingCarryOver::TryWriteVerified(const std::filesystem::path& path, const std::string& json,
                                           std::string& error) {
    error.clear();
    const auto fs = SaveController::SaveFileSystem();
    const std::filesystem::path folder = path.parent_path();
    const std::filesystem::path temp = WithSuffix(path, TempExtension);
    const std::filesystem::path backup = WithSuffix(path, BackupExtension);
    // Must be read before the swap: it picks between Replace and Rename, and later tells the
    // rollback whether there is an old file to bring back or a new one to remove.
    const bool hadFile = fs->KindOf(path) != engine::FileKind::Missing;
    // What the file held, to tell whether a failed replacement touched it.
    std::optional<std::string> previous;
    if (hadFile) {
        std::string text;
        // A failed read does not stop the write; previous then stays empty and the rollback has to
        // rely on the backup file.
        if (fs->ReadAll(path, text).Ok()) previous = std::move(text);
    }

    if (const auto status = fs->CreateDirectories(folder); !status.Ok()) {
        error = Describe(status);
        return false;
    }
    if (const auto status = fs->WriteAll(temp, json, true); !status.Ok()) {
        fs->Delete(temp);
        error = Describe(status);
        return false;
    }
    std::string readBack;
    // Comparing the bytes while the final name is still untouched means a bad write is caught
    // before it can displace the old file.
    if (const auto status = fs->ReadAll(temp, readBack); !status.Ok() || readBack != json) {
        fs->Delete(temp);
        error = "carry-over read-back mismatch";
        return false;
    }

    // From here on the final name may have changed: every failure puts the previous file back.
    const auto restore = [&] {
        fs->Delete(temp);
        // Nothing was there before, so undoing means that nothing may remain: a leftover would be
        // taken for a waiting carry-over.
        if (!hadFile) {
            fs->Delete(path);
            return;
        }
        std::string now;
        // The swap failed before it changed the file, so there is nothing to undo.
        if (previous && fs->ReadAll(path, now).Ok() && now == *previous) return;
        std::string kept;
        engine::FileStatus status;
        // The backup is used when it holds exactly the previous text, or when that text is
        // unknown. Otherwise it may date from an earlier swap, and the copy in memory is written
        // instead.
        if (!previous || (fs->ReadAll(backup, kept).Ok() && kept == *previous)) status = fs->Copy(backup, path);
        else status = fs->WriteAll(path, *previous, true);
        if (status.Ok()) status = fs->SyncDirectory(folder);
        // A failed rollback is only logged; the caller still gets the error that led to it.
        if (!status.Ok())
            engine::PlatformLog::Error(std::string(SdkDiagnostics::LinePrefix) +
                                       "carry-over rollback failed: " + Describe(status));
    };
    // Replace also leaves the old file under the backup name, which the rollback reads. The folder
    // sync comes after the swap because a rename can be lost in a power cut until its directory is
    // flushed.
    engine::FileStatus status = hadFile ? fs->Replace(temp, path, backup) : fs->Rename(temp, path);
    if (status.Ok()) status = fs->SyncDirectory(folder);
    if (!status.Ok()) {
        restore();
        error = Describe(status);
        return false;
    }
    // An ordinary variable: the word is special only in class and virtual function declarations.
    std::string final;
    if (const auto read = fs->ReadAll(path, final); !read.Ok() || final != json) {
        restore();
        error = "carry-over final read-back mismatch";
        return false;
    }
    return true;
}

// Returns true only when the records are committed and the file is gone. False with an empty error
// means nothing to restore for this account, so callers must look at the error to tell that from a
// failure.
bool SdkPendingCarryOver::TryRestore(std::string& error) {
    error.clear();
    const std::string accountId = SdkDiagnostics::CurrentAccountId();
    if (accountId.empty()) return false;
    // Declared outside the try so that the handler can reach it. While it holds a value, the live
    // save may contain additions that are not committed yet.
    std::optional<std::string> snapshot;
    try {
        const auto fs = SaveController::SaveFileSystem();
        const std::filesystem::path path = PathFor(accountId);
        if (fs->KindOf(path) == engine::FileKind::Missing) return false;
        std::string text;
        if (const auto status = fs->ReadAll(path, text); !status.Ok()) {
            error = "carry-over unreadable: " + Describe(status);
            return false;
        }
        Contents contents;
        try {
            contents = Parse(text);
        } catch (const std::exception& e) {
            error = std::string("carry-over is not valid JSON: ") + e.what();
            return false;
        }
        if (contents.accountId != accountId) return false;

        const auto purchases = SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY);
        const auto receipts = SaveController::GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY);
        const auto ledger = SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY);
        // Has to come before the first Add below: the stores are the save's own objects, so later
        // changes would end up in the snapshot and could not be undone.
        snapshot = SaveController::CaptureSnapshot();
        if (!purchases || !receipts || !ledger || !snapshot) {
            error = "save is not loaded";
            return false;
        }

        size_t addedPurchases = 0, addedReceipts = 0, addedKeys = 0;
        for (const auto& record : contents.purchases) {
            // The live record wins. With p1 and p2 waiting and p1 already in the save, only p2 is
            // added and the count is 1. This also lets a repeated restore pass over purchases
            // merged earlier.
            if (record.ClientPurchaseId.empty() || purchases->Find(record.ClientPurchaseId)) continue;
            purchases->Add(record);
            ++addedPurchases;
        }
        for (const auto& record : contents.receipts) {
            if (record.TransactionKey.empty()) continue;
            // Find has to run first; after AddOrReplace every receipt would look as if it had been
            // there already.
            if (!receipts->Find(record.TransactionKey)) ++addedReceipts;
            receipts->AddOrReplace(record);
        }
        for (const auto& key : contents.ledger)
            if (ledger->Add(key)) ++addedKeys;

        std::string commitError;
        const AtomicSaveOutcome outcome = SaveController::TryCommitVerified(commitError);
        if (outcome != AtomicSaveOutcome::Committed) {
            // Takes the additions out of memory again. The carry-over file has not been touched,
            // so the records still wait for another attempt.
            SaveController::RestoreSnapshot(*snapshot);
            if (outcome == AtomicSaveOutcome::RollbackFailed) {
                error = "disk state unknown, carry-over halted: " + commitError;
                SdkDiagnostics::Error("pending_restore_rollback_failed", "on_disk_state=unknown");
            } else {
                error = "carry-over commit failed: " + commitError;
            }
            return false;
        }
        snapshot.reset();  // committed: the live save is the disk's now
        // Deleting after the commit means an interruption in between leaves the records in both
        // places rather than in neither. A failure here returns false although the records are
        // already in the save.
        if (const auto status = fs->Delete(path); !status.Ok()) {
            error = "carry-over could not be removed: " + Describe(status);
            return false;
        }
        // The older versions would only ever be read by hand; they hold nothing the save lacks now.
        fs->Delete(WithSuffix(path, BackupExtension));
        fs->Delete(WithSuffix(path, TempExtension));
        SdkDiagnostics::Info("pending_restored", "purchases=" + std::to_string(addedPurchases) +
                                                     " receipts=" + std::to_string(addedReceipts) +
                                                     " ledger=" + std::to_string(addedKeys));
        return true;
    } catch (const std::exception& e) {
        // Empty before the merge and after the commit, so memory is rolled back only for additions
        // that did not reach the disk.
        if (snapshot) SaveController::RestoreSnapshot(*snapshot);
        error = std::string("carry-over restore failed: ") + SdkDiagnostics::TypeName(e);
        return false;
    }
}

}  // namespace game
