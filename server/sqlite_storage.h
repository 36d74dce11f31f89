#pragma once
// The backend's storage in one SQLite file.
//
// - WAL journal, so readers never wait for the writer and a killed process leaves the last
//   committed state behind.
// - synchronous=FULL: every commit reaches the disk before the answer goes out. The backend answers
//   a purchase or a gift code only once its change is stored; with NORMAL a power cut could take
//   back a commit the client was already told about and the player would be paid twice or not at
//   all. The cost is one fsync per write, which a game backend's write rate never notices. The one
//   exception is the nonce every signed request records (see RecordNonce).
// - One connection behind a mutex, shared by the server's worker threads. SQLite runs one writer
//   at a time anyway, and a single connection keeps the prepared statements and the transaction
//   state in one place; the critical sections are short.
// - The schema is versioned in `schema_version`; migrations run in order, each in its own
//   transaction together with its version row. A file with a newer schema is refused.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteStorage final : public Storage {
public:
    // Opens (creating when missing) and migrates the file. Throws StorageError with a clear
    // message for a file that is not a database, is damaged, or has a newer schema.
    explicit SqliteStorage(const std::filesystem::path& file);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

    // The newest schema this program knows.
    static int KnownSchemaVersion();

    // Called inside every write transaction just before its commit. Only for tests that need to
    // stop a process in the middle of a transaction.
    void SetBeforeCommitHookForTests(std::function<void()> hook);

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

    class Statement;
    class Transaction;

private:
    void Migrate();
    // A prepared statement for one of this file's SQL literals, prepared once and kept.
    sqlite3_stmt* Prepare(const char* sql);
    void Exec(const char* sql);
    void OpenSession(std::string_view userId, const NewSession& session, int64_t nowUnix);
    void Accept(std::string_view userId, std::string_view termsVersion, int64_t nowUnix);
    void BeforeCommit();

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    std::map<const char*, sqlite3_stmt*> statements_;
    std::function<void()> beforeCommit_;
};

}  // namespace server
