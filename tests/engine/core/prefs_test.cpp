// The preference store on a real temp folder: what survives a reopen, what a damaged file
// or a refused write does to it.
#include "engine/core/prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "support/temp_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A missing file reads as a marker text, so comparing it with expected bytes fails visibly instead
// of matching an empty file.
std::string ReadBytes(const fs::path& p) { return ReadWholeFile(p).value_or("<missing>"); }

void WriteBytes(const fs::path& p, const std::string& bytes) {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before a test opens it.
    std::ofstream(p, std::ios::binary) << bytes;
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformLog::SetTestSink(&Sink, this);
        PlatformLog::SetQuiet(true);
    }
    void TearDown() override {
        Prefs::DeleteAll();
        // The sink is still attached here, so an error logged by this last flush reaches a live
        // fixture; it is detached right after, before the fixture goes away.
        Prefs::Close();  // flushes an empty store into our temp folder, never somewhere else
        PlatformLog::SetTestSink(nullptr, nullptr);
        PlatformLog::SetQuiet(false);
    }
    static void Sink(PlatformLog::Level level, std::string_view message, void* self) {
        if (level == PlatformLog::Level::Error) static_cast<PrefsTest*>(self)->errors.emplace_back(message);
    }

    test_support::TempDir dir{"prefs-test"};
    // Built from dir, so it has to stay declared after it: members are initialised in declaration
    // order.
    fs::path file = dir / "prefs.json";
    std::vector<std::string> errors;
};

TEST_F(PrefsTest, ValuesSurviveFlushAndReopenWithTheirTypes) {
    Prefs::Open(file);
    EXPECT_FALSE(Prefs::HasKey("anything"));
    EXPECT_TRUE(errors.empty()) << "a missing file is a first start, not damage";

    // Mixes what a text format has to escape or carry through: quotes, a newline, a backslash, a
    // tab, a two-byte character and a four-byte one.
    const std::string text = "Line \"one\"\nZoë \xF0\x9F\x8D\x8E \\ tab\t";
    Prefs::SetString("text", text);
    Prefs::SetString("empty", "");
    Prefs::SetInt("min", INT_MIN);
    Prefs::SetInt("max", INT_MAX);
    Prefs::SetFloat("tenth", 0.1f);
    Prefs::SetFloat("whole", 3.0f);  // must come back as a float, not an int
    Prefs::SetFloat("tiny", -1.5e-7f);
    Prefs::SetInt("gone", 5);
    Prefs::DeleteKey("gone");
    ASSERT_TRUE(Prefs::Flush());
    Prefs::Close();
    EXPECT_FALSE(Prefs::HasKey("text")) << "Close must drop the values it saved";

    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetString("text"), text);
    EXPECT_TRUE(Prefs::HasKey("empty"));
    EXPECT_EQ(Prefs::GetString("empty", "fallback"), "");
    EXPECT_EQ(Prefs::GetInt("min"), INT_MIN);
    EXPECT_EQ(Prefs::GetInt("max"), INT_MAX);
    // Exact comparison on purpose: the written decimal must read back as the very same float.
    EXPECT_EQ(Prefs::GetFloat("tenth"), 0.1f);
    EXPECT_EQ(Prefs::GetFloat("whole"), 3.0f);
    // The key exists but holds a float, and a getter of another type gives the caller's default
    // instead of converting 3.0 to 3. The string read of "min" below checks the same rule.
    EXPECT_EQ(Prefs::GetInt("whole", -1), -1);
    EXPECT_EQ(Prefs::GetFloat("tiny"), -1.5e-7f);
    EXPECT_FALSE(Prefs::HasKey("gone"));
    EXPECT_EQ(Prefs::GetString("min", "fallback"), "fallback");
    EXPECT_TRUE(errors.empty());
}

TEST_F(PrefsTest, ADamagedFileIsKeptAsideStartsEmptyIsLoggedAndTheNextFlushWritesAFreshOne) {
    // 100000 bytes of balanced brackets, nested 50000 deep: a parser that recurses once per level
    // could run out of stack here instead of reporting an error.
    const std::string deep = std::string(50000, '[') + std::string(50000, ']');
    // The cases cover broken syntax, a cut-off object whose "a" must not be half accepted, and
    // valid JSON that is not an object. The binary case passes its length of 4 because it begins
    // with a zero byte, where a plain literal would end.
    const std::string cases[] = {"", "not json", "{\"a\": 1", "[1, 2]", "null", std::string("\0\xff\xfe{", 4), deep};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
        errors.clear();
        // Clears the copies kept by earlier cases, so the count of one below belongs to this case
        // alone.
        for (auto& e : std::filesystem::directory_iterator(file.parent_path()))
            if (e.path() != file) std::filesystem::remove(e.path());
        WriteBytes(file, bytes);
        // From the second case on, the store still holds a = 7 from the case before, so the
        // missing key below also shows that opening drops the old values.
        Prefs::Open(file);
        EXPECT_FALSE(Prefs::HasKey("a"));
        EXPECT_EQ(errors.size(), 1u);
        // What was there is kept whole beside it (it may hold the player's id); an empty file
        // holds nothing to keep.
        std::vector<std::filesystem::path> kept;
        for (auto& e : std::filesystem::directory_iterator(file.parent_path()))
            if (e.path().filename().string().starts_with("prefs.json.damaged-")) kept.push_back(e.path());
        if (bytes.empty()) {
            EXPECT_TRUE(kept.empty());
        } else {
            ASSERT_EQ(kept.size(), 1u);
            std::ifstream in(kept[0], std::ios::binary);
            // Stream-buffer iterators take the bytes raw; formatted reading would skip whitespace
            // and hide a difference.
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes);
        }
        Prefs::SetInt("a", 7);
        ASSERT_TRUE(Prefs::Flush());
        // Opening again replaces what is in memory, so the 7 checked next has to come from the
        // file just written.
        Prefs::Open(file);
        EXPECT_EQ(Prefs::GetInt("a"), 7);
    }
}

TEST_F(PrefsTest, ValuesOfAnUnknownKindAreSkippedAndTheRestIsKept) {
    // Three kinds the store has no getter for, placed before two it does, so a loader that gave up
    // at the first odd value would lose "name" and "level".
    WriteBytes(file, R"({"list": [1], "flag": true, "nothing": null, "name": "Ann", "level": 4})");
    Prefs::Open(file);
    EXPECT_FALSE(Prefs::HasKey("list"));
    EXPECT_FALSE(Prefs::HasKey("flag"));
    EXPECT_FALSE(Prefs::HasKey("nothing"));
    EXPECT_EQ(Prefs::GetString("name"), "Ann");
    EXPECT_EQ(Prefs::GetInt("level"), 4);
}

TEST_F(PrefsTest, AFailedFlushReturnsFalseKeepsTheOldFileAndRetriesLater) {
    Prefs::Open(file);
    Prefs::SetString("name", "old");
    ASSERT_TRUE(Prefs::Flush());
    const std::string before = ReadBytes(file);

    // Make the folder refuse the write. Root ignores folder permissions, so there the temporary
    // file's name is taken by a folder instead.
    const fs::path blocker = fs::path(file) += ".tmp";
    const bool root = ::geteuid() == 0;
    if (root) fs::create_directory(blocker);
    else ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);

    Prefs::SetString("name", "new");
    EXPECT_FALSE(Prefs::Flush());
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(Prefs::GetString("name"), "new") << "the unsaved value is kept in memory";

    // The checks since the block was set up are all EXPECTs, so even a failed one gets here and
    // the folder becomes writable again for the retry and the cleanup.
    if (root) fs::remove(blocker);
    else ::chmod(dir.Path().c_str(), 0755);
    EXPECT_TRUE(Prefs::Flush()) << "still dirty, so the next flush writes it";
    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetString("name"), "new");
}

TEST_F(PrefsTest, AStringThatIsNotValidUtf8DoesNotBreakTheFlush) {
    Prefs::Open(file);
    Prefs::SetInt("level", 3);
    Prefs::SetString("name", "Zo\xC3");  // cut in the middle of a two-byte character
    // Starts false, so a flush that throws fails the second check too.
    bool ok = false;
    EXPECT_NO_THROW(ok = Prefs::Flush());
    EXPECT_TRUE(ok);
    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetInt("level"), 3) << "the other values must still be saved";
    // Only the key's presence is checked: the broken byte cannot be stored as valid UTF-8, so the
    // text itself may come back changed.
    EXPECT_TRUE(Prefs::HasKey("name"));
}

}  // namespace
}  // namespace engine
