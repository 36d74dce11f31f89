#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "game/commerce/reward_store_keys.h"
#include "game/save/save_object.h"

namespace game {

// Every transaction key whose reward reached this save, oldest first: what makes a purchase or
// a gift code pay once however often the host reports it. It lives in the main save file, so a
// key is only ever known together with the gems it paid.
//
// The save belongs to one account, and so does its ledger: AccountId is that account's id
// (SdkDiagnostics::AccountId, never the user id itself), written by the first delivery made
// while someone is signed in. A ledger of older saves has none until then.
class RewardLedger : public ISaveObject {
public:
    static constexpr const char* KEY = RewardStoreKeys::Ledger;
    // Keys older than the newest 2000 are forgotten.
    static constexpr size_t MaxKeys = 2000;

    std::vector<std::string> ProcessedKeys;
    std::string AccountId;

    // False for an empty key.
    bool Contains(std::string_view key) const;
    // Appends a new key, dropping the oldest beyond MaxKeys. False for an empty key or one
    // already held.
    bool Add(const std::string& key);
    // Whether deliveries for `accountId` may go into this ledger: it is unclaimed or theirs.
    bool IsOpenTo(std::string_view accountId) const { return AccountId.empty() || AccountId == accountId; }

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("ProcessedKeys", ProcessedKeys);
        v("AccountId", AccountId);
    }
};

}  // namespace game
