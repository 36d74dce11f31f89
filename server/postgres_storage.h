#pragma once
// The backend's storage in a PostgreSQL database, for a backend that several mergeshire-server
// instances share: everything an instance needs to answer a request (sessions, nonces, codes,
// purchases) is in the database, so any instance answers any player.
//
// - The same tables and schema versions as the SQLite file; migrations run in order, each in its
//   own transaction under an advisory lock, so instances starting together migrate once. A
//   database with a newer schema is refused.
// - Races between instances are settled by the database, not by a mutex: a change that reads
//   before it writes locks the row it depends on (a gift code, a transaction, an account's
//   snapshot) or writes conditionally in one statement, under READ COMMITTED. A serialisation
//   failure or a deadlock the server reports anyway is retried a few times.
// - A small pool of connections, one per request thread that is inside the storage at the
//   moment; connections are made on demand and kept.
// - A connection found dead is replaced once and the method runs again when nothing of it can
//   have been committed; a change whose COMMIT went out without an answer is reported as a
//   StorageError rather than repeated, since it may have been stored.
// - Every value goes to the server as a parameter; no statement is built from a value.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage.h"

struct pg_conn;

namespace server {

class PostgresStorage final : public Storage {
public:
    // Connects to `url` (postgresql://user:password@host:port/dbname?...) and migrates. Throws
    // StorageError for a database that cannot be reached or has a newer schema; the message names
    // the host, port and database, never the password.
    explicit PostgresStorage(const std::string& url);
    ~PostgresStorage() override;
    PostgresStorage(const PostgresStorage&) = delete;
    PostgresStorage& operator=(const PostgresStorage&) = delete;

    // True for a --db value that names a PostgreSQL database.
    static bool IsUrl(std::string_view text);
    // host:port/dbname of a URL, for logs: what is safe to print of it.
    static std::string Describe(const std::string& url);
    // The newest schema this program knows (the same numbers as the SQLite file's).
    static int KnownSchemaVersion();

    int SchemaVersion() override;

    std::string CreateAccount(std::string_view accountKeyHash, const NewSession& session, std::string_view termsVersion,
                              int64_t nowUnix) override;
    std::string SignInWithKey(std::string_view userId, std::string_view accountKeyHash, const NewSession& session,
                              std::string_view termsVersion, int64_t nowUnix) override;
    bool SignInWithLinkCode(std::string_view userId, std::string_view linkCodeHash, std::string_view newAccountKeyHash,
                            const NewSession& session, std::string_view termsVersion, int64_t nowUnix) override;
    std::optional<std::string> SessionUser(std::string_view tokenHash, int64_t nowUnix) override;
    void RevokeSession(std::string_view tokenHash, int64_t nowUnix) override;
    void AddLinkCode(std::string_view userId, std::string_view linkCodeHash, int64_t expiresAtUnix,
                     int64_t nowUnix) override;
    bool AccountExists(std::string_view userId) override;
    std::vector<AccountRecord> ListAccounts(int64_t nowUnix) override;

    bool RecordNonce(std::string_view appId, std::string_view nonce, int64_t nowUnix) override;
    void PurgeNoncesBefore(int64_t unix) override;

    std::string CurrentTermsVersion() override;
    bool TermsVersionKnown(std::string_view version) override;
    void PublishTermsVersion(std::string_view version, int64_t nowUnix) override;
    void RecordAcceptance(std::string_view userId, std::string_view version, int64_t nowUnix) override;
    std::vector<std::string> AcceptedVersions(std::string_view userId) override;

    SnapshotRecord GetSnapshot(std::string_view userId) override;
    SnapshotWrite PutSnapshot(std::string_view userId, int64_t baseVersion, std::string_view text,
                              int64_t nowUnix) override;

    CatalogRecord GetCatalog() override;
    std::optional<int64_t> SetCatalog(std::string_view iapJson, std::optional<int64_t> onlyIfRevision,
                                      int64_t nowUnix) override;

    StartPurchaseResult StartPurchase(const TransactionRecord& started) override;
    std::optional<TransactionRecord> GetTransaction(std::string_view userId, std::string_view key) override;
    TransitionResult TransitionTransaction(std::string_view userId, std::string_view key,
                                           const std::vector<std::string>& from, std::string_view to,
                                           std::optional<std::string> rewardJson, int64_t nowUnix) override;
    std::vector<TransactionRecord> OpenTransactions(std::string_view userId) override;
    std::vector<TransactionRecord> ListTransactions(std::string_view userId) override;

    bool AddGiftCode(const GiftCodeRecord& code) override;
    std::vector<GiftCodeRecord> ListGiftCodes() override;
    RedeemOutcome RedeemCode(std::string_view userId, std::string_view code, std::string_view transactionKey,
                             int64_t nowUnix) override;
    std::vector<RedemptionRecord> RecentRedemptions(std::string_view userId, int64_t sinceUnix,
                                                    size_t limit) override;

    void AddTelemetry(std::string_view userId, const std::vector<TelemetryEvent>& events, int64_t nowUnix) override;
    int64_t TelemetryCount() override;

    class Session;

private:
    enum class Isolation { None, ReadCommitted, Serializable };
    // Runs `body` on a pooled connection, inside a transaction unless `isolation` is None, with
    // the retries described above.
    void Run(Isolation isolation, const std::function<void(Session&)>& body);
    pg_conn* Acquire();
    void Release(pg_conn* conn);
    pg_conn* Connect();
    void Migrate();

    std::string url_;
    std::string where_;  // host:port/dbname, for messages
    std::mutex poolMutex_;
    std::vector<pg_conn*> idle_;
};

}  // namespace server
