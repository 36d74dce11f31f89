#pragma once
// The device's session: the terms version the player accepted, who is signed in, and the
// account keys of every account used on this device (so switching back needs no new link).
// Kept in <dataDir>/host/session.json, readable by the owner only; written through a temp
// file, fsync and rename, so a kill leaves the old file or the new one, never half of one.
#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct KnownAccount {
    std::string userId;
    std::string accountKey;
};

struct SessionData {
    std::string termsVersion;
    std::string userId;
    std::string accountKey;
    std::string sessionToken;
    std::vector<KnownAccount> accounts;

    bool HasStoredSession() const { return !userId.empty() && !accountKey.empty(); }
    // The key this device holds for `userId`, or "".
    std::string KeyFor(const std::string& userId) const;
    void Remember(const std::string& userId, const std::string& accountKey);
    std::vector<std::string> KnownUsers() const;
};

class SessionStore {
public:
    explicit SessionStore(std::filesystem::path folder);

    const std::filesystem::path& File() const { return file_; }
    // A missing file is an empty session. A damaged one is moved aside (logged) and is an empty
    // session too: the player signs in again rather than the game failing to start.
    SessionData Load();
    // False (logged) when the file could not be written; the old one is then still in place.
    bool Save(const SessionData& data);

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

}  // namespace host
