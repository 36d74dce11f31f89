// The guarantees of the real file system that the save writer builds on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/core/file_system.h"
#include "support/temp_dir.h"

namespace {

using engine::FileStatus;

// A failed read is recorded but does not stop the test, so the caller's comparison still runs on
// whatever text came back.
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

    // One call must do three things: "old" moves into the backup over "older", "new" takes the
    // final name, and the temporary name disappears.
    ASSERT_TRUE(fs.Replace(dir / "tmp", dir / "final", dir / "final.bak").Ok());
    EXPECT_EQ(Read(fs, dir / "final"), "new");
    EXPECT_EQ(Read(fs, dir / "final.bak"), "old");
    EXPECT_FALSE(fs.Exists(dir / "tmp"));

    ASSERT_TRUE(fs.WriteAll(dir / "tmp", "x", false).Ok());
    // A plain rename would simply create the missing destination. Replace must report ENOENT
    // instead, leave its source in place and make no backup, so the caller still holds the new
    // data.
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
    // The first writer is still open here. The refusal has to come before any truncation, or the
    // bytes already written would be lost.
    const FileStatus refused = fs.OpenForWrite(dir / "f", second);
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(second, nullptr);
    ASSERT_TRUE(first->Sync().Ok());
    ASSERT_TRUE(first->Close().Ok());
    EXPECT_EQ(Read(fs, dir / "f"), "held");  // the refused writer did not truncate it

    // Deleting a file that is not there counts as success, so a caller need not check first.
    EXPECT_TRUE(fs.Delete(dir / "never-existed").Ok());
    std::string out;
    const FileStatus s = fs.ReadAll(dir / "nope", out);
    EXPECT_EQ(s.kind, "ENOENT");
    // The text is matched only up to the opening quote, because the path after it changes with the
    // temporary folder.
    EXPECT_NE(s.Describe().find("ENOENT: No such file or directory (open '"), std::string::npos) << s.Describe();
    EXPECT_TRUE(fs.SyncDirectory(dir.Path()).Ok());
    EXPECT_TRUE(fs.CreateDirectories(dir / "a" / "b").Ok());
    EXPECT_TRUE(fs.Copy(dir / "f", dir / "a" / "b" / "g").Ok());
    EXPECT_EQ(Read(fs, dir / "a" / "b" / "g"), "held");
}

// Each of these would hang for ever on a plain open of a FIFO that nobody holds open.
TEST(PosixFileSystemTest, OnlyRegularFilesAreReadOrOpenedAndNothingWaitsOnAFifo) {
    test_support::TempDir dir;
    engine::PosixFileSystem fs;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"fifo", "folder"}) {
        SCOPED_TRACE(name);
        // Starting from "stale" proves that a refused read empties its output instead of leaving
        // old text in it.
        std::string out = "stale";
        const FileStatus read = fs.ReadAll(dir / name, out);
        EXPECT_TRUE(read.IsNotRegularFile()) << read.Describe();
        EXPECT_TRUE(out.empty());
        std::unique_ptr<engine::WritableFile> file;
        // For the folder only the refusal itself is fixed. The FIFO is held to the exact kind
        // further down.
        const FileStatus open = fs.OpenForWrite(dir / name, file);
        EXPECT_FALSE(open.Ok());
        EXPECT_EQ(file, nullptr);
    }
    std::unique_ptr<engine::WritableFile> writer;
    EXPECT_TRUE(fs.OpenForWrite(dir / "fifo", writer).IsNotRegularFile());
    std::string text;
    EXPECT_EQ(fs.ReadAll(dir / "fifo", text).Reason(), "Not a regular file");
    EXPECT_EQ(fs.KindOf(dir / "fifo"), engine::FileKind::Other);
    EXPECT_EQ(fs.KindOf(dir / "folder"), engine::FileKind::Directory);
    EXPECT_EQ(fs.KindOf(dir / "absent"), engine::FileKind::Missing);
    // The refused calls must not have replaced the FIFO with a regular file.
    EXPECT_EQ(std::filesystem::status(dir / "fifo").type(), std::filesystem::file_type::fifo);
}

TEST(PosixFileSystemTest, RenameNoReplaceNeverReplacesAndLinksResolveToTheirLastTarget) {
    test_support::TempDir dir;
    engine::PosixFileSystem fs;
    ASSERT_TRUE(fs.WriteAll(dir / "a", "a", false).Ok());
    ASSERT_TRUE(fs.WriteAll(dir / "b", "b", false).Ok());
    // An ordinary POSIX rename would silently overwrite "b". This one must fail with EEXIST and
    // leave both files with their own text.
    EXPECT_EQ(fs.RenameNoReplace(dir / "a", dir / "b").kind, "EEXIST");
    EXPECT_EQ(Read(fs, dir / "a"), "a");
    EXPECT_EQ(Read(fs, dir / "b"), "b");
    ASSERT_TRUE(fs.RenameNoReplace(dir / "a", dir / "c").Ok());
    EXPECT_FALSE(fs.Exists(dir / "a"));
    EXPECT_EQ(Read(fs, dir / "c"), "a");

    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("../c", dir / "sub" / "one");  // relative to the link's folder
    std::filesystem::create_symlink(dir / "sub" / "one", dir / "two");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    std::filesystem::create_symlink("loop", dir / "loop");
    std::filesystem::path out;
    // "two" leads to sub/one, which leads to ../c as seen from sub. The paths are compared as
    // text, so the result must come out as plain "c" in the test folder, with no ".." left in it.
    ASSERT_TRUE(fs.ResolveSymlinks(dir / "two", out).Ok());
    EXPECT_EQ(out, dir / "c");
    // A link to a missing target still resolves, so a save can be created at the place the link
    // names.
    ASSERT_TRUE(fs.ResolveSymlinks(dir / "dangling", out).Ok());
    EXPECT_EQ(out, dir / "gone");
    ASSERT_TRUE(fs.ResolveSymlinks(dir / "b", out).Ok());
    EXPECT_EQ(out, dir / "b");
    EXPECT_EQ(fs.ResolveSymlinks(dir / "loop", out).kind, "ELOOP");
    // A link that points at itself is reported as something present, not as Missing.
    EXPECT_EQ(fs.KindOf(dir / "loop"), engine::FileKind::Other);
}

}  // namespace
