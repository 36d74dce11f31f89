/*
 * Checks how save text becomes live objects and goes back to text. Parsing gives containers, each
 * a key with a JSON string inside; asking for a key with a type creates its live object, Flush
 * writes the live objects back into their containers, and ToJson prints the whole file. Inner text
 * is turned into an object only on request, so containers nobody uses keep their text as it was.
 * The snapshot tests flush, keep the printed text, change the live objects and then feed the text
 * back, either merging it or restoring the exact set of containers. The fixture swaps in a clock
 * that is set by hand, so save times are predictable.
 */
#include "game/save/save_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/core/time.h"
#include "game/save/level_save.h"
#include "game/save/save_key_map.h"
#include "game/save/save_key_registration.h"
#include "game/save/simple_value_saves.h"
#include "log_capture.h"

namespace {

using game::SaveFile;
using game::SimpleBoolSave;
using game::SimpleIntSave;
using game::SimpleStringSave;

// Fields is the single list used for both writing and reading, and its order is the order of the
// names in the text. The defaulted comparison lets whole lists of cells be compared in one check.
struct CellSave {
    int32_t X = 0;
    // An empty value is written as null and not left out, as the expected text with X 2 shows.
    std::optional<std::string> TypeId;
    bool operator==(const CellSave&) const = default;
    template <class V>
    void Fields(V& v) {
        v("X", X);
        v("TypeId", TypeId);
    }
};

struct BoardSave : game::ISaveObject {
    std::vector<CellSave> Cells;
    // It is missing from Fields, which is what keeps it out of the text.
    int32_t beforeSaveCalls = 0;  // not persisted
    void OnBeforeSave() override { ++beforeSaveCalls; }
    template <class V>
    void Fields(V& v) {
        v("Cells", Cells);
    }
};

struct KeyedSave : game::ISaveObject {
    // Used as the key when a request names none and nothing is registered for the type.
    static constexpr std::string_view SaveKey = "Custom.Keyed";
    int32_t n = 0;
    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("n", n);
    }
};

// Returns null when the text is unreadable, with a recorded failure, and also for the text null,
// without one. The test goes on in both cases.
std::unique_ptr<SaveFile> Parse(std::string_view text) {
    std::unique_ptr<SaveFile> file;
    std::string error;
    EXPECT_TRUE(SaveFile::TryParse(text, file, error)) << error;
    return file;
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock counts in milliseconds. The fixture keeps its own pointer so that a test can
        // move the time after handing the clock to the engine.
        clock = std::make_shared<engine::ManualClock>(1'767'225'600'000);
        engine::Time::SetClock(clock);
    }
    // The engine's clock is static, so the manual one must not stay behind for other tests.
    void TearDown() override { engine::Time::SetClock(nullptr); }

    std::shared_ptr<engine::ManualClock> clock;
};

// A file as an earlier run wrote it, with a container whose text is spaced oddly and one never
// flushed: neither may change when only another key is used.
constexpr const char* kStored =
    R"({"containers":[{"key":"MergeGrid","json":"{\"Cells\":[{\"X\":1,\"TypeId\":\"Wood\"}]}"},)"
    R"({"key":"Other","json":"{ \"value\" : true }"},{"key":"Never","json":null},)"
    R"({"key":"Counter","json":"{\"value\":4}"}],"lastSavedUnix":1700000000,"saveCount":12})";

TEST_F(SaveFileTest, AnEmptyFileHasItsFixedTextAndTheReaderToleratesMissingParts) {
    auto empty = SaveFile::CreateEmpty();
    EXPECT_EQ(empty->ToJson(), R"({"containers":[],"lastSavedUnix":0,"saveCount":0})");
    // A stored time of 0 means never saved. It maps to the earliest possible time and not to 1970,
    // so such a file is older than any saved one.
    EXPECT_EQ(empty->LastSavedAt(), std::chrono::sys_seconds::min());

    // A missing list, a null list and a null entry all read as an empty file. None of them marks
    // the file dirty, so loading alone never causes a write.
    for (const char* text : {R"({"containers":[]})", R"({})", R"({"containers":null})", R"({"containers":[null]})"}) {
        auto file = Parse(text);
        ASSERT_TRUE(file) << text;
        EXPECT_TRUE(file->Containers().empty()) << text;
        EXPECT_EQ(file->SaveCount(), 0);
        EXPECT_EQ(file->LastSavedUnix(), 0);
        EXPECT_FALSE(file->IsDirty());
    }
    std::unique_ptr<SaveFile> none;
    std::string error;
    // The text null is valid JSON, so parsing succeeds but yields no file. A caller has to check
    // the pointer as well as the result.
    EXPECT_TRUE(SaveFile::TryParse("null", none, error));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(SaveFile::TryParse(R"({"containers":5})", none, error));
}

TEST_F(SaveFileTest, UsingOneKeyRewritesOnlyThatContainerAndNewKeysGoLast) {
    auto file = Parse(kStored);
    auto board = file->GetSaveObject<BoardSave>("MergeGrid");
    ASSERT_EQ(board->Cells, (std::vector<CellSave>{{1, "Wood"}}));
    EXPECT_EQ(file->GetSaveObject<BoardSave>("MergeGrid"), board);  // the same live object

    // The change is made on the shared live object and the file is not told. Flush finds it by
    // writing out the objects that have been requested.
    board->Cells.push_back({2, std::nullopt});
    auto flag = file->GetSaveObject<SimpleBoolSave>("NewFlag");
    flag->SetValue(true);
    EXPECT_FALSE(file->IsDirty());  // requests never mark the file

    file->Flush(false);
    EXPECT_EQ(board->beforeSaveCalls, 1);
    // Only MergeGrid gets new text. Other keeps its odd spacing, Never its null, and NewFlag goes
    // to the end. The time and count stay the same because the flush was not a counted one.
    EXPECT_EQ(file->ToJson(),
              R"({"containers":[{"key":"MergeGrid","json":"{\"Cells\":[{\"X\":1,\"TypeId\":\"Wood\"},{\"X\":2,\"TypeId\":null}]}"},)"
              R"({"key":"Other","json":"{ \"value\" : true }"},{"key":"Never","json":null},)"
              R"({"key":"Counter","json":"{\"value\":4}"},{"key":"NewFlag","json":"{\"value\":true}"}],)"
              R"("lastSavedUnix":1700000000,"saveCount":12})");

    // The flushed text reads back into the same state.
    auto again = Parse(file->ToJson());
    EXPECT_EQ(again->GetSaveObject<BoardSave>("MergeGrid")->Cells, board->Cells);
    EXPECT_TRUE(again->GetSaveObject<SimpleBoolSave>("NewFlag")->Value());
    EXPECT_EQ(again->GetSaveObject<SimpleIntSave>("Counter")->Value(), 4);
}

TEST_F(SaveFileTest, OnlyACountedFlushStampsTheTimeAndCountsOnce) {
    auto file = Parse(kStored);
    file->MarkAsDirty();
    file->Flush(false);
    EXPECT_EQ(file->SaveCount(), 12);
    EXPECT_EQ(file->LastSavedUnix(), 1700000000);
    // An uncounted flush leaves the time and count alone but still clears the dirty flag. Code
    // that flushes only to take a copy must therefore remember the flag itself.
    EXPECT_FALSE(file->IsDirty());

    // The extra 500 milliseconds are cut off, not rounded: 1800000000500 ms is stored as
    // 1800000000 seconds.
    clock->SetUtc(1'800'000'000'500);
    file->MarkAsDirty();
    file->Flush(true);
    EXPECT_EQ(file->SaveCount(), 13);
    EXPECT_EQ(file->LastSavedUnix(), 1800000000);
    EXPECT_EQ(file->LastSavedAt().time_since_epoch().count(), 1800000000);
    EXPECT_FALSE(file->IsDirty());
}

TEST_F(SaveFileTest, TheSaveCountStopsAtItsLargestValueInsteadOfWrapping) {
    // One below the largest 32-bit signed value. The first flush reaches 2147483647 and the next
    // two must stay there; a wrap to a negative number would make the newest save look like the
    // oldest.
    auto file = Parse(R"({"containers":[],"lastSavedUnix":1,"saveCount":2147483646})");
    file->Flush(true);
    EXPECT_EQ(file->SaveCount(), 2147483647);
    file->Flush(true);
    file->Flush(true);
    EXPECT_EQ(file->SaveCount(), 2147483647);
    EXPECT_NE(file->ToJson().find(R"("saveCount":2147483647})"), std::string::npos);
}

TEST_F(SaveFileTest, DirtyFlagFollowsRemoveClearAndInit) {
    auto file = Parse(kStored);
    file->RemoveContainer("Other");
    EXPECT_TRUE(file->IsDirty());
    EXPECT_EQ(file->FindContainer("Other"), nullptr);
    file->Flush(false);
    EXPECT_EQ(file->ToJson().find("Other"), std::string::npos);

    file->Clear();
    EXPECT_TRUE(file->IsDirty());
    EXPECT_TRUE(file->Containers().empty());
    // Init starts the file off clean, even though Clear marked it dirty just before.
    file->Init();
    EXPECT_FALSE(file->IsDirty());
}

TEST_F(SaveFileTest, AKeyHoldingAnotherTypeRefusesTheRequestAndChangesNothing) {
    auto file = SaveFile::CreateEmpty();
    auto counter = file->GetSaveObject<SimpleIntSave>("k");
    counter->SetValue(3);
    // The refused request must neither replace the live object nor add a second container under
    // the same key, as the next two lines check.
    EXPECT_THROW(file->GetSaveObject<SimpleBoolSave>("k"), game::InvalidSaveCast);
    EXPECT_EQ(file->GetSaveObject<SimpleIntSave>("k"), counter);
    EXPECT_EQ(file->Containers().size(), 1u);
}

TEST_F(SaveFileTest, AStoredTextThatDoesNotReadAsItsTypeGivesADefaultObjectAndAnError) {
    LogCapture logs;
    // All four inner texts are plain strings to the outer parser, so the file itself loads.
    // Trouble shows only when each object is requested.
    auto file = Parse(
        R"({"containers":[{"key":"Broken","json":"{\"Cells\":[{\"X\":"},{"key":"Wrong","json":"{\"Cells\":7}"},)"
        R"({"key":"Empty","json":""},{"key":"Null","json":"null"}]})");
    EXPECT_TRUE(file->GetSaveObject<BoardSave>("Broken")->Cells.empty());
    EXPECT_TRUE(file->GetSaveObject<BoardSave>("Wrong")->Cells.empty());
    EXPECT_TRUE(file->GetSaveObject<BoardSave>("Empty")->Cells.empty());
    EXPECT_TRUE(file->GetSaveObject<BoardSave>("Null")->Cells.empty());

    // The errors come in the order of the requests, so Broken is first and Wrong second.
    const auto errors = logs.PlatformErrors("[Save File]: Container '");
    ASSERT_EQ(errors.size(), 2u);  // empty and null texts are simply new objects
    EXPECT_NE(errors[0].find("'Broken'"), std::string::npos);
    EXPECT_NE(errors[1].find("expected an array at 'Cells'"), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find("Starting from a default object."), std::string::npos);
}

TEST_F(SaveFileTest, ALaterDuplicateKeyWinsTheLookupAndTheEarlierOneIsKeptAsRead) {
    auto file = Parse(R"({"containers":[{"key":"k","json":"{\"value\":1}"},{"key":"k","json":"{\"value\":2}"}]})");
    // Both containers have the key "k" and the later one, holding 2, answers. The change to 5 goes
    // back into that one, while the earlier keeps its 1 and is still written out.
    auto live = file->GetSaveObject<SimpleIntSave>("k");
    EXPECT_EQ(live->Value(), 2);
    live->SetValue(5);
    file->Flush(false);
    EXPECT_EQ(file->ToJson(),
              R"({"containers":[{"key":"k","json":"{\"value\":1}"},{"key":"k","json":"{\"value\":5}"}],)"
              R"("lastSavedUnix":0,"saveCount":0})");
}

TEST_F(SaveFileTest, TheKeylessFormUsesTheRegisteredKeyThenTheTypesOwnKeyThenItsName) {
    // The key map is static, so it is emptied and filled again to keep other tests' registrations
    // from deciding the result. It is emptied once more at the end.
    game::SaveKeyMap::Clear();
    game::RegisterSaveKeys();
    auto file = SaveFile::CreateEmpty();
    file->GetSaveObject<SimpleStringSave>();
    file->GetSaveObject<game::LevelSave>();
    file->GetSaveObject<KeyedSave>();
    file->GetSaveObject<BoardSave>();
    // The key is looked up at each request, so registering now changes the answer for a type
    // already used. The next request makes a second container, and the one under "Custom.Keyed"
    // stays.
    game::SaveKeyMap::Register<KeyedSave>("Registered.Wins");
    file->GetSaveObject<KeyedSave>();

    std::vector<std::string> keys;
    for (const auto& c : file->Containers()) keys.push_back(c->Key());
    // Containers are listed in the order they were made. BoardSave has neither a registered key
    // nor one of its own, so its full type name is used.
    EXPECT_EQ(keys, (std::vector<std::string>{"Tidewell.SimpleStringSave", "Tidewell.LevelSave", "Custom.Keyed",
                                              "(anonymous namespace).BoardSave", "Registered.Wins"}));

    std::string key;
    for (auto type : {std::type_index(typeid(SimpleBoolSave)), std::type_index(typeid(SimpleIntSave)),
                      std::type_index(typeid(game::SimpleLongSave)), std::type_index(typeid(game::SimpleFloatSave))}) {
        EXPECT_TRUE(game::SaveKeyMap::TryGet(type, key));
    }
    EXPECT_EQ(game::FullTypeName(typeid(game::SimpleFloatSave)), "game.SimpleFloatSave");
    game::SaveKeyMap::Clear();
}

// The verified-commit flows take a snapshot, change live objects and, on failure, merge the
// snapshot back: every captured container must come back exactly, lists included.
TEST_F(SaveFileTest, MergingASnapshotRestoresLiveObjectsAndAddsOrRemovesNothing) {
    auto file = Parse(kStored);
    auto board = file->GetSaveObject<BoardSave>("MergeGrid");
    auto counter = file->GetSaveObject<SimpleIntSave>("Counter");
    auto fresh = file->GetSaveObject<SimpleIntSave>("NotInSnapshot");
    fresh->SetValue(8);
    // Live values reach the text only through a flush, so without it the snapshot would lack the
    // 8.
    file->Flush(false);
    const std::string snapshot = file->ToJson();

    board->Cells = {{7, "Gem"}, {8, "Gem"}, {9, "Gem"}};
    counter->SetValue(99);
    fresh->SetValue(9);
    file->Flush(true);  // a failed commit still counted the save
    EXPECT_EQ(file->SaveCount(), 13);

    // Take "NotInSnapshot" out of the snapshot, and add a key the file never requested.
    std::string withoutFresh = snapshot;
    const std::string freshEntry = R"(,{"key":"NotInSnapshot","json":"{\"value\":8}"})";
    withoutFresh.erase(withoutFresh.find(freshEntry), freshEntry.size());
    const std::string extra = R"({"key":"Extra","json":"{\"value\":1}"},)";
    // Inserted right after the first bracket, Extra becomes the first container, which is why its
    // text ends with a comma.
    withoutFresh.insert(withoutFresh.find('[') + 1, extra);

    file->PopulateFromJson(withoutFresh);
    EXPECT_EQ(board->Cells, (std::vector<CellSave>{{1, "Wood"}}));
    EXPECT_EQ(counter->Value(), 4);
    EXPECT_EQ(fresh->Value(), 9);  // not in the snapshot: untouched
    EXPECT_EQ(file->FindContainer("Extra"), nullptr);
    // The count and the time are taken from the snapshot too, so the 13 left by the failed commit
    // goes back to 12.
    EXPECT_EQ(file->SaveCount(), 12);
    EXPECT_EQ(file->LastSavedUnix(), 1700000000);
    EXPECT_FALSE(file->IsDirty());

    // The second argument is the dirty flag the file ends up with, for a caller whose change has
    // not reached the disk yet.
    file->PopulateFromJson(withoutFresh, true);
    EXPECT_TRUE(file->IsDirty());
}

// A failed verified commit puts the file back exactly: what a container made after the capture
// holds must not reach the disk with the next save, and one removed since comes back.
TEST_F(SaveFileTest, RestoringASnapshotGivesBackExactlyTheCapturedContainers) {
    auto file = Parse(kStored);
    auto board = file->GetSaveObject<BoardSave>("MergeGrid");
    auto counter = file->GetSaveObject<SimpleIntSave>("Counter");
    file->Flush(false);
    const std::string snapshot = file->ToJson();

    // The lines from here on make each kind of change a restore must undo: live values replaced, a
    // container added, a container removed and a save counted.
    board->Cells = {{7, "Gem"}};
    counter->SetValue(99);
    file->GetSaveObject<SimpleIntSave>("PendingGrant")->SetValue(500);
    file->RemoveContainer("Other");
    file->Flush(true);

    file->RestoreSnapshot(snapshot, false);
    EXPECT_EQ(file->FindContainer("PendingGrant"), nullptr);
    ASSERT_NE(file->FindContainer("Other"), nullptr);
    // The owners' objects are still the live ones, back at their captured values.
    EXPECT_EQ(file->GetSaveObject<BoardSave>("MergeGrid"), board);
    EXPECT_EQ(board->Cells, (std::vector<CellSave>{{1, "Wood"}}));
    EXPECT_EQ(counter->Value(), 4);
    file->Flush(false);
    // Comparing the whole text also covers the order of containers, the count and the time, and
    // shows that Other came back with its own spacing.
    EXPECT_EQ(file->ToJson(), snapshot);
    // A key asked for again starts from its default.
    EXPECT_EQ(file->GetSaveObject<SimpleIntSave>("PendingGrant")->Value(), 0);

    file->RestoreSnapshot(snapshot, true);
    EXPECT_TRUE(file->IsDirty());
    // On an error nothing changes, the set of containers included.
    file->GetSaveObject<SimpleIntSave>("PendingGrant");
    EXPECT_THROW(file->RestoreSnapshot(R"({"containers":[{"key":"Counter","json":"{broken"}]})", false),
                 game::SaveJsonError);
    // A text no later load could read is not taken in either, even for a key this file lacks.
    const std::string tooDeep = R"({"containers":[{"key":"New","json":")" + std::string(65, '[') + R"("}]})";
    EXPECT_THROW(file->RestoreSnapshot(tooDeep, false), game::SaveJsonError);
    EXPECT_EQ(file->FindContainer("New"), nullptr);
    EXPECT_NE(file->FindContainer("PendingGrant"), nullptr);
    EXPECT_NE(file->FindContainer("MergeGrid"), nullptr);
}

// Reading a container's text is put off until its object is asked for; one that nests too deep
// to ever be read makes the file unreadable as a whole, at once, so that it is set aside whole.
TEST_F(SaveFileTest, AContainerNestedTooDeepMakesTheWholeFileUnreadable) {
    // Builds a file whose one container holds the given number of nested empty arrays. The inner
    // text is quoted and escaped, so to the outer parser it is just a string.
    const auto fileWith = [](int depth) {
        std::string inner = std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
        std::string quoted;
        game::JsonWriter::AppendQuoted(quoted, inner);
        return R"({"containers":[{"key":"Resources","json":)" + quoted + "}]}";
    };
    std::unique_ptr<SaveFile> file;
    std::string error;
    // Exactly 64 levels are still accepted.
    EXPECT_TRUE(SaveFile::TryParse(fileWith(64), file, error)) << error;
    EXPECT_FALSE(SaveFile::TryParse(fileWith(50000), file, error));
    EXPECT_EQ(file, nullptr);
    // The position is counted from zero within the container's own text. Bytes 0 to 63 are the 64
    // allowed brackets, so byte 64 is the first one too many.
    EXPECT_EQ(error, "container 'Resources' is nested deeper than 64 levels at byte 64");
}

TEST_F(SaveFileTest, AFailedMergeLeavesTheFileAsItWas) {
    auto file = Parse(kStored);
    auto board = file->GetSaveObject<BoardSave>("MergeGrid");
    auto counter = file->GetSaveObject<SimpleIntSave>("Counter");
    // These values were never flushed and exist only in the live objects, so a failed merge cannot
    // get them back from the stored text.
    board->Cells = {{5, "Live"}};
    counter->SetValue(1);

    EXPECT_THROW(file->PopulateFromJson(""), std::invalid_argument);
    try {
        file->PopulateFromJson("");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "snapshot json is empty (parameter 'json')");
    }
    try {
        file->PopulateFromJson("null");
        // Reached only if no exception came; without it a silent success would pass the test.
        ADD_FAILURE();
    } catch (const game::SaveJsonError& e) {
        EXPECT_STREQ(e.what(), "snapshot json is not a save file");
    }
    EXPECT_THROW(file->PopulateFromJson("{not json"), game::SaveJsonError);
    // The board's text merges, then the counter's does not fit: the board must be put back.
    EXPECT_THROW(file->PopulateFromJson(R"({"containers":[{"key":"MergeGrid","json":"{\"Cells\":[]}"},)"
                                        R"({"key":"Counter","json":"{\"value\":\"x\"}"}],"saveCount":50})"),
                 game::SaveJsonError);
    // The same check with a counter text that is not JSON at all, where the one before was valid
    // JSON of the wrong type.
    EXPECT_THROW(file->PopulateFromJson(R"({"containers":[{"key":"MergeGrid","json":"{\"Cells\":[]}"},)"
                                        R"({"key":"Counter","json":"{broken"}],"saveCount":50})"),
                 game::SaveJsonError);

    // The board was merged to an empty list before the counter failed, so this cell shows that it
    // was put back. The count stays 12 and not 50, so the file's own numbers must be taken over
    // only after every container has succeeded.
    EXPECT_EQ(board->Cells, (std::vector<CellSave>{{5, "Live"}}));
    EXPECT_EQ(counter->Value(), 1);
    EXPECT_EQ(file->SaveCount(), 12);
}

TEST_F(SaveFileTest, InfoListsEveryContainer) {
    LogCapture logs;
    auto file = Parse(kStored);
    file->GetSaveObject<SimpleIntSave>("Counter");
    file->Info();
    const auto lines = logs.Find(false, 0);
    // One line for the time and one for each of the four stored containers.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("Last Saved: "));
    // The type name is empty because this key was never requested, so it has no live object yet.
    // Counter was, and shows its type.
    EXPECT_EQ(lines[1], "Key: MergeGrid | SaveObject: ");
    EXPECT_EQ(lines[4], "Key: Counter | SaveObject: game.SimpleIntSave");
}

}  // namespace
