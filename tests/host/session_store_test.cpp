/*
 * Checks what SessionStore writes, reads back and leaves on disk, each time in a temporary folder.
 * The tests save or plant a session file, load it, and compare the SessionData as well as the
 * file's text, mode and neighbours. They hold the store to three rules: raw user ids do not stay
 * in the file, a damaged file is kept under another name, and a failed save leaves the previous
 * session readable.
 */
#include "host/session_store.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

#include "game/sdk/sdk_diagnostics.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace host_test {
namespace {

using game::SdkDiagnostics;
using host::SessionData;
using host::SessionStore;

// A file that can't be opened reads as "", which would also pass a check that some text is absent;
// the tests make sure by other means that the file is there.
std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the folder, as no Save has run yet. The temporary stream closes at the end of its
// statement, so the text is on disk before Load reads it.
void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::filesystem::path> Files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted to be comparable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SessionStoreTest, RoundTripKeepsEveryAccountOfTheDeviceOwnerOnly) {
    test_support::TempDir dir;
    SessionStore store(dir / "host");
    EXPECT_FALSE(store.Load().HasStoredSession());  // no file yet
    SessionData data;
    data.termsVersion = "t-3";
    data.userId = "u-0002";
    data.accountKey = "k2";
    data.sessionToken = "s2";
    data.Remember("u-0001", "k1");
    data.Remember("u-0002", "k2");
    // Before saving, the users are still listed by raw id; after loading, the same call gives
    // labels made from their hashes.
    EXPECT_EQ(data.KnownUsers(), (std::vector<std::string>{"u-0001", "u-0002"}));
    ASSERT_TRUE(store.Save(data));
    // "u-000" is the common start of both ids, so one search covers the current user and the
    // remembered ones.
    EXPECT_EQ(Read(store.File()).find("u-000"), std::string::npos);
    const SessionData back = store.Load();
    EXPECT_EQ(back.termsVersion, "t-3");
    EXPECT_EQ(back.userId, "");  // the file does not say; the next sign-in's answer will
    EXPECT_EQ(back.CurrentAccountId(), SdkDiagnostics::AccountId("u-0002"));
    EXPECT_TRUE(back.HasStoredSession());
    EXPECT_EQ(back.sessionToken, "s2");
    const std::string first = "player " + SdkDiagnostics::Hash8("u-0001");
    EXPECT_EQ(back.KnownUsers(), (std::vector<std::string>{first, "player " + SdkDiagnostics::Hash8("u-0002")}));
    // Either a raw id or the label picks the account.
    EXPECT_EQ(back.KeyFor("u-0001"), "k1");
    EXPECT_EQ(back.KeyFor(first), "k1");
    EXPECT_EQ(back.KeyFor("u-0003"), "");
    // The label's fixed part without a hash must not pick an account.
    EXPECT_EQ(back.KeyFor("player "), "");
    struct stat st {};
    ASSERT_EQ(::stat(store.File().c_str(), &st), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Files(dir / "host"), (std::vector<std::filesystem::path>{"session.json"}));  // no temp left
}

TEST(SessionStoreTest, DamagedFileIsMovedAsideAndReadsAsNoSession) {
    // The texts fail in different ways: no JSON, the wrong top-level type, a number for an id, a
    // file cut off inside a string, an empty id, account ids in a form the store refuses, an empty
    // file, and 100000 nested brackets, which must not exhaust the parser.
    for (const std::string& text : {std::string("not json"), std::string("[]"), std::string(R"({"userId":5})"),
                                   std::string(R"({"termsVersion":"t","userId":"u-0)"),
                                   std::string(R"({"accounts":[{"userId":""}]})"),
                                   std::string(R"({"accounts":[{"accountId":"u-0001","accountKey":"k"}]})"),
                                   std::string(R"({"accountId":"ABC","accountKey":"k"})"), std::string(),
                                   R"({"accounts":)" + std::string(100000, '[')}) {
        SCOPED_TRACE(text);
        test_support::TempDir dir;
        test_support::LogCapture logs;
        SessionStore store(dir / "host");
        Write(store.File(), text);
        const SessionData data = store.Load();
        EXPECT_FALSE(data.HasStoredSession());
        // The cut-off text begins with a whole termsVersion, so this also shows that nothing is
        // salvaged from a damaged file.
        EXPECT_TRUE(data.termsVersion.empty());
        EXPECT_FALSE(std::filesystem::exists(store.File()));
        const auto files = Files(dir / "host");
        // Stops here when it fails, because files[0] is read next.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].string().starts_with("session.json.damaged-"));
        EXPECT_EQ(logs.PlatformErrors("[host] the session file was damaged").size(), 1u);
        // A fresh session is written over it as usual.
        EXPECT_TRUE(store.Save(SessionData{"t", "u-0001", "k", "s", {}}));
        // The damaged copy beside it does not disturb the new session.
        EXPECT_EQ(store.Load().CurrentAccountId(), SdkDiagnostics::AccountId("u-0001"));
    }
}

TEST(SessionStoreTest, AFailedWriteLeavesTheOldFileWhole) {
    test_support::TempDir dir;
    test_support::LogCapture logs;
    SessionStore store(dir / "host");
    ASSERT_TRUE(store.Save(SessionData{"t", "u-0001", "k", "s", {}}));
    // The temp file's name is taken by a folder: the write cannot even start.
    std::filesystem::create_directories(dir / "host/session.json.tmp");
    // Uses another user than the first save, so the next check can tell the old file from the new
    // one.
    EXPECT_FALSE(store.Save(SessionData{"t", "u-0009", "k9", "s9", {}}));
    EXPECT_EQ(store.Load().CurrentAccountId(), SdkDiagnostics::AccountId("u-0001"));
    EXPECT_FALSE(logs.PlatformErrors("[host] session not saved").empty());
}

TEST(SessionStoreTest, AFileThatNamedItsUsersLoadsByTheirHashesAndIsRewrittenWithoutThem) {
    test_support::TempDir dir;
    SessionStore store(dir / "host");
    // The planted file names its users openly and lists only u-0001 under accounts; u-0002 appears
    // just as the current one.
    Write(store.File(), R"({"termsVersion":"t","userId":"u-0002","accountKey":"k2","sessionToken":"s",)"
                        R"("accounts":[{"userId":"u-0001","accountKey":"k1"}]})");
    const SessionData data = store.Load();
    EXPECT_TRUE(data.HasStoredSession());
    EXPECT_EQ(data.CurrentAccountId(), SdkDiagnostics::AccountId("u-0002"));
    EXPECT_EQ(data.KeyFor("u-0001"), "k1");
    EXPECT_EQ(data.KeyFor("u-0002"), "k2");  // the current account joins the device's accounts
    // One from the accounts list plus the current one makes two.
    EXPECT_EQ(data.KnownUsers().size(), 2u);
    // No Save was called, so it is Load that rewrote the file; the load below then reads the new
    // form.
    EXPECT_EQ(Read(store.File()).find("u-000"), std::string::npos);
    EXPECT_EQ(store.Load().KeyFor("u-0001"), "k1");
}

}  // namespace
}  // namespace host_test
