#include "server/sqlite_storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace server {

namespace {

struct Migration {
    int version;
    const char* sql;
};

// Append only: a shipped migration never changes, the next change is a new entry.
constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE accounts (
    user_id TEXT PRIMARY KEY,
    seq INTEGER NOT NULL UNIQUE,
    created_at INTEGER NOT NULL
);
CREATE TABLE account_keys (
    key_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES accounts(user_id),
    created_at INTEGER NOT NULL
);
CREATE INDEX account_keys_user ON account_keys(user_id);
CREATE TABLE link_codes (
    code_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES accounts(user_id),
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    used_at INTEGER
);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES accounts(user_id),
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    revoked_at INTEGER
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE nonces (
    app_id TEXT NOT NULL,
    nonce TEXT NOT NULL,
    seen_at INTEGER NOT NULL,
    PRIMARY KEY (app_id, nonce)
) WITHOUT ROWID;
CREATE INDEX nonces_seen ON nonces(seen_at);
CREATE TABLE legal_versions (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    version TEXT NOT NULL,
    published_at INTEGER NOT NULL
);
CREATE TABLE legal_acceptances (
    user_id TEXT NOT NULL REFERENCES accounts(user_id),
    version TEXT NOT NULL,
    accepted_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, version)
);
CREATE TABLE snapshots (
    user_id TEXT PRIMARY KEY REFERENCES accounts(user_id),
    version INTEGER NOT NULL,
    text TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE catalog (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    revision INTEGER NOT NULL,
    iap_json TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE transactions (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    transaction_key TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL REFERENCES accounts(user_id),
    product_id TEXT NOT NULL,
    client_purchase_id TEXT NOT NULL,
    state TEXT NOT NULL,
    reward_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (user_id, client_purchase_id)
);
CREATE TABLE gift_codes (
    code TEXT PRIMARY KEY,
    reward_json TEXT NOT NULL,
    max_uses INTEGER NOT NULL,
    per_account_once INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    event_end_at INTEGER NOT NULL,
    uses INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE gift_code_uses (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL REFERENCES gift_codes(code),
    user_id TEXT NOT NULL REFERENCES accounts(user_id),
    transaction_key TEXT NOT NULL,
    used_at INTEGER NOT NULL
);
CREATE INDEX gift_code_uses_user ON gift_code_uses(code, user_id);
CREATE TABLE telemetry (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT NOT NULL,
    name TEXT NOT NULL,
    props_json TEXT NOT NULL,
    at_unix INTEGER NOT NULL,
    received_at INTEGER NOT NULL
);
)sql"},
    // The reward as answered, so that an answer sent again says what the first one said; older
    // uses fall back to the code's reward.
    {2, R"sql(
ALTER TABLE gift_code_uses ADD COLUMN reward_json TEXT;
CREATE INDEX gift_code_uses_recent ON gift_code_uses(user_id, used_at);
)sql"},
};

}  // namespace

// One use of a kept prepared statement: binds, steps, and on destruction resets it and drops the
// bindings, so the next use starts clean and no bound text outlives the call that lent it.
class SqliteStorage::Statement {
public:
    Statement(SqliteStorage& storage, const char* sql) : storage_(storage), stmt_(storage.Prepare(sql)) {}
    ~Statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text) {
        // An empty view may have no data pointer, which SQLite would take for NULL.
        const char* data = text.data() ? text.data() : "";
        Check(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8), "bind");
        return *this;
    }
    Statement& Bind(int index, int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value), "bind");
        return *this;
    }
    // True while there is a row to read.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Check(rc, "step");
        return false;
    }
    void Run() {
        while (Step()) {
        }
    }
    int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        if (!text) return {};
        return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    int Changes() { return sqlite3_changes(storage_.db_); }

private:
    // SQLite's messages name tables and columns, never the bound values.
    void Check(int rc, const char* what) {
        if (rc == SQLITE_OK) return;
        throw StorageError(std::string("backend database ") + what + " failed: " + sqlite3_errmsg(storage_.db_));
    }

    SqliteStorage& storage_;
    sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE takes the write lock at once, so two writers never both read and then collide
// at their first write; whatever is not committed is rolled back when the object goes away.
class SqliteStorage::Transaction {
public:
    explicit Transaction(SqliteStorage& storage) : storage_(storage) { storage_.Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) sqlite3_exec(storage_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        storage_.BeforeCommit();
        storage_.Exec("COMMIT");
        done_ = true;
    }

private:
    SqliteStorage& storage_;
    bool done_ = false;
};

SqliteStorage::SqliteStorage(const std::filesystem::path& file) : file_(file) {
    const int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("backend database " + file.string() + " cannot be opened: " + message);
    }
    try {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 5000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
        Migrate();
    } catch (const StorageError& e) {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("backend database " + file.string() + ": " + e.what());
    }
}

SqliteStorage::~SqliteStorage() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
}

int SqliteStorage::KnownSchemaVersion() { return kMigrations[std::size(kMigrations) - 1].version; }

void SqliteStorage::SetBeforeCommitHookForTests(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeCommit_ = std::move(hook);
}

void SqliteStorage::BeforeCommit() {
    if (beforeCommit_) beforeCommit_();
}

void SqliteStorage::Exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw StorageError(message);
    }
}

sqlite3_stmt* SqliteStorage::Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        throw StorageError(std::string("backend database statement cannot be prepared: ") + sqlite3_errmsg(db_));
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

void SqliteStorage::Migrate() {
    Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
    const int known = KnownSchemaVersion();
    auto stored = [this] {
        Statement s(*this, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
        s.Step();
        return s.Int(0);
    };
    const int64_t found = stored();
    if (found > known) {
        throw StorageError("its schema version " + std::to_string(found) + " is newer than the " +
                           std::to_string(known) +
                           " this mergeshire-server knows; run a newer mergeshire-server (the file was left as it is)");
    }
    for (const auto& m : kMigrations) {
        if (m.version <= found) continue;
        Transaction tx(*this);
        // Another process may have migrated between the read above and the write lock.
        if (stored() >= m.version) continue;
        Exec(m.sql);
        Statement(*this, "INSERT INTO schema_version (version, applied_at) VALUES (?, strftime('%s','now'))")
            .Bind(1, int64_t{m.version})
            .Run();
        tx.Commit();
    }
}

int SqliteStorage::SchemaVersion() {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    s.Step();
    return static_cast<int>(s.Int(0));
}

// --- accounts, keys, sessions ---

void SqliteStorage::OpenSession(std::string_view userId, const NewSession& session, int64_t nowUnix) {
    Statement(*this, "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)")
        .Bind(1, session.tokenHash)
        .Bind(2, userId)
        .Bind(3, nowUnix)
        .Bind(4, session.expiresAtUnix)
        .Run();
}

void SqliteStorage::Accept(std::string_view userId, std::string_view termsVersion, int64_t nowUnix) {
    if (termsVersion.empty()) return;
    Statement(*this, "INSERT OR IGNORE INTO legal_acceptances (user_id, version, accepted_at) VALUES (?, ?, ?)")
        .Bind(1, userId)
        .Bind(2, termsVersion)
        .Bind(3, nowUnix)
        .Run();
}

std::string SqliteStorage::CreateAccount(std::string_view accountKeyHash, const NewSession& session,
                                         std::string_view termsVersion, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    int64_t seq = 0;
    {
        Statement s(*this, "SELECT COALESCE(MAX(seq), 0) + 1 FROM accounts");
        s.Step();
        seq = s.Int(0);
    }
    const std::string userId = FormatUserId(seq);
    Statement(*this, "INSERT INTO accounts (user_id, seq, created_at) VALUES (?, ?, ?)")
        .Bind(1, userId)
        .Bind(2, seq)
        .Bind(3, nowUnix)
        .Run();
    Statement(*this, "INSERT INTO account_keys (key_hash, user_id, created_at) VALUES (?, ?, ?)")
        .Bind(1, accountKeyHash)
        .Bind(2, userId)
        .Bind(3, nowUnix)
        .Run();
    OpenSession(userId, session, nowUnix);
    Accept(userId, termsVersion, nowUnix);
    tx.Commit();
    return userId;
}

std::string SqliteStorage::SignInWithKey(std::string_view userId, std::string_view accountKeyHash,
                                         const NewSession& session, std::string_view termsVersion, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    std::string holder;
    {
        // A key belongs to one account (it is the table's key), so this finds at most one row.
        Statement s(*this, "SELECT user_id FROM account_keys WHERE key_hash = ?");
        s.Bind(1, accountKeyHash);
        if (!s.Step()) return {};
        holder = s.Text(0);
    }
    if (!userId.empty() && holder != userId) return {};
    OpenSession(holder, session, nowUnix);
    Accept(holder, termsVersion, nowUnix);
    tx.Commit();
    return holder;
}

bool SqliteStorage::SignInWithLinkCode(std::string_view userId, std::string_view linkCodeHash,
                                       std::string_view newAccountKeyHash, const NewSession& session,
                                       std::string_view termsVersion, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    {
        Statement s(*this,
                    "UPDATE link_codes SET used_at = ? WHERE code_hash = ? AND user_id = ? AND used_at IS NULL "
                    "AND expires_at > ?");
        s.Bind(1, nowUnix).Bind(2, linkCodeHash).Bind(3, userId).Bind(4, nowUnix).Run();
        if (s.Changes() != 1) return false;
    }
    Statement(*this, "INSERT INTO account_keys (key_hash, user_id, created_at) VALUES (?, ?, ?)")
        .Bind(1, newAccountKeyHash)
        .Bind(2, userId)
        .Bind(3, nowUnix)
        .Run();
    OpenSession(userId, session, nowUnix);
    Accept(userId, termsVersion, nowUnix);
    tx.Commit();
    return true;
}

std::optional<std::string> SqliteStorage::SessionUser(std::string_view tokenHash, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT user_id FROM sessions WHERE token_hash = ? AND revoked_at IS NULL AND expires_at > ?");
    s.Bind(1, tokenHash).Bind(2, nowUnix);
    if (!s.Step()) return std::nullopt;
    return s.Text(0);
}

void SqliteStorage::RevokeSession(std::string_view tokenHash, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Statement(*this, "UPDATE sessions SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL")
        .Bind(1, nowUnix)
        .Bind(2, tokenHash)
        .Run();
}

void SqliteStorage::AddLinkCode(std::string_view userId, std::string_view linkCodeHash, int64_t expiresAtUnix,
                                int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Statement(*this, "INSERT INTO link_codes (code_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)")
        .Bind(1, linkCodeHash)
        .Bind(2, userId)
        .Bind(3, nowUnix)
        .Bind(4, expiresAtUnix)
        .Run();
}

bool SqliteStorage::AccountExists(std::string_view userId) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT 1 FROM accounts WHERE user_id = ?");
    s.Bind(1, userId);
    return s.Step();
}

std::vector<AccountRecord> SqliteStorage::ListAccounts(int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Statement s(*this,
                "SELECT a.user_id, a.created_at, "
                "(SELECT COUNT(*) FROM account_keys k WHERE k.user_id = a.user_id), "
                "(SELECT COUNT(*) FROM sessions t WHERE t.user_id = a.user_id AND t.revoked_at IS NULL "
                "AND t.expires_at > ?) "
                "FROM accounts a ORDER BY a.seq");
    s.Bind(1, nowUnix);
    std::vector<AccountRecord> out;
    while (s.Step()) {
        out.push_back({s.Text(0), s.Int(1), static_cast<int>(s.Int(2)), static_cast<int>(s.Int(3))});
    }
    return out;
}

// --- replay protection ---

// Every signed request records its nonce, so this write must not wait for the disk: it is committed
// without a sync, and the next durable commit (any change a player is answered about) syncs it
// along. A power cut can forget the last moments' nonces, which only lets a request captured in
// those moments be replayed once within its five minutes; the changes that matter are guarded
// by their own conditions (base versions, purchase ids, a code's use per account).
bool SqliteStorage::RecordNonce(std::string_view appId, std::string_view nonce, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Exec("PRAGMA synchronous=NORMAL");
    struct Restore {
        SqliteStorage& storage;
        ~Restore() { sqlite3_exec(storage.db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr); }
    } restore{*this};
    Statement s(*this, "INSERT OR IGNORE INTO nonces (app_id, nonce, seen_at) VALUES (?, ?, ?)");
    s.Bind(1, appId).Bind(2, nonce).Bind(3, nowUnix).Run();
    return s.Changes() == 1;
}

void SqliteStorage::PurgeNoncesBefore(int64_t unix) {
    std::lock_guard lock(mutex_);
    Statement(*this, "DELETE FROM nonces WHERE seen_at < ?").Bind(1, unix).Run();
}

// --- terms ---

std::string SqliteStorage::CurrentTermsVersion() {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT version FROM legal_versions ORDER BY seq DESC LIMIT 1");
    return s.Step() ? s.Text(0) : std::string();
}

bool SqliteStorage::TermsVersionKnown(std::string_view version) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT 1 FROM legal_versions WHERE version = ?");
    s.Bind(1, version);
    return s.Step();
}

void SqliteStorage::PublishTermsVersion(std::string_view version, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Statement(*this, "INSERT INTO legal_versions (version, published_at) VALUES (?, ?)")
        .Bind(1, version)
        .Bind(2, nowUnix)
        .Run();
}

void SqliteStorage::RecordAcceptance(std::string_view userId, std::string_view version, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Accept(userId, version, nowUnix);
}

std::vector<std::string> SqliteStorage::AcceptedVersions(std::string_view userId) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT version FROM legal_acceptances WHERE user_id = ? ORDER BY accepted_at, version");
    s.Bind(1, userId);
    std::vector<std::string> out;
    while (s.Step()) out.push_back(s.Text(0));
    return out;
}

// --- cloud copy ---

SnapshotRecord SqliteStorage::GetSnapshot(std::string_view userId) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT version, text, updated_at FROM snapshots WHERE user_id = ?");
    s.Bind(1, userId);
    if (!s.Step()) return {};
    return {s.Int(0), s.Text(1), s.Int(2)};
}

SnapshotWrite SqliteStorage::PutSnapshot(std::string_view userId, int64_t baseVersion, std::string_view text,
                                         int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    int64_t stored = 0;
    {
        Statement s(*this, "SELECT version FROM snapshots WHERE user_id = ?");
        s.Bind(1, userId);
        if (s.Step()) stored = s.Int(0);
    }
    if (stored != baseVersion) return {false, stored};
    Statement(*this,
              "INSERT INTO snapshots (user_id, version, text, updated_at) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (user_id) DO UPDATE SET version = excluded.version, text = excluded.text, "
              "updated_at = excluded.updated_at")
        .Bind(1, userId)
        .Bind(2, stored + 1)
        .Bind(3, text)
        .Bind(4, nowUnix)
        .Run();
    tx.Commit();
    return {true, stored + 1};
}

// --- store catalogue ---

CatalogRecord SqliteStorage::GetCatalog() {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT revision, iap_json, updated_at FROM catalog WHERE id = 1");
    if (!s.Step()) return {0, "[]", 0};
    return {s.Int(0), s.Text(1), s.Int(2)};
}

std::optional<int64_t> SqliteStorage::SetCatalog(std::string_view iapJson, std::optional<int64_t> onlyIfRevision,
                                                 int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    int64_t revision = 0;
    {
        Statement s(*this, "SELECT revision FROM catalog WHERE id = 1");
        if (s.Step()) revision = s.Int(0);
    }
    if (onlyIfRevision && *onlyIfRevision != revision) return std::nullopt;
    Statement(*this,
              "INSERT INTO catalog (id, revision, iap_json, updated_at) VALUES (1, ?, ?, ?) "
              "ON CONFLICT (id) DO UPDATE SET revision = excluded.revision, iap_json = excluded.iap_json, "
              "updated_at = excluded.updated_at")
        .Bind(1, revision + 1)
        .Bind(2, iapJson)
        .Bind(3, nowUnix)
        .Run();
    tx.Commit();
    return revision + 1;
}

// --- purchases ---

// A macro so that it joins the SQL literals at compile time: statements stay constant text.
#define MERGESHIRE_TX_COLUMNS \
    "transaction_key, user_id, product_id, client_purchase_id, state, reward_json, created_at, updated_at"

namespace {

// The columns of MERGESHIRE_TX_COLUMNS, in their order.
TransactionRecord ReadTransaction(SqliteStorage::Statement& s) {
    return {s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Int(6), s.Int(7)};
}

}  // namespace

StartPurchaseResult SqliteStorage::StartPurchase(const TransactionRecord& t) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    {
        Statement s(*this, "SELECT 1 FROM transactions WHERE user_id = ? AND client_purchase_id = ?");
        s.Bind(1, t.userId).Bind(2, t.clientPurchaseId);
        if (s.Step()) return StartPurchaseResult::ClientPurchaseIdUsed;
    }
    {
        Statement s(*this, "SELECT 1 FROM transactions WHERE transaction_key = ?");
        s.Bind(1, t.transactionKey);
        if (s.Step()) return StartPurchaseResult::TransactionKeyUsed;
    }
    Statement(*this, "INSERT INTO transactions (" MERGESHIRE_TX_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .Bind(1, t.transactionKey)
        .Bind(2, t.userId)
        .Bind(3, t.productId)
        .Bind(4, t.clientPurchaseId)
        .Bind(5, t.state)
        .Bind(6, t.rewardJson)
        .Bind(7, t.createdAtUnix)
        .Bind(8, t.updatedAtUnix)
        .Run();
    tx.Commit();
    return StartPurchaseResult::Started;
}

std::optional<TransactionRecord> SqliteStorage::GetTransaction(std::string_view userId, std::string_view key) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT " MERGESHIRE_TX_COLUMNS " FROM transactions WHERE transaction_key = ? AND user_id = ?");
    s.Bind(1, key).Bind(2, userId);
    if (!s.Step()) return std::nullopt;
    return ReadTransaction(s);
}

TransitionResult SqliteStorage::TransitionTransaction(std::string_view userId, std::string_view key,
                                                      const std::vector<std::string>& from, std::string_view to,
                                                      std::optional<std::string> rewardJson, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    TransitionResult result;
    {
        Statement s(*this,
                    "SELECT " MERGESHIRE_TX_COLUMNS " FROM transactions WHERE transaction_key = ? AND user_id = ?");
        s.Bind(1, key).Bind(2, userId);
        if (!s.Step()) return result;
        result.after = ReadTransaction(s);
    }
    bool allowed = false;
    for (const auto& state : from) allowed = allowed || state == result.after->state;
    if (!allowed) return result;
    if (rewardJson) result.after->rewardJson = *rewardJson;
    result.after->state = std::string(to);
    result.after->updatedAtUnix = nowUnix;
    Statement(*this, "UPDATE transactions SET state = ?, reward_json = ?, updated_at = ? WHERE transaction_key = ?")
        .Bind(1, result.after->state)
        .Bind(2, result.after->rewardJson)
        .Bind(3, nowUnix)
        .Bind(4, key)
        .Run();
    tx.Commit();
    result.changed = true;
    return result;
}

std::vector<TransactionRecord> SqliteStorage::OpenTransactions(std::string_view userId) {
    std::lock_guard lock(mutex_);
    Statement s(*this,
                "SELECT " MERGESHIRE_TX_COLUMNS " FROM transactions WHERE user_id = ? AND state = ? ORDER BY seq");
    s.Bind(1, userId).Bind(2, std::string_view(TransactionState::Verified));
    std::vector<TransactionRecord> out;
    while (s.Step()) out.push_back(ReadTransaction(s));
    return out;
}

std::vector<TransactionRecord> SqliteStorage::ListTransactions(std::string_view userId) {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT " MERGESHIRE_TX_COLUMNS " FROM transactions WHERE ? = '' OR user_id = ? ORDER BY seq");
    s.Bind(1, userId).Bind(2, userId);
    std::vector<TransactionRecord> out;
    while (s.Step()) out.push_back(ReadTransaction(s));
    return out;
}

#undef MERGESHIRE_TX_COLUMNS

// --- gift codes ---

bool SqliteStorage::AddGiftCode(const GiftCodeRecord& c) {
    std::lock_guard lock(mutex_);
    Statement s(*this,
                "INSERT OR IGNORE INTO gift_codes (code, reward_json, max_uses, per_account_once, expires_at, "
                "event_end_at, uses, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?)");
    s.Bind(1, c.code)
        .Bind(2, c.rewardJson)
        .Bind(3, c.maxUses)
        .Bind(4, int64_t{c.perAccountOnce ? 1 : 0})
        .Bind(5, c.expiresAtUnix)
        .Bind(6, c.eventEndUnix)
        .Bind(7, c.createdAtUnix)
        .Run();
    return s.Changes() == 1;
}

std::vector<GiftCodeRecord> SqliteStorage::ListGiftCodes() {
    std::lock_guard lock(mutex_);
    Statement s(*this,
                "SELECT code, reward_json, max_uses, per_account_once, expires_at, event_end_at, uses, created_at "
                "FROM gift_codes ORDER BY code");
    std::vector<GiftCodeRecord> out;
    while (s.Step()) {
        out.push_back({s.Text(0), s.Text(1), s.Int(2), s.Int(3) != 0, s.Int(4), s.Int(5), s.Int(6), s.Int(7)});
    }
    return out;
}

RedeemOutcome SqliteStorage::RedeemCode(std::string_view userId, std::string_view code, std::string_view transactionKey,
                                        int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    GiftCodeRecord c;
    {
        Statement s(*this,
                    "SELECT reward_json, max_uses, per_account_once, expires_at, event_end_at, uses FROM gift_codes "
                    "WHERE code = ?");
        s.Bind(1, code);
        if (!s.Step()) return {RedeemStatus::UnknownCode, {}};
        c = {std::string(code), s.Text(0), s.Int(1), s.Int(2) != 0, s.Int(3), s.Int(4), s.Int(5), 0};
    }
    if (c.eventEndUnix != 0 && nowUnix >= c.eventEndUnix) return {RedeemStatus::EventEnded, {}};
    if (c.expiresAtUnix != 0 && nowUnix >= c.expiresAtUnix) return {RedeemStatus::Expired, {}};
    // A code pays each account once whatever its own rule says: the success key is made of the
    // account and the code, and the game pays a key once, so a second use would spend one of the
    // code's uses on nothing.
    {
        Statement s(*this, "SELECT 1 FROM gift_code_uses WHERE code = ? AND user_id = ?");
        s.Bind(1, code).Bind(2, userId);
        if (s.Step()) return {RedeemStatus::AlreadyUsed, {}};
    }
    if (c.maxUses != 0 && c.uses >= c.maxUses) return {RedeemStatus::LimitReached, {}};
    Statement(*this,
              "INSERT INTO gift_code_uses (code, user_id, transaction_key, used_at, reward_json) "
              "VALUES (?, ?, ?, ?, ?)")
        .Bind(1, code)
        .Bind(2, userId)
        .Bind(3, transactionKey)
        .Bind(4, nowUnix)
        .Bind(5, c.rewardJson)
        .Run();
    Statement(*this, "UPDATE gift_codes SET uses = uses + 1 WHERE code = ?").Bind(1, code).Run();
    tx.Commit();
    return {RedeemStatus::Redeemed, c.rewardJson};
}

std::vector<RedemptionRecord> SqliteStorage::RecentRedemptions(std::string_view userId, int64_t sinceUnix,
                                                               size_t limit) {
    std::lock_guard lock(mutex_);
    // The newest use of each key: a code without the once-per-account rule answers the same key
    // every time it is used.
    Statement s(*this,
                "SELECT u.code, u.transaction_key, COALESCE(u.reward_json, g.reward_json), u.used_at "
                "FROM gift_code_uses u JOIN gift_codes g ON g.code = u.code "
                "WHERE u.user_id = ? AND u.used_at >= ? AND u.seq = (SELECT MAX(v.seq) FROM gift_code_uses v "
                "WHERE v.user_id = u.user_id AND v.transaction_key = u.transaction_key) "
                "ORDER BY u.used_at DESC, u.seq DESC LIMIT ?");
    s.Bind(1, userId).Bind(2, sinceUnix).Bind(3, static_cast<int64_t>(std::min<size_t>(limit, size_t{1} << 30)));
    std::vector<RedemptionRecord> out;
    while (s.Step()) out.push_back({s.Text(0), s.Text(1), s.Text(2), s.Int(3)});
    return out;
}

// --- telemetry ---

void SqliteStorage::AddTelemetry(std::string_view userId, const std::vector<TelemetryEvent>& events, int64_t nowUnix) {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    for (const auto& e : events) {
        Statement(*this,
                  "INSERT INTO telemetry (user_id, name, props_json, at_unix, received_at) VALUES (?, ?, ?, ?, ?)")
            .Bind(1, userId)
            .Bind(2, e.name)
            .Bind(3, e.propsJson)
            .Bind(4, e.atUnix)
            .Bind(5, nowUnix)
            .Run();
    }
    tx.Commit();
}

int64_t SqliteStorage::TelemetryCount() {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT COUNT(*) FROM telemetry");
    s.Step();
    return s.Int(0);
}

}  // namespace server
