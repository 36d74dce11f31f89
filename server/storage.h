#pragma once
// What the backend keeps, as the handlers see it. The handlers speak only to this interface, so a
// deployment can put another database behind it without touching them. Every method that changes
// more than one row does it in one transaction of the implementation: a method either happens
// whole or not at all, and a crash half-way leaves nothing half-written.
//
// Secrets (account keys, link codes, session tokens) arrive here already hashed; the storage never
// sees one in the clear.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A storage that cannot do what was asked for a reason outside the request: a damaged or
// unreadable file, a full disk, a schema newer than this program. Handlers answer it with
// 500 INTERNAL; the message is for the operator's log.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AccountRecord {
    std::string userId;
    int64_t createdAtUnix = 0;
    int keyCount = 0;  // devices that hold an account key
    int activeSessionCount = 0;
};

// A new session, handed to the storage together with the change that opens it.
struct NewSession {
    std::string tokenHash;
    int64_t expiresAtUnix = 0;
};

struct SnapshotRecord {
    int64_t version = 0;  // 0: nothing stored yet
    std::string text;
    int64_t updatedAtUnix = 0;
};

struct SnapshotWrite {
    bool written = false;
    int64_t version = 0;  // the new version when written, else the stored one
};

struct CatalogRecord {
    int64_t revision = 0;  // 0: no catalogue yet
    std::string iapJson;   // the offers, a JSON array as text
    int64_t updatedAtUnix = 0;
};

namespace TransactionState {
inline constexpr const char* Started = "STARTED";
inline constexpr const char* Canceled = "CANCELED";
inline constexpr const char* StartFailed = "START_FAILED";
inline constexpr const char* Pending = "PENDING";
inline constexpr const char* Verified = "VERIFIED";
inline constexpr const char* Finished = "FINISHED";
inline constexpr const char* Refused = "REFUSED";
}  // namespace TransactionState

struct TransactionRecord {
    std::string transactionKey;
    std::string userId;
    std::string productId;
    std::string clientPurchaseId;
    std::string state;
    std::string rewardJson;  // "" when the purchase carries no bonus
    int64_t createdAtUnix = 0;
    int64_t updatedAtUnix = 0;
};

enum class StartPurchaseResult { Started, ClientPurchaseIdUsed, TransactionKeyUsed };

struct TransitionResult {
    bool changed = false;                    // the state was one of `from` and is now `to`
    std::optional<TransactionRecord> after;  // the record as it stands now; empty: no such key for that user
};

struct GiftCodeRecord {
    std::string code;
    std::string rewardJson;  // handed to the client as it is, whatever it holds
    int64_t maxUses = 0;     // over all accounts; 0: no cap
    bool perAccountOnce = false;
    int64_t expiresAtUnix = 0;  // 0: never
    int64_t eventEndUnix = 0;   // 0: no event
    int64_t uses = 0;
    int64_t createdAtUnix = 0;
};

enum class RedeemStatus { Redeemed, UnknownCode, EventEnded, Expired, AlreadyUsed, LimitReached };

struct RedeemOutcome {
    RedeemStatus status = RedeemStatus::UnknownCode;
    std::string rewardJson;  // set when redeemed
};

// One successful use of a gift code by one account, as it was answered.
struct RedemptionRecord {
    std::string code;
    std::string transactionKey;
    std::string rewardJson;
    int64_t redeemedAtUnix = 0;
};

struct TelemetryEvent {
    std::string name;
    std::string propsJson;  // a JSON object as text
    int64_t atUnix = 0;
};

// An account's id from its sequence number ("u-0001"): the same in every storage, so an account
// keeps its id when the backend moves to another database.
inline std::string FormatUserId(int64_t seq) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "u-%04" PRId64, seq);
    return buf;
}

class Storage {
public:
    virtual ~Storage() = default;

    virtual int SchemaVersion() = 0;

    // --- accounts, keys, sessions ---
    // A new account with its first device key, a session and the acceptance of `termsVersion`;
    // returns its user id ("u-0001", ...).
    virtual std::string CreateAccount(std::string_view accountKeyHash, const NewSession& session,
                                      std::string_view termsVersion, int64_t nowUnix) = 0;
    // Opens the session for the account that holds `accountKeyHash` and returns its user id; ""
    // when no account holds it. A non-empty `userId` must be that account (else ""), so a device
    // that knows whom it signs in as is refused a key of somebody else. An empty one is whoever
    // holds the key: a device that keeps only a hash of its user id still signs in.
    virtual std::string SignInWithKey(std::string_view userId, std::string_view accountKeyHash,
                                      const NewSession& session, std::string_view termsVersion, int64_t nowUnix) = 0;
    // Uses up the user's unexpired, unused link code, adds the new device's key and opens the
    // session; false when the code is not a live one of that user.
    virtual bool SignInWithLinkCode(std::string_view userId, std::string_view linkCodeHash,
                                    std::string_view newAccountKeyHash, const NewSession& session,
                                    std::string_view termsVersion, int64_t nowUnix) = 0;
    // The user of a live session, or nothing for an unknown, revoked or expired one.
    virtual std::optional<std::string> SessionUser(std::string_view tokenHash, int64_t nowUnix) = 0;
    virtual void RevokeSession(std::string_view tokenHash, int64_t nowUnix) = 0;
    virtual void AddLinkCode(std::string_view userId, std::string_view linkCodeHash, int64_t expiresAtUnix,
                             int64_t nowUnix) = 0;
    virtual bool AccountExists(std::string_view userId) = 0;
    virtual std::vector<AccountRecord> ListAccounts(int64_t nowUnix) = 0;

    // --- replay protection ---
    // Records the nonce; false when it was already recorded.
    virtual bool RecordNonce(std::string_view appId, std::string_view nonce, int64_t nowUnix) = 0;
    virtual void PurgeNoncesBefore(int64_t unix) = 0;

    // --- terms ---
    // The latest published version, "" when none.
    virtual std::string CurrentTermsVersion() = 0;
    virtual bool TermsVersionKnown(std::string_view version) = 0;
    // Publishes a version as the current one (again, if it was published before).
    virtual void PublishTermsVersion(std::string_view version, int64_t nowUnix) = 0;
    virtual void RecordAcceptance(std::string_view userId, std::string_view version, int64_t nowUnix) = 0;
    virtual std::vector<std::string> AcceptedVersions(std::string_view userId) = 0;

    // --- cloud copy ---
    virtual SnapshotRecord GetSnapshot(std::string_view userId) = 0;
    // Stores `text` only when the stored version is `baseVersion` (0: none stored yet).
    virtual SnapshotWrite PutSnapshot(std::string_view userId, int64_t baseVersion, std::string_view text,
                                      int64_t nowUnix) = 0;

    // --- store catalogue ---
    virtual CatalogRecord GetCatalog() = 0;
    // Replaces the offers and raises the revision by one; with `onlyIfRevision`, only when the
    // stored revision is that one. Returns the new revision, or nothing when the condition failed.
    virtual std::optional<int64_t> SetCatalog(std::string_view iapJson, std::optional<int64_t> onlyIfRevision,
                                              int64_t nowUnix) = 0;

    // --- purchases ---
    virtual StartPurchaseResult StartPurchase(const TransactionRecord& started) = 0;
    // The user's transaction, or nothing (also when it is another user's).
    virtual std::optional<TransactionRecord> GetTransaction(std::string_view userId, std::string_view key) = 0;
    // Moves the user's transaction to `to` when its state is one of `from`; `rewardJson`, when
    // given, replaces the stored one in the same change.
    virtual TransitionResult TransitionTransaction(std::string_view userId, std::string_view key,
                                                   const std::vector<std::string>& from, std::string_view to,
                                                   std::optional<std::string> rewardJson, int64_t nowUnix) = 0;
    // VERIFIED and not yet finished, oldest first.
    virtual std::vector<TransactionRecord> OpenTransactions(std::string_view userId) = 0;
    // Every transaction (of one user when `userId` is not empty), oldest first.
    virtual std::vector<TransactionRecord> ListTransactions(std::string_view userId) = 0;

    // --- gift codes ---
    // False when the code exists already.
    virtual bool AddGiftCode(const GiftCodeRecord& code) = 0;
    virtual std::vector<GiftCodeRecord> ListGiftCodes() = 0;
    // Checks the event end, the expiry, the account's earlier use and the cap, and records the use,
    // all in one change: two accounts racing for the last use of a capped code never both win.
    virtual RedeemOutcome RedeemCode(std::string_view userId, std::string_view code, std::string_view transactionKey,
                                     int64_t nowUnix) = 0;
    // The account's successful uses from `sinceUnix` on, newest first, at most `limit`, one per
    // transaction key (a code used again under the same key is its newest use). The reward is the
    // one answered at the time, even if the code's reward was changed since.
    virtual std::vector<RedemptionRecord> RecentRedemptions(std::string_view userId, int64_t sinceUnix,
                                                            size_t limit) = 0;

    // --- telemetry ---
    // All events of a batch are kept, or none. `userId` may be empty.
    virtual void AddTelemetry(std::string_view userId, const std::vector<TelemetryEvent>& events, int64_t nowUnix) = 0;
    virtual int64_t TelemetryCount() = 0;
};

}  // namespace server
