#include "server/sqlite_storage.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/request_signing.h"
#include "support/temp_dir.h"

namespace {

using server::SqliteStorage;
using server::StorageError;

constexpr int64_t kNow = 1'800'000'000;

void RawExec(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string NewAccount(SqliteStorage& s, int i) {
    return s.CreateAccount(server::Sha256Hex("key" + std::to_string(i)),
                           {server::Sha256Hex("token" + std::to_string(i)), kNow + 100}, "", kNow);
}

TEST(SqliteStorageTest, MigratesAFreshFileAndReopensItWithItsData) {
    test_support::TempDir dir;
    const auto file = dir / "backend.sqlite";
    {
        SqliteStorage s(file);
        EXPECT_EQ(s.SchemaVersion(), SqliteStorage::KnownSchemaVersion());
        EXPECT_EQ(NewAccount(s, 1), "u-0001");
        EXPECT_TRUE(s.PutSnapshot("u-0001", 0, "kept", kNow).written);
    }
    SqliteStorage again(file);
    EXPECT_EQ(again.SchemaVersion(), SqliteStorage::KnownSchemaVersion());
    EXPECT_EQ(again.GetSnapshot("u-0001").text, "kept");
    EXPECT_EQ(NewAccount(again, 2), "u-0002");
    EXPECT_EQ(again.SessionUser(server::Sha256Hex("token1"), kNow), "u-0001");
    EXPECT_EQ(again.SessionUser(server::Sha256Hex("token1"), kNow + 100), std::nullopt);
}

TEST(SqliteStorageTest, RefusesASchemaNewerThanItKnowsAndLeavesTheFileAlone) {
    test_support::TempDir dir;
    const auto file = dir / "backend.sqlite";
    { SqliteStorage s(file); }
    const int newer = SqliteStorage::KnownSchemaVersion() + 1;
    RawExec(file, ("INSERT INTO schema_version VALUES (" + std::to_string(newer) + ", 0)").c_str());
    try {
        SqliteStorage s(file);
        FAIL() << "a newer schema was opened";
    } catch (const StorageError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("schema version " + std::to_string(newer)), std::string::npos) << message;
        EXPECT_NE(message.find("newer"), std::string::npos) << message;
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    }
    // Still the newer file: nothing was migrated down or rewritten.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT MAX(version) FROM schema_version", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), newer);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(SqliteStorageTest, ADamagedFileIsAClearErrorNotACrash) {
    test_support::TempDir dir;
    const auto file = dir / "backend.sqlite";
    std::ofstream(file) << std::string(8192, 'x');
    try {
        SqliteStorage s(file);
        FAIL() << "a damaged file was opened";
    } catch (const StorageError& e) {
        EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
    }
    std::filesystem::create_directories(dir / "folder.sqlite");
    EXPECT_THROW(SqliteStorage(dir / "folder.sqlite"), StorageError);
}

TEST(SqliteStorageTest, ConditionalWritesCompareWithWhatIsStored) {
    test_support::TempDir dir;
    SqliteStorage s(dir / "backend.sqlite");
    const std::string user = NewAccount(s, 1);
    EXPECT_EQ(s.SetCatalog("[]", 0, kNow), 1);
    EXPECT_EQ(s.SetCatalog("[1]", 0, kNow), std::nullopt);  // a second seeding does nothing
    EXPECT_EQ(s.SetCatalog("[2]", std::nullopt, kNow), 2);
    EXPECT_EQ(s.GetCatalog().iapJson, "[2]");

    server::TransactionRecord t{"tx-1", user, "gems_100", std::string(32, 'a'), "STARTED", "", kNow, kNow};
    EXPECT_EQ(s.StartPurchase(t), server::StartPurchaseResult::Started);
    t.clientPurchaseId = std::string(32, 'b');
    EXPECT_EQ(s.StartPurchase(t), server::StartPurchaseResult::TransactionKeyUsed);
    auto moved = s.TransitionTransaction(user, "tx-1", {"PENDING"}, "VERIFIED", "{}", kNow);
    EXPECT_FALSE(moved.changed);
    EXPECT_EQ(moved.after->state, "STARTED");
    EXPECT_EQ(moved.after->rewardJson, "");  // the refused change left the reward alone too
    EXPECT_FALSE(s.TransitionTransaction("u-9999", "tx-1", {"STARTED"}, "VERIFIED", {}, kNow).after.has_value());
}

// What a bootstrap sends again: the account's own uses within the window, newest first, bounded,
// one per key, with the reward as answered; uses made before the reward was kept with them (an
// older file) fall back to the code's reward.
TEST(SqliteStorageTest, RecentRedemptionsAreTheAccountsOwnNewestFirstAndBounded) {
    test_support::TempDir dir;
    const auto file = dir / "backend.sqlite";
    {
        SqliteStorage s(file);
        const std::string a = NewAccount(s, 1), b = NewAccount(s, 2);
        ASSERT_TRUE(s.AddGiftCode({"OLD", R"({"1":1})", 0, true, 0, 0, 0, kNow}));
        ASSERT_TRUE(s.AddGiftCode({"MULTI", R"({"1":2})", 0, false, 0, 0, 0, kNow}));
        EXPECT_EQ(s.RedeemCode(a, "OLD", "rd-old", kNow).status, server::RedeemStatus::Redeemed);
        EXPECT_EQ(s.RedeemCode(a, "MULTI", "rd-multi", kNow + 10).status, server::RedeemStatus::Redeemed);
        // Once per account even without the rule: the second use would pay the same key again.
        EXPECT_EQ(s.RedeemCode(a, "MULTI", "rd-multi", kNow + 20).status, server::RedeemStatus::AlreadyUsed);
        EXPECT_EQ(s.RedeemCode(a, "OLD", "rd-old", kNow + 30).status, server::RedeemStatus::AlreadyUsed);
        EXPECT_EQ(s.RedeemCode(b, "OLD", "rd-old-b", kNow + 40).status, server::RedeemStatus::Redeemed);
        for (int i = 0; i < 105; ++i) {
            const std::string code = "MANY" + std::to_string(i);
            ASSERT_TRUE(s.AddGiftCode({code, R"({"1":3})", 0, true, 0, 0, 0, kNow}));
            s.RedeemCode(b, code, "rd-" + code, kNow + 100 + i);
        }

        const auto mine = s.RecentRedemptions(a, kNow, 100);
        ASSERT_EQ(mine.size(), 2u);
        EXPECT_EQ(mine[0].transactionKey, "rd-multi");
        EXPECT_EQ(mine[0].redeemedAtUnix, kNow + 10);
        EXPECT_EQ(mine[0].rewardJson, R"({"1":2})");
        EXPECT_EQ(mine[1].transactionKey, "rd-old");
        EXPECT_EQ(s.RecentRedemptions(a, kNow + 1, 100).size(), 1u);  // the window

        const auto many = s.RecentRedemptions(b, kNow, 100);
        ASSERT_EQ(many.size(), 100u);
        EXPECT_EQ(many.front().transactionKey, "rd-MANY104");
        EXPECT_EQ(many.back().transactionKey, "rd-MANY5");
    }
    // The same file as an older program left it: no reward kept with the uses. The code's reward
    // then stands in, and a use after the upgrade keeps its own even when the code changes later.
    RawExec(file,
            "DROP INDEX gift_code_uses_recent; ALTER TABLE gift_code_uses DROP COLUMN reward_json; "
            "DELETE FROM schema_version WHERE version > 1;");
    SqliteStorage s(file);
    EXPECT_EQ(s.SchemaVersion(), SqliteStorage::KnownSchemaVersion());
    ASSERT_TRUE(s.AddGiftCode({"NEW", R"({"1":4})", 0, true, 0, 0, 0, kNow}));
    EXPECT_EQ(s.RedeemCode("u-0001", "NEW", "rd-new", kNow + 50).status, server::RedeemStatus::Redeemed);
    RawExec(file, R"(UPDATE gift_codes SET reward_json = '{"1":9}' WHERE code IN ('NEW', 'OLD'))");
    const auto after = s.RecentRedemptions("u-0001", kNow, 100);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].rewardJson, R"({"1":4})");  // as answered
    EXPECT_EQ(after[2].transactionKey, "rd-old");
    EXPECT_EQ(after[2].rewardJson, R"({"1":9})");  // older use: the code's reward
}

// The child commits rows one change at a time and reports each through a pipe, then stops inside
// a large change just before its commit; the parent kills it there. Reopened, the file has every
// reported change and nothing of the last one, even though the last one's pages were already
// written to the journal.
TEST(SqliteStorageDurabilityTest, AKillInsideATransactionLosesNoCommittedRowAndLeavesNoPartialOne) {
    test_support::TempDir dir;
    const auto file = dir / "backend.sqlite";
    constexpr int kRounds = 12;
    constexpr int kEventsPerRound = 40;
    { SqliteStorage s(file); }

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        try {
            SqliteStorage s(file);
            for (int i = 0; i < kRounds; ++i) {
                const std::string user = NewAccount(s, i);
                s.PutSnapshot(user, 0, "snapshot " + std::to_string(i), kNow);
                std::vector<server::TelemetryEvent> events(kEventsPerRound, {"round", "{}", i});
                s.AddTelemetry(user, events, kNow);
                if (write(pipeFds[1], "c", 1) != 1) _exit(3);
            }
            s.SetBeforeCommitHookForTests([&] {
                if (write(pipeFds[1], "k", 1) != 1) _exit(3);
                for (;;) pause();
            });
            // Larger than the page cache, so most of it is in the journal when the kill comes.
            std::vector<server::TelemetryEvent> big(6000, {"big", "{\"pad\":\"" + std::string(1000, 'p') + "\"}", 0});
            s.AddTelemetry("u-0001", big, kNow);
        } catch (...) {
        }
        _exit(4);
    }
    close(pipeFds[1]);
    int committed = 0;
    bool inside = false;
    while (!inside) {
        pollfd p{pipeFds[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 60'000), 1) << "the child neither committed nor reached the kill point";
        char c = 0;
        ASSERT_EQ(read(pipeFds[0], &c, 1), 1) << "the child ended early";
        if (c == 'c') ++committed;
        if (c == 'k') inside = true;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(committed, kRounds);
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(dir / "backend.sqlite-wal", ec), 3u << 20)
        << "the unfinished change never reached the journal, so the kill proved little";

    SqliteStorage reopened(file);
    const auto accounts = reopened.ListAccounts(kNow);
    ASSERT_EQ(accounts.size(), static_cast<size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i) {
        const auto snapshot = reopened.GetSnapshot(accounts[i].userId);
        EXPECT_EQ(snapshot.version, 1);
        EXPECT_EQ(snapshot.text, "snapshot " + std::to_string(i));
    }
    EXPECT_EQ(reopened.TelemetryCount(), kRounds * kEventsPerRound);
}

}  // namespace
