// The guarantees of the real file system that the save writer builds on.
#include <gtest/gtest.h>

#include "engine/core/file_system.h"
#include "support/temp_dir.h"

namespace {

using engine::FileStatus;

std::string Read(engine::FileSystem& fs, const std::filesystem::path& p) {
    std::string s;
    EXPECT_TRUE(fs.ReadAll(p, s).Ok());
    return s;
}

TEST(PosixFileSystemTest, ReplaceKeepsThePreviousVersionAndRefusesAMissingDestination) {
    test_support::TempDir dir;
    engine::PosixFileSystem fs;
    ASSERT_TRUE(fs.WriteAll(dir / "final", "old", true).Ok());
    ASSERT_TRUE(fs.WriteAll(dir / "final.bak", "older", false).Ok());
    ASSERT_TRUE(fs.WriteAll(dir / "tmp", "new", true).Ok());

    ASSERT_TRUE(fs.Replace(dir / "tmp", dir / "final", dir / "final.bak").Ok());
    EXPECT_EQ(Read(fs, dir / "final"), "new");
    EXPECT_EQ(Read(fs, dir / "final.bak"), "old");
    EXPECT_FALSE(fs.Exists(dir / "tmp"));

    ASSERT_TRUE(fs.WriteAll(dir / "tmp", "x", false).Ok());
    const FileStatus missing = fs.Replace(dir / "tmp", dir / "absent", dir / "absent.bak");
    EXPECT_EQ(missing.kind, "ENOENT");
    EXPECT_TRUE(fs.Exists(dir / "tmp"));
    EXPECT_FALSE(fs.Exists(dir / "absent.bak"));
}

TEST(PosixFileSystemTest, WritersAreExclusiveAndErrorsNameTheOperation) {
    test_support::TempDir dir;
    engine::PosixFileSystem fs;
    std::unique_ptr<engine::WritableFile> first, second;
    ASSERT_TRUE(fs.OpenForWrite(dir / "f", first).Ok());
    ASSERT_TRUE(first->Write("held").Ok());
    const FileStatus refused = fs.OpenForWrite(dir / "f", second);
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(second, nullptr);
    ASSERT_TRUE(first->Sync().Ok());
    ASSERT_TRUE(first->Close().Ok());
    EXPECT_EQ(Read(fs, dir / "f"), "held");  // the refused writer did not truncate it

    EXPECT_TRUE(fs.Delete(dir / "never-existed").Ok());
    std::string out;
    const FileStatus s = fs.ReadAll(dir / "nope", out);
    EXPECT_EQ(s.kind, "ENOENT");
    EXPECT_NE(s.Describe().find("ENOENT: No such file or directory (open '"), std::string::npos) << s.Describe();
    EXPECT_TRUE(fs.SyncDirectory(dir.Path()).Ok());
    EXPECT_TRUE(fs.CreateDirectories(dir / "a" / "b").Ok());
    EXPECT_TRUE(fs.Copy(dir / "f", dir / "a" / "b" / "g").Ok());
    EXPECT_EQ(Read(fs, dir / "a" / "b" / "g"), "held");
}

}  // namespace
