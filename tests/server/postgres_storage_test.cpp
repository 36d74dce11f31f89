#include "server/postgres_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/request_signing.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "test_storages.h"

namespace {

using server::PostgresStorage;
using server::StorageError;
using server_test::StorageKind;
using server_test::TestDatabase;

constexpr int64_t kNow = 1'800'000'000;

std::string NewAccount(server::Storage& s, int i) {
    return s.CreateAccount(server::Sha256Hex("key" + std::to_string(i)),
                           {server::Sha256Hex("token" + std::to_string(i)), kNow + 100}, "", kNow);
}

class PostgresStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        MERGESHIRE_REQUIRE_STORAGE(StorageKind::Postgres);
        db_ = std::make_unique<TestDatabase>(StorageKind::Postgres, dir_.Path());
    }
    test_support::TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
};

// Instances starting together over an empty schema migrate it once, and all of them work on it.
TEST_F(PostgresStorageTest, InstancesStartingTogetherMigrateOnceAndShareTheData) {
    std::vector<std::unique_ptr<PostgresStorage>> instances(4);
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (auto& instance : instances) {
        threads.emplace_back([&] {
            try {
                instance = std::make_unique<PostgresStorage>(db_->Url());
            } catch (const StorageError&) {
                ++failed;
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failed.load(), 0);
    EXPECT_EQ(instances[0]->SchemaVersion(), PostgresStorage::KnownSchemaVersion());
    EXPECT_EQ(PostgresStorage::KnownSchemaVersion(), server::SqliteStorage::KnownSchemaVersion());
    EXPECT_EQ(NewAccount(*instances[0], 1), "u-0001");
    EXPECT_TRUE(instances[1]->PutSnapshot("u-0001", 0, std::string("with\0nul", 8), kNow).written);
    EXPECT_EQ(instances[2]->GetSnapshot("u-0001").text, std::string("with\0nul", 8));
    EXPECT_EQ(instances[3]->SessionUser(server::Sha256Hex("token1"), kNow), "u-0001");
    instances.clear();
    PostgresStorage reopened(db_->Url());
    EXPECT_EQ(NewAccount(reopened, 2), "u-0002");
}

TEST_F(PostgresStorageTest, RefusesASchemaNewerThanItKnowsAndLeavesItAlone) {
    { PostgresStorage s(db_->Url()); }
    const int newer = PostgresStorage::KnownSchemaVersion() + 1;
    db_->Exec("INSERT INTO schema_version VALUES (" + std::to_string(newer) + ", 0)");
    try {
        PostgresStorage s(db_->Url());
        FAIL() << "a newer schema was opened";
    } catch (const StorageError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("schema version " + std::to_string(newer) + " is newer"), std::string::npos) << message;
    }
    db_->Exec("DELETE FROM schema_version WHERE version = " + std::to_string(newer));
    PostgresStorage again(db_->Url());  // untouched: the known schema is still all there
    EXPECT_EQ(again.SchemaVersion(), PostgresStorage::KnownSchemaVersion());
}

// The URL may carry a password; what is printed of it is where the database is.
TEST(PostgresStorageUrlTest, AnUnreachableDatabaseIsNamedWithoutItsPassword) {
    const std::string url = "postgresql://game:s3cr3t-pw@127.0.0.1:1/mergeshire?connect_timeout=5";
    EXPECT_EQ(PostgresStorage::Describe(url), "127.0.0.1:1/mergeshire");
    EXPECT_TRUE(PostgresStorage::IsUrl(url));
    EXPECT_FALSE(PostgresStorage::IsUrl("/var/lib/mergeshire/backend.sqlite"));
    try {
        PostgresStorage s(url);
        FAIL() << "connected to a closed port";
    } catch (const StorageError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("127.0.0.1:1/mergeshire cannot be reached"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
}

// The database drops the storage's connections (a restart, a failover, an idle timeout): the next
// call reconnects and goes through, reads and changes alike.
TEST_F(PostgresStorageTest, ALostConnectionIsReplacedAndTheCallGoesThrough) {
    test_support::LogCapture logs;
    PostgresStorage s(db_->Url());
    const std::string user = NewAccount(s, 1);
    auto dropConnections = [&] {
        server_test::PgExec(server_test::PostgresTestUrl(),
                            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
                                db_->Schema() + "' AND pid <> pg_backend_pid()");
    };
    dropConnections();
    EXPECT_EQ(s.SessionUser(server::Sha256Hex("token1"), kNow), user);
    dropConnections();
    EXPECT_TRUE(s.PutSnapshot(user, 0, "after", kNow).written);
    EXPECT_EQ(s.GetSnapshot(user).version, 1);
    EXPECT_FALSE(logs.Find(true, 1, "[backend] the connection to").empty());
}

// The races the handlers rely on the storage to settle, each run from many threads over two
// storage objects (two instances) at once: exactly one winner, and nothing lost or doubled.
class StorageRaceTest : public ::testing::TestWithParam<StorageKind> {
protected:
    void SetUp() override {
        MERGESHIRE_REQUIRE_STORAGE(GetParam());
        db_ = std::make_unique<TestDatabase>(GetParam(), dir_.Path());
        a_ = db_->Open();
        b_ = db_->Open();
    }
    // `fn(storage, i)` on kThreads threads, alternating the two storages; returns how many returned true.
    template <class Fn>
    int Race(Fn fn) {
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                if (fn(i % 2 ? *b_ : *a_, i)) ++wins;
            });
        }
        for (auto& t : threads) t.join();
        return wins.load();
    }
    static constexpr int kThreads = 12;
    test_support::TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
    std::shared_ptr<server::Storage> a_, b_;
};
INSTANTIATE_TEST_SUITE_P(Storages, StorageRaceTest, ::testing::Values(StorageKind::Sqlite, StorageKind::Postgres),
                         server_test::StorageName);

TEST_P(StorageRaceTest, EachRaceHasOneWinner) {
    // New accounts at once get distinct ids with no gap.
    std::vector<std::string> ids(kThreads);
    Race([&](server::Storage& s, int i) {
        ids[i] = NewAccount(s, i);
        return true;
    });
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), size_t{kThreads});
    EXPECT_EQ(a_->ListAccounts(kNow).back().userId, "u-00" + std::to_string(kThreads));
    const std::string user = ids[0];

    EXPECT_EQ(Race([&](server::Storage& s, int i) {
                  return s.PutSnapshot(user, 0, "upload " + std::to_string(i), kNow).written;
              }),
              1);
    EXPECT_EQ(Race([&](server::Storage& s, int i) {
                  return s.PutSnapshot(user, 1, "second " + std::to_string(i), kNow).written;
              }),
              1);
    EXPECT_EQ(b_->GetSnapshot(user).version, 2);

    EXPECT_EQ(Race([&](server::Storage& s, int) { return s.RecordNonce("app", "n-1", kNow); }), 1);

    // Two operators (or two instances seeding) replacing the same catalogue revision.
    const int64_t revision = a_->GetCatalog().revision;
    EXPECT_EQ(Race([&](server::Storage& s, int i) {
                  return s.SetCatalog("[" + std::to_string(i) + "]", revision, kNow).has_value();
              }),
              1);
    EXPECT_EQ(b_->GetCatalog().revision, revision + 1);

    a_->AddLinkCode(user, server::Sha256Hex("link"), kNow + 600, kNow);
    EXPECT_EQ(Race([&](server::Storage& s, int i) {
                  const std::string n = std::to_string(i);
                  return s.SignInWithLinkCode(user, server::Sha256Hex("link"), server::Sha256Hex("new" + n),
                                              {server::Sha256Hex("t" + n), kNow + 100}, "", kNow);
              }),
              1);

    // The same client purchase id twice, and one transaction key under two purchase ids.
    const std::string product = "gems_100";
    EXPECT_EQ(Race([&](server::Storage& s, int i) {
                  server::TransactionRecord t{"tx-" + std::to_string(i), user, product, std::string(32, 'a'),
                                              "STARTED", "", kNow, kNow};
                  return s.StartPurchase(t) == server::StartPurchaseResult::Started;
              }),
              1);
    EXPECT_EQ(Race([&](server::Storage& s, int i) {
                  server::TransactionRecord t{"tx-shared", user, product, std::string(31, 'b') + char('a' + i),
                                              "STARTED", "", kNow, kNow};
                  return s.StartPurchase(t) == server::StartPurchaseResult::Started;
              }),
              1);
    // A verdict delivered to both instances at once moves the purchase once.
    EXPECT_EQ(Race([&](server::Storage& s, int) {
                  return s.TransitionTransaction(user, "tx-shared", {"STARTED"}, "VERIFIED", "{}", kNow).changed;
              }),
              1);

    // A capped code over many accounts: exactly the cap, and the count says so.
    ASSERT_TRUE(a_->AddGiftCode({"CAP3", R"({"1":1})", 3, false, 0, 0, 0, kNow}));
    EXPECT_EQ(Race([&](server::Storage& s, int i) {
                  return s.RedeemCode(ids[i], "CAP3", "rd-" + std::to_string(i), kNow).status ==
                         server::RedeemStatus::Redeemed;
              }),
              3);
    // One account at both instances at once: paid once.
    ASSERT_TRUE(a_->AddGiftCode({"MINE", R"({"1":1})", 0, false, 0, 0, 0, kNow}));
    EXPECT_EQ(Race([&](server::Storage& s, int) {
                  return s.RedeemCode(user, "MINE", "rd-mine", kNow).status == server::RedeemStatus::Redeemed;
              }),
              1);
    for (const auto& c : b_->ListGiftCodes()) EXPECT_EQ(c.uses, c.code == "CAP3" ? 3 : 1) << c.code;
}

}  // namespace
