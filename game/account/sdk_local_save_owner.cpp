/*
 * Decides whether the local save belongs to the signed-in account, and moves it into a per-owner
 * quarantine folder when it does not. Resolve weighs the evidence in order: the owner marker file,
 * then account ids embedded in the save's commerce records, then whether there is progress at all.
 * It ends in a claim (TryWriteOwner), an isolation (Isolate, through TryQuarantineLocalSave) or a
 * refusal. Files move only while the start-up window is open; after that, Refuse shuts the
 * purchase gate and asks for a rebuild. EnsureOwnership and TryResolveBeforeCloudSync translate
 * the same outcome for their two kinds of caller.
 */
#include "game/account/sdk_local_save_owner.h"

#include <exception>
#include <optional>
#include <vector>

#include "engine/core/crash_point.h"
#include "engine/core/file_system.h"
#include "engine/core/time.h"
#include "game/account/sdk_pending_carry_over.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/reward_store_keys.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_json.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_services.h"
#include "game/sdk/sdk_startup_window.h"

namespace game {

namespace {

// A file failure without the path it names: quarantine paths hold an account id, and these texts
// end up in log lines.
std::string Describe(const engine::FileStatus& status) { return status.kind + ": " + status.Reason(); }

// The kind of a "kind: message" text, for a log detail.
std::string ErrorKind(const std::string& error) { return error.substr(0, error.find(':')); }

std::string_view Trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    // Text of nothing but whitespace ends here, so the last-character search below always finds
    // something. For "ab\n" first is 0 and last is 1, which gives a length of 2.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The temporary file sits beside the marker, so moving it into place is a rename within one
// folder.
std::filesystem::path MarkerTempPath() {
    std::filesystem::path temp = SdkLocalSaveOwner::MarkerPath();
    temp += std::string(DefaultSaveWrapper::kTempExtension);
    return temp;
}

// The live save and its companions, in the order they leave: a write in progress and the backup
// first, so that a move that stops half-way never leaves an older copy as the only one in place;
// the files of older versions last (a load would otherwise migrate them back in).
std::vector<std::filesystem::path> SaveFilesInMoveOrder() {
    const std::filesystem::path folder = SaveController::SaveFolder();
    const std::string name = SaveController::DEFAULT_FILE_NAME;
    const std::string final = name + std::string(DefaultSaveWrapper::kSaveExtension);
    const std::string legacy = name + std::string(DefaultSaveWrapper::kLegacyExtension);
    return {folder / (final + std::string(DefaultSaveWrapper::kTempExtension)),
            folder / (final + std::string(DefaultSaveWrapper::kBackupExtension)), folder / final, folder / legacy,
            folder / (legacy + std::string(DefaultSaveWrapper::kTempExtension))};
}

// Renames a file already in the quarantine to "<name>.<unix>.old" (a further "-k" when that is
// taken too), so that a second quarantine of one account loses nothing of the first.
engine::FileStatus KeepAside(engine::FileSystem& fs, const std::filesystem::path& file) {
    const std::string stamp = std::to_string(engine::Time::UtcNowUnixMillis() / 1000);
    engine::FileStatus status;
    // With stamp 1700000000 the names tried end in ".1700000000.old", then ".1700000000-1.old",
    // and so on up to the limit.
    for (int k = 0; k < DefaultSaveWrapper::kMaxSetAsideNames; ++k) {
        std::filesystem::path aside = file;
        aside += "." + stamp + (k == 0 ? std::string() : "-" + std::to_string(k)) + ".old";
        if (fs.KindOf(aside) != engine::FileKind::Missing) continue;
        status = fs.RenameNoReplace(file, aside);
        // EEXIST here means the name was taken between the check and the rename, so the next one
        // is tried. Success or a different failure ends the search.
        if (status.kind != "EEXIST") return status;
    }
    // When each name was already taken at the check, no rename ran and status is still its initial
    // Ok. It is turned into a failure here, or the caller would go on as if the file had been
    // moved.
    return status.Ok() ? engine::FileStatus::Failure("EEXIST", "every kept-aside name is taken") : status;
}

// Does nothing when the registered purchase service is not a PurchaseFlow, since only that type is
// known here to have a gate.
void CloseCommerceGate() {
    // The purchase results wait behind this gate; held ones are dropped (the host sends them
    // again at the next start) and it stays shut until start-up opens it for a settled save.
    if (auto* purchases = dynamic_cast<PurchaseFlow*>(&SdkServices::Purchases())) {
        purchases->Gate().SetWaitsForOpen(true);
        purchases->Gate().Reset();
    }
}

// Accepts both spellings of the member, the capitalised one first; a missing, empty or non-string
// value falls through to the other. The text comes back unchecked, so callers still pass it to
// IsAccountId.
std::string AccountIdOfRecord(const SaveJson::Document& record) {
    if (!record.is_object()) return {};
    for (const char* member : {"AccountId", "accountId"}) {
        const auto it = record.find(member);
        if (it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return {};
}

}  // namespace

// Exactly 64 characters, digits or a to f; upper-case hex is refused. An accepted id therefore has
// no dots or separators, which is what lets it serve as a folder name in the quarantine.
bool SdkLocalSaveOwner::IsAccountId(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::vector<std::filesystem::path> SdkLocalSaveOwner::SaveFiles() { return SaveFilesInMoveOrder(); }

std::filesystem::path SdkLocalSaveOwner::MarkerPath() { return SaveController::SaveFolder() / MarkerFileName; }

// Only builds the path. TryQuarantineLocalSave checks the id before it calls this, because the id
// becomes a path component as it stands.
std::filesystem::path SdkLocalSaveOwner::QuarantineFolder(std::string_view ownerId) {
    return SaveController::SaveFolder() / QuarantineFolderName / std::string(ownerId);
}

// Keeps a marker that could not be read apart from one that was read but holds no id: Resolve
// fails on the first so that it can be tried again, and treats the second as a save of unknown
// owner.
SdkLocalSaveOwner::OwnerRead SdkLocalSaveOwner::ReadOwner() {
    OwnerRead read;
    const auto fs = SaveController::SaveFileSystem();
    const std::filesystem::path path = MarkerPath();
    // A missing marker is not an error: the result goes back as constructed, with no owner id set.
    if (fs->KindOf(path) == engine::FileKind::Missing) return read;
    std::string text;
    if (const auto status = fs->ReadAll(path, text); !status.Ok()) {
        read.state = OwnerState::Unreadable;
        read.error = Describe(status);
        SdkDiagnostics::Warn("local_save_owner_unreadable", status.kind);
        return read;
    }
    const std::string_view id = Trim(text);
    if (!IsAccountId(id)) {
        read.state = OwnerState::Invalid;
        read.error = "EINVAL: the owner marker holds no account id";
        SdkDiagnostics::Warn("local_save_owner_unreadable", "invalid");
        return read;
    }
    read.state = OwnerState::Owner;
    read.ownerId = std::string(id);
    return read;
}

// Writes the id to a temporary file, renames it over the marker, syncs the folder and reads the
// marker back. The marker's own name is touched only once the temporary file is written, so a
// failed write leaves the previous marker as it was.
bool SdkLocalSaveOwner::TryWriteOwner(const std::string& accountId, std::string& error) {
    error.clear();
    if (accountId.empty()) {
        error = "account id is empty";
        return false;
    }
    if (!IsAccountId(accountId)) {
        error = "account id is not 64 lower-case hex digits";
        return false;
    }
    const auto fs = SaveController::SaveFileSystem();
    const std::filesystem::path path = MarkerPath();
    const std::filesystem::path temp = MarkerTempPath();
    engine::FileStatus status = fs->CreateDirectories(path.parent_path());
    if (status.Ok()) status = fs->WriteAll(temp, accountId, true);
    if (status.Ok()) status = fs->Rename(temp, path);
    if (!status.Ok()) {
        // Removes whatever the failed step left under the temporary name; the result is ignored
        // because the first failure is the one to report.
        fs->Delete(temp);
        error = Describe(status);
        return false;
    }
    // The rename is not sure to survive a power loss until the folder is synced. From here on a
    // false return does not mean the old marker is still there: the new one already has its name.
    if (status = fs->SyncDirectory(path.parent_path()); !status.Ok()) {
        error = Describe(status);
        return false;
    }
    std::string back;
    if (status = fs->ReadAll(path, back); !status.Ok()) {
        error = Describe(status);
        return false;
    }
    if (Trim(back) != accountId) {
        error = "owner marker read-back mismatch";
        return false;
    }
    return true;
}

// Only the marker's own deletion decides the result; a leftover temporary file is removed on the
// way and its status ignored.
bool SdkLocalSaveOwner::ClearOwner() {
    const auto fs = SaveController::SaveFileSystem();
    fs->Delete(MarkerTempPath());
    if (const auto status = fs->Delete(MarkerPath()); !status.Ok()) {
        SdkDiagnostics::Warn("local_save_owner_clear_failed", status.kind);
        return false;
    }
    return true;
}

// The steps run in a fixed order: check the id, create the folder, archive what is owed, move the
// files, clear the marker. A failure in any step before the last returns false with the marker
// untouched, so a marker that names the owner still does, and the next attempt sends the remaining
// files to the same folder.
bool SdkLocalSaveOwner::TryQuarantineLocalSave(const std::string& ownerId, std::string& error) {
    error.clear();
    if (ownerId.empty()) {
        error = "owner id is empty";
        return false;
    }
    // The id names a folder: nothing but an account id (or the unclaimed owner) may become one.
    if (ownerId != UnclaimedOwnerId && !IsAccountId(ownerId)) {
        error = "owner id is not an account id";
        return false;
    }
    if (!SaveController::instance) {
        error = "SaveController is not initialized";
        return false;
    }
    try {
        const auto fs = SaveController::SaveFileSystem();
        const std::filesystem::path folder = QuarantineFolder(ownerId);
        if (const auto status = fs->CreateDirectories(folder); !status.Ok()) {
            error = Describe(status);
            return false;
        }
        // What the owner was owed must come back when it signs in here again, whatever happens to
        // the quarantined files: it goes to its carry-over file before anything moves.
        if (ownerId != UnclaimedOwnerId) {
            if (const auto snapshot = SaveController::CaptureSnapshot()) {
                const auto owed = SdkPendingCarryOver::Collect(ownerId, *snapshot);
                std::string archiveError;
                // Nothing owed means no archive call. A failed archive stops the quarantine while
                // every save file is still in place.
                if ((!owed.purchases.empty() || !owed.receipts.empty() || !owed.ledger.empty()) &&
                    !SdkPendingCarryOver::TryArchive(ownerId, owed.purchases, owed.receipts, owed.ledger,
                                                     archiveError)) {
                    error = "carry-over merge failed: " + archiveError;
                    return false;
                }
            }
        }
        // The move's own failure text is kept apart from the error that TryEvictDefaultFile
        // receives, and replaces it below because it tells which file operation failed.
        std::string moveError;
        const bool moved = SaveController::TryEvictDefaultFile(
            [&] {
                for (const auto& source : SaveFilesInMoveOrder()) {
                    if (fs->KindOf(source) == engine::FileKind::Missing) continue;
                    const std::filesystem::path target = folder / source.filename();
                    engine::FileStatus status;
                    // A file left by an earlier quarantine of this owner is renamed out of the way
                    // first. With no such file status stays Ok and the move goes ahead, and if
                    // KeepAside fails the source is not moved.
                    if (fs->KindOf(target) != engine::FileKind::Missing) status = KeepAside(*fs, target);
                    if (status.Ok()) status = fs->RenameNoReplace(source, target);
                    if (!status.Ok()) {
                        moveError = Describe(status);
                        return false;
                    }
                    engine::CrashPoint("quarantine.moved");
                }
                // Each move changes two folders. The quarantine folder is synced first, so the new
                // entry is on disk before the removal from the save folder is made lasting.
                engine::FileStatus status = fs->SyncDirectory(folder);
                if (status.Ok()) status = fs->SyncDirectory(SaveController::SaveFolder());
                if (!status.Ok()) moveError = Describe(status);
                return status.Ok();
            },
            error);
        if (!moved) {
            if (!moveError.empty()) error = moveError;
            return false;
        }
        ClearOwner();
        return true;
    } catch (const std::exception& e) {
        // Only the exception's type is reported, since the message of a filesystem exception can
        // contain the path and with it the account id.
        error = "quarantine failed: " + SdkDiagnostics::TypeName(e);
        return false;
    }
}

// Returns the first valid account id found in container order, even if later records name another
// account. An empty result covers a save that cannot be parsed as well as one without such
// records.
std::string SdkLocalSaveOwner::FindEmbeddedOwner(std::string_view saveJson) {
    SaveJson::Document save;
    try {
        save = SaveJson::Parse(saveJson);
    } catch (const std::exception&) {
        return {};
    }
    const auto containers = save.is_object() ? save.find("containers") : save.end();
    if (!save.is_object() || containers == save.end() || !containers->is_array()) return {};
    for (const auto& container : *containers) {
        if (!container.is_object()) continue;
        const auto key = container.find("key");
        const auto json = container.find("json");
        if (key == container.end() || !key->is_string() || json == container.end() || !json->is_string()) continue;
        const std::string& name = key->get_ref<const std::string&>();
        // Two layouts are searched: the ledger carries the account id on its top-level object,
        // while snapshots and receipts hold arrays of records that each carry their own.
        const bool records = name == RewardStoreKeys::PurchaseSnapshots || name == RewardStoreKeys::RedeemReceipts;
        if (!records && name != RewardStoreKeys::Ledger) continue;
        SaveJson::Document object;
        try {
            object = SaveJson::Parse(json->get_ref<const std::string&>());
        } catch (const std::exception&) {
            // One unreadable container does not end the search; a later one may still name the
            // owner.
            continue;
        }
        if (!object.is_object()) continue;
        if (!records) {
            if (const std::string id = AccountIdOfRecord(object); IsAccountId(id)) return id;
            continue;
        }
        for (const auto& [member, value] : object.items()) {
            if (!value.is_array()) continue;
            for (const auto& record : value)
                if (const std::string id = AccountIdOfRecord(record); IsAccountId(id)) return id;
        }
    }
    return {};
}

// The answer for a save that must not be kept once the start-up window has closed. The gate is
// shut before the hook runs, so purchase results are already held back when a rebuild begins.
// Exceptions from the hook are logged and swallowed, so the caller gets Failed either way.
SdkLocalSaveOwner::Outcome SdkLocalSaveOwner::Refuse(std::string reason, std::string& error) {
    error = std::move(reason);
    CloseCommerceGate();
    if (OnRebuildRequired) {
        try {
            OnRebuildRequired();
        } catch (const std::exception& e) {
            SdkDiagnostics::Error("local_save_rebuild_failed", SdkDiagnostics::TypeName(e));
        } catch (...) {
            SdkDiagnostics::Error("local_save_rebuild_failed", "unknown");
        }
    }
    return Outcome::Failed;
}

SdkLocalSaveOwner::Outcome SdkLocalSaveOwner::Isolate(const std::string& ownerId, const std::string& accountId,
                                                      std::string& error) {
    if (!TryQuarantineLocalSave(ownerId, error)) {
        SdkDiagnostics::Error("local_save_isolation_failed", ErrorKind(error));
        return Outcome::IsolationFailed;
    }
    // From here on the save is set aside whatever else fails: the caller rebuilds either way, and
    // the next resolution finds an unowned empty save to claim.
    std::string resetError;
    // On failure this returns before the marker is written, so the new account is not recorded as
    // owner of a save that was not confirmed empty.
    if (!SaveController::TryReplaceAllFromSnapshot(std::string(EmptySaveJson), resetError)) {
        error = "empty profile projection failed: " + resetError;
        return Outcome::SetAside;
    }
    // A failed write still counts as SetAside but leaves its text in error; success leaves error
    // empty. TryResolveBeforeCloudSync relies on that difference.
    TryWriteOwner(accountId, error);
    return Outcome::SetAside;
}

SdkLocalSaveOwner::Outcome SdkLocalSaveOwner::Resolve(const std::function<bool()>& hasPersistableLocalData,
                                                      std::string& error) {
    error.clear();
    const std::string accountId = SdkDiagnostics::CurrentAccountId();
    if (accountId.empty()) return Outcome::NoAccount;
    // Read once, so a single resolution follows one rule throughout even if the window closes
    // while it runs.
    const bool mayChange = SdkStartupWindow::IsOpen();

    const OwnerRead marker = ReadOwner();
    if (marker.state == OwnerState::Unreadable) {
        // The disk did not answer: another try may read it.
        error = marker.error;
        return Outcome::Failed;
    }
    // A marker that holds no account id says someone owned the save, not who: its progress goes
    // aside as nobody's rather than to whoever signs in, and a retry could never read it better.
    const bool damaged = marker.state == OwnerState::Invalid;
    if (damaged) SdkDiagnostics::Warn("local_save_owner_invalid", "treated_as=unclaimed");
    std::string foreign;
    if (marker.state == OwnerState::Owner) {
        if (marker.ownerId == accountId) return Outcome::Owned;
        foreign = marker.ownerId;
    } else {
        const std::optional<std::string> snapshot = SaveController::CaptureSnapshot();
        const std::string embedded = snapshot ? FindEmbeddedOwner(*snapshot) : std::string();
        if (!embedded.empty() && embedded != accountId) {
            foreign = embedded;
        } else if (embedded.empty() && (hasPersistableLocalData || damaged)) {
            // A damaged marker counts as progress only until the callback answers. With a damaged
            // marker and a callback that returns false, the save is claimed for this account; with
            // no callback it is isolated as unclaimed. When the embedded id matches the account,
            // this question is skipped.
            bool progress = damaged;
            try {
                // If the callback throws, the outcome is Failed and nothing is claimed or moved,
                // because a guess either way could give progress to the wrong account.
                if (hasPersistableLocalData) progress = hasPersistableLocalData();
            } catch (const std::exception& e) {
                error = "local progress cannot be judged: " + SdkDiagnostics::TypeName(e);
                return Outcome::Failed;
            } catch (...) {
                error = "local progress cannot be judged: unknown";
                return Outcome::Failed;
            }
            // Progress nobody can be told the owner of is not given to whoever signs in first.
            if (progress) {
                if (!mayChange) return Refuse("local save is not claimed by this account", error);
                return Isolate(std::string(UnclaimedOwnerId), accountId, error);
            }
        }
        if (foreign.empty()) {
            // Nothing here belongs to anyone else: the save is this account's from now on. Outside
            // the start-up window the marker waits for the next start.
            if (mayChange && !TryWriteOwner(accountId, error)) return Outcome::Failed;
            return Outcome::Owned;
        }
    }
    // Reached with an owner taken from the marker or from the embedded records; the log gets only
    // a short hash of the id.
    SdkDiagnostics::Warn("local_save_foreign_owner", "owner=" + SdkDiagnostics::Hash8(foreign));
    if (!mayChange) return Refuse("local save belongs to another account", error);
    return Isolate(foreign, accountId, error);
}

bool SdkLocalSaveOwner::EnsureOwnership(bool& quarantined, std::function<bool()> hasPersistableLocalData) {
    std::string error;
    return EnsureOwnership(quarantined, error, std::move(hasPersistableLocalData));
}

// Returns true when start-up may go on with this save. On false, quarantined tells the two cases
// apart: true means the save was moved away and start-up must begin again, false means nothing was
// settled and the player is asked to retry.
bool SdkLocalSaveOwner::EnsureOwnership(bool& quarantined, std::string& error,
                                        std::function<bool()> hasPersistableLocalData) {
    quarantined = false;
    try {
        switch (Resolve(hasPersistableLocalData, error)) {
            // With nobody signed in there is no owner to compare, so the save is left alone and
            // start-up is not held up.
            case Outcome::NoAccount:
            case Outcome::Owned: return true;
            case Outcome::SetAside: quarantined = true; return false;
            case Outcome::Failed:
            case Outcome::IsolationFailed: return false;
        }
    } catch (const std::exception& e) {
        error = "ownership check failed: " + SdkDiagnostics::TypeName(e);
    }
    return false;
}

// Stricter than EnsureOwnership: a missing account is a failure here, because a cloud copy can
// only be matched to a known account.
bool SdkLocalSaveOwner::TryResolveBeforeCloudSync(std::function<bool()> hasPersistableLocalData, std::string& error) {
    try {
        switch (Resolve(hasPersistableLocalData, error)) {
            case Outcome::NoAccount: error = "no authenticated account"; return false;
            case Outcome::Owned: return true;
            // A save set aside is good enough for the sync only if the empty save and the new
            // marker both succeeded, which an empty error shows.
            case Outcome::SetAside: return error.empty();
            case Outcome::Failed:
            case Outcome::IsolationFailed: return false;
        }
    } catch (const std::exception& e) {
        error = "ownership check failed: " + SdkDiagnostics::TypeName(e);
    }
    return false;
}

}  // namespace game
