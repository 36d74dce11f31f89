/*
 * Keeps the device's current session and its known accounts in memory, and saves them as a JSON
 * file that names accounts by hash only. A raw user id lives in memory from sign-in on; after a
 * restart an account is known by its id until its user signs in again. Load returns an empty
 * session when the file is missing or damaged, moving a damaged one aside. Save writes a temporary
 * file, flushes it and renames it over the old one, so a failed save leaves the previous session
 * in place.
 */
#include "host/session_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "engine/core/json_limits.h"
#include "engine/core/log.h"
#include "engine/core/secure_random.h"
#include "game/sdk/sdk_diagnostics.h"

namespace host {

using game::SdkDiagnostics;
using nlohmann::json;

// The raw user id wins when this run has it; after a load only the stored hash is there.
std::string SessionData::CurrentAccountId() const {
    return userId.empty() ? accountId : SdkDiagnostics::AccountId(userId);
}

// Takes either a user id, matched through its hash, or the label "player " with the first 8 digits
// of the account id. The result points into accounts, so it must not be kept across a call that
// adds an account, such as Remember or SignIn.
const KnownAccount* SessionData::Find(const std::string& userOrLabel) const {
    // An empty string also has a hash, so it is turned away before the search.
    if (userOrLabel.empty()) return nullptr;
    const std::string hashed = SdkDiagnostics::AccountId(userOrLabel);
    for (const auto& a : accounts)
        if (a.accountId == hashed || userOrLabel == "player " + a.accountId.substr(0, 8)) return &a;
    return nullptr;
}

std::string SessionData::KeyFor(const std::string& userOrLabel) const {
    const KnownAccount* account = Find(userOrLabel);
    // An empty result means either an unknown account or one stored without a key.
    return account ? account->accountKey : std::string();
}

// Keeps one entry per account by comparing hashes. An entry loaded from disk has no user id;
// signing in again fills it in and replaces the key instead of adding a second entry.
void SessionData::Remember(const std::string& user, const std::string& key) {
    const std::string hashed = SdkDiagnostics::AccountId(user);
    for (auto& a : accounts) {
        if (a.accountId == hashed) {
            a.accountKey = key;
            a.userId = user;
            return;
        }
    }
    accounts.push_back({hashed, key, user});
}

void SessionData::SignIn(const std::string& user, const std::string& key, const std::string& token) {
    userId = user;
    accountId = SdkDiagnostics::AccountId(user);
    accountKey = key;
    sessionToken = token;
    Remember(user, key);
}

// Signing out drops only the current session. The known accounts and their keys stay, so the
// player can continue as one of them later, and so does the accepted terms version.
void SessionData::ClearCurrent() {
    userId.clear();
    accountId.clear();
    accountKey.clear();
    sessionToken.clear();
}

std::string SessionData::Label(const KnownAccount& account) {
    return account.userId.empty() ? "player " + account.accountId.substr(0, 8) : account.userId;
}

std::vector<std::string> SessionData::KnownUsers() const {
    std::vector<std::string> users;
    for (const auto& a : accounts)
        if (!a.accountKey.empty()) users.push_back(Label(a));
    return users;
}

SessionStore::SessionStore(std::filesystem::path folder)
    : folder_(std::move(folder)), file_(folder_ / "session.json") {}

namespace {

bool ReadText(const json& doc, const char* key, std::string& out) {
    const auto it = doc.find(key);
    // A missing key is fine and leaves the output as it was; only a value of another type is
    // refused.
    if (it == doc.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool IsAccountId(const std::string& id) {
    // Exactly 64 hex digits in lower case. Ids are compared as plain text, so an upper-case
    // spelling of the same hash would not match.
    return id.size() == 64 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The account id of one record: "accountId", or the hash of a raw "userId" the older layout kept.
// False when the record has neither or a malformed one.
bool ReadAccountId(const json& doc, std::string& out, bool& raw) {
    std::string id, user;
    if (!ReadText(doc, "accountId", id) || !ReadText(doc, "userId", user)) return false;
    // A stored accountId wins over a userId beside it. The raw flag is set only when a hash had to
    // be made, and it is not reset, so one such record anywhere marks the whole file.
    if (id.empty() && !user.empty()) {
        id = SdkDiagnostics::AccountId(user);
        raw = true;
    }
    // An empty id passes here, because a file saved while nobody is signed in has one at the top
    // level. Parse itself refuses an empty id inside the accounts list.
    if (!id.empty() && !IsAccountId(id)) return false;
    out = std::move(id);
    return true;
}

bool Parse(const std::string& text, SessionData& out, bool& raw) {
    json doc;
    std::string why;
    if (!engine::ParseJsonWithDepthLimit(text, doc, why) || !doc.is_object()) return false;
    // Everything is read into a local value and handed over at the end, so a refused file leaves
    // the caller's session untouched.
    SessionData data;
    if (!ReadText(doc, "termsVersion", data.termsVersion) || !ReadAccountId(doc, data.accountId, raw) ||
        !ReadText(doc, "accountKey", data.accountKey) || !ReadText(doc, "sessionToken", data.sessionToken))
        return false;
    if (const auto it = doc.find("accounts"); it != doc.end()) {
        if (!it->is_array()) return false;
        for (const auto& a : *it) {
            if (!a.is_object()) return false;
            KnownAccount account;
            // One malformed account refuses the whole file rather than being skipped.
            if (!ReadAccountId(a, account.accountId, raw) || !ReadText(a, "accountKey", account.accountKey) ||
                account.accountId.empty())
                return false;
            data.accounts.push_back(std::move(account));
        }
    }
    if (data.HasStoredSession()) {
        const bool known = std::any_of(data.accounts.begin(), data.accounts.end(),
                                       [&](const KnownAccount& a) { return a.accountId == data.accountId; });
        // The signed-in account is added when the list lacks it, so that Find and KnownUsers can
        // still reach it after the session is cleared.
        if (!known) data.accounts.push_back({data.accountId, data.accountKey, {}});
    }
    out = std::move(data);
    return true;
}

// Reads errno, so it must be called before another system call can change it.
std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

SessionData SessionStore::Load() {
    std::error_code ec;
    // No file is the normal state of a new device and gives an empty session without a log line.
    if (!std::filesystem::exists(file_, ec)) return {};
    std::ifstream in(file_, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    SessionData data;
    bool raw = false;
    // A file that could not be opened fails the stream check, and an empty one fails in Parse;
    // both end up in the damaged branch below.
    if ((in.good() || in.eof()) && Parse(buffer.str(), data, raw)) {
        // The older layout named users outright: it is not left on the disk until the next save.
        if (raw && Save(data)) engine::PlatformLog::Info("[host] the session file no longer names its users");
        return data;
    }
    // The random suffix keeps one damaged file from overwriting an earlier one.
    const auto aside = folder_ / ("session.json.damaged-" + engine::SecureRandom::NewId128Hex().substr(0, 8));
    std::filesystem::rename(file_, aside, ec);
    engine::PlatformLog::Error("[host] the session file was damaged and was moved aside (" +
                               aside.filename().string() + "); the player signs in again");
    return {};
}

bool SessionStore::Save(const SessionData& data) {
    json accounts = json::array();
    for (const auto& a : data.accounts) {
        // The user id itself is not written, only its hash.
        const std::string id = a.userId.empty() ? a.accountId : SdkDiagnostics::AccountId(a.userId);
        accounts.push_back({{"accountId", id}, {"accountKey", a.accountKey}});
    }
    const std::string text = json{{"termsVersion", data.termsVersion},
                                  {"accountId", data.CurrentAccountId()},
                                  {"accountKey", data.accountKey},
                                  {"sessionToken", data.sessionToken},
                                  {"accounts", accounts}}
                                 .dump(2);
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        engine::PlatformLog::Error("[host] session folder cannot be made: " + ec.message());
        return false;
    }
    // The temporary file lies in the same folder because a rename is atomic only within one file
    // system.
    const auto temp = folder_ / "session.json.tmp";
    // The file holds account keys and a session token, so only its owner may read or write it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        engine::PlatformLog::Error("[host] session not saved: " + Errno("open"));
        return false;
    }
    ::fchmod(fd, 0600);  // an older temp file may have had other bits
    size_t written = 0;
    bool ok = true;
    std::string why;
    // A write may take only part of the text: if 100 of 250 bytes go out, the next round starts at
    // byte 100. An interrupted call is simply repeated.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            why = Errno("write");
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a power cut could leave the final
    // name on an incomplete file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = Errno("fsync");
    }
    // The file is closed even after an earlier error, but that first error stays the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = Errno("close");
    }
    // The rename swaps the file in one step, so a reader finds either the old session or the new
    // one.
    if (ok && ::rename(temp.c_str(), file_.c_str()) != 0) {
        ok = false;
        why = Errno("rename");
    }
    if (!ok) {
        ::unlink(temp.c_str());
        engine::PlatformLog::Error("[host] session not saved: " + why);
        return false;
    }
    // Flushing the folder makes the rename itself last through a power cut. This is best effort:
    // the save counts as done even if the folder cannot be opened.
    if (const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace host
