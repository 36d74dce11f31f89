#pragma once
// The device's session: the terms version the player accepted, who is signed in, and the
// account keys of every account used on this device (so switching back needs no new link).
// Kept in <dataDir>/host/session.json, readable by the owner only; written through a temp
// file, fsync and rename, so a kill leaves the old file or the new one, never half of one.
//
// The file never holds a user id: an account is kept as the SHA-256 hex of its id (the game's
// account id) next to its key. The key alone signs in, and the server's answer names the user,
// so the raw id is known in memory from the first sign-in of a run on.
#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct KnownAccount {
    std::string accountId;  // SHA-256 hex of the user id
    std::string accountKey;
    std::string userId;  // "" until the server named it this run; never saved
};

struct SessionData {
    std::string termsVersion;
    std::string userId;  // the signed-in user, as the server named it this run ("" after a load)
    std::string accountKey;
    std::string sessionToken;
    std::vector<KnownAccount> accounts;
    std::string accountId;  // of the current account; what the file keeps instead of userId

    // The current account's id: from the raw id when this run has it.
    std::string CurrentAccountId() const;
    bool HasStoredSession() const { return !CurrentAccountId().empty() && !accountKey.empty(); }
    // The device's account for a raw user id (matched by its hash) or for a label of KnownUsers();
    // nullptr when there is none.
    const KnownAccount* Find(const std::string& userOrLabel) const;
    // The key this device holds for `userOrLabel`, or "".
    std::string KeyFor(const std::string& userOrLabel) const;
    void Remember(const std::string& userId, const std::string& accountKey);
    // Makes `userId` the current account and remembers its key.
    void SignIn(const std::string& userId, const std::string& accountKey, const std::string& sessionToken);
    // Forgets who is signed in; the device's accounts stay.
    void ClearCurrent();
    // One label per account with a key, for "Continue as …": the raw id when this run knows it,
    // else "player " and the first 8 hex digits of the account id.
    std::vector<std::string> KnownUsers() const;
    static std::string Label(const KnownAccount& account);
};

class SessionStore {
public:
    explicit SessionStore(std::filesystem::path folder);

    const std::filesystem::path& File() const { return file_; }
    // A missing file is an empty session. A damaged one is moved aside (logged) and is an empty
    // session too: the player signs in again rather than the game failing to start. A file of the
    // older layout, with raw user ids, is read by their hashes and written again without them.
    SessionData Load();
    // False (logged) when the file could not be written; the old one is then still in place.
    bool Save(const SessionData& data);

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

}  // namespace host
