#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// Which account the device's one local save belongs to. Several accounts may play on one device
// in turn; a save must never be played, uploaded or merged into by an account it is not theirs,
// nor be lost when another account signs in. The owner is kept in "player_owner.json" beside the
// save (the account id as plain text); a save that belongs to someone else is moved whole into
// "account_quarantine/<owner id>/" and the signed-in account starts from an empty save, while
// the owner's open purchases, receipts and ledger keys wait in its carry-over file for its return.
//
// The save is only moved, reset or bound while the start-up window is open: later, controllers
// already hold its objects, so a mismatch then only refuses and asks for a rebuild from the boot
// entry. Static, main thread; nothing throws out, a failure is false with the reason in `error`.
class SdkLocalSaveOwner {
public:
    static constexpr std::string_view MarkerFileName = "player_owner.json";
    static constexpr std::string_view QuarantineFolderName = "account_quarantine";
    // The owner of a save that had progress but no owner anyone could tell.
    static constexpr std::string_view UnclaimedOwnerId = "unclaimed";
    static constexpr std::string_view EmptySaveJson = R"({"containers":[]})";

    enum class OwnerState {
        Absent,      // no marker: nobody has claimed the save yet
        Owner,       // the marker names an account
        Invalid,     // a marker that does not hold an account id
        Unreadable,  // a marker that could not be read
    };
    struct OwnerRead {
        OwnerState state = OwnerState::Absent;
        std::string ownerId;  // Owner only
        std::string error;    // Invalid and Unreadable: "kind: message"
    };

    // Called when a mismatch is found outside the start-up window: start-up code schedules a
    // rebuild from the boot entry, where the save can be set aside safely.
    static inline std::function<void()> OnRebuildRequired;

    // 64 lower-case hex digits: what SdkDiagnostics::AccountId makes, and nothing else.
    static bool IsAccountId(std::string_view text);

    static std::filesystem::path MarkerPath();
    // The save file and its companions (temporary, backup, final, legacy), in the order a
    // quarantine moves them.
    static std::vector<std::filesystem::path> SaveFiles();
    static std::filesystem::path QuarantineFolder(std::string_view ownerId);

    static OwnerRead ReadOwner();
    // Writes the marker through a temporary file (flushed, renamed, folder synced) and reads it back.
    static bool TryWriteOwner(const std::string& accountId, std::string& error);
    // Removes the marker; false (with a warning) when it could not be removed.
    static bool ClearOwner();

    // Moves the save and its companions into the owner's quarantine folder, after archiving the
    // owner's records to its carry-over file; the live save is empty afterwards and the marker
    // cleared. Nothing in the quarantine is ever deleted. A move that fails stops there: the files
    // not moved yet and the marker stay as they were.
    static bool TryQuarantineLocalSave(const std::string& ownerId, std::string& error);

    // The save belongs to the signed-in account once this returns true. True with nothing to do
    // when nobody is signed in. False with `quarantined` set when the save was set aside (or
    // reset) and the game must be rebuilt from the boot entry; false without it when that could
    // not be done (the caller offers a retry). `hasPersistableLocalData` judges whether an unowned
    // save holds progress worth keeping apart; without it such a save is simply claimed.
    static bool EnsureOwnership(bool& quarantined, std::function<bool()> hasPersistableLocalData = nullptr);
    static bool EnsureOwnership(bool& quarantined, std::string& error,
                                std::function<bool()> hasPersistableLocalData = nullptr);
    // The same resolution before the first cloud sync: true once the local save belongs to the
    // signed-in account (also right after setting another account's save aside), so the cloud
    // copy may be compared with it or applied to it.
    static bool TryResolveBeforeCloudSync(std::function<bool()> hasPersistableLocalData, std::string& error);

    // The first account id a save text carries in its purchase records, receipts or ledger, or "".
    static std::string FindEmbeddedOwner(std::string_view saveJson);

private:
    enum class Outcome { NoAccount, Owned, SetAside, Failed, IsolationFailed };
    static Outcome Resolve(const std::function<bool()>& hasPersistableLocalData, std::string& error);
    static Outcome Isolate(const std::string& ownerId, const std::string& accountId, std::string& error);
    static Outcome Refuse(std::string reason, std::string& error);
};

}  // namespace game
