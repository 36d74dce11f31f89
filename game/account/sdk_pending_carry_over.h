#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_receipt_store.h"

namespace game {

// What an account takes along when its progress leaves the live save of this device (a sign-out,
// a save set aside for another account): its open purchase records, its gift-code receipts and
// the ledger keys that say what was already paid. They wait in "sdk_pending/<account id>.json",
// beside the save, until the account signs in here again and they go back into its save, so a
// purchase verified or a gift granted while someone else played is still paid once and only once.
//
// The file is compact JSON, members in this order: accountId, archivedAtUnix, purchases (the
// purchase records as the save writes them), receipts (the receipts, the same way), ledger (the
// processed keys, oldest first). Its companions are ".tmp" (a write in progress) and ".bak" (the
// version the last write replaced). Static, main thread; nothing throws out, a failure is false
// with the reason in `error`.
class SdkPendingCarryOver {
public:
    static constexpr std::string_view FolderName = "sdk_pending";
    static constexpr std::string_view Extension = ".json";
    static constexpr std::string_view TempExtension = ".tmp";
    static constexpr std::string_view BackupExtension = ".bak";

    struct Contents {
        std::string accountId;
        int64_t archivedAtUnix = 0;
        std::vector<PurchaseSnapshotRecord> purchases;
        std::vector<RedeemReceiptRecord> receipts;
        std::vector<std::string> ledger;
    };

    // "<save folder>/sdk_pending/<account id>.json".
    static std::filesystem::path PathFor(std::string_view accountId);

    // Archives the signed-in account's records from the live save.
    static bool TryArchive(std::string& error);
    static bool TryArchive(const std::string& accountId, std::string& error);
    // Archives the records given (those of a save that is being set aside). A file not restored
    // yet keeps what it holds: the result is the union, without repeats (a purchase by its client
    // purchase id, a receipt by its transaction key, the newer receipt winning, a ledger key once).
    static bool TryArchive(const std::string& accountId, const std::vector<PurchaseSnapshotRecord>& purchases,
                           const std::vector<RedeemReceiptRecord>& receipts, const std::vector<std::string>& ledgerKeys,
                           std::string& error);

    // Merges the signed-in account's file into the live save, commits it, and removes the file.
    // False without an error when there is nothing to restore (no account, no file, or a file of
    // another account, which stays). On any failure the live save is put back and the file stays.
    static bool TryRestore(std::string& error);

    // The records of one account in a save text (the live save's snapshot, or a save about to be
    // set aside): purchases and receipts stamped with that account or with none, and every ledger
    // key. A store that does not read gives nothing; a text that is not a save gives nothing.
    static Contents Collect(const std::string& accountId, std::string_view saveJson);

    // The file's text for `contents`, and its reading (records that do not convert are skipped,
    // a member that is missing or not an array gives none). Parse throws SaveJsonError for a text
    // that is not a JSON object.
    static std::string ToJson(const Contents& contents);
    static Contents Parse(std::string_view text);

    // Writes `json` to `path` so that it is either the whole new text or the previous file: the
    // temporary file is forced to the device and read back, the previous file is kept as ".bak",
    // the result is read back, and a failure after the replacement puts the previous file back.
    static bool TryWriteVerified(const std::filesystem::path& path, const std::string& json, std::string& error);
};

}  // namespace game
