// The cast: portraits by mood, lookups by id, and the strict reading of the character and dialog files.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/paths.h"
#include "game/core/content_errors.h"
#include "game/core/init_module.h"
#include "game/town/character_controller.h"
#include "game/town/dialog_controller.h"
#include "game/town/town_registration.h"
#include "support/headless_app.h"
#include "game/town/dialog_data.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::CharacterDatabase;
using game::EmotionType;

// Reads portraits, cast lookups and content files from small in-memory data up to the packaged
// JSON. A character file is read into a database first, because reading dialogs takes that
// database to check the speakers' ids. Lookups then go through static calls that answer from
// whichever controller currently exists, so each test decides when one is created or unloaded. The
// module test goes the whole way, from catalog entry through InitAsync to the published
// controllers, and shares the asset folder and the collected content errors with the rest of the
// process.
TEST(Characters, APortraitIsTheFirstEntryForTheMoodEvenEmptyElseTheDefault) {
    game::CharacterData c;
    c.defaultPortrait = {"👵", ""};
    // Sad is listed twice with the empty entry first. The search stops at the first match, so the
    // later crying face is not reached, and an empty match does not fall back to the default.
    // Angry has no entry and does.
    c.emotions = {{EmotionType::Sad, {"", ""}}, {EmotionType::Happy, {"👵", "😊"}}, {EmotionType::Sad, {"👵", "😢"}}};
    EXPECT_EQ(c.GetPortrait(EmotionType::Happy), (game::CharacterPortrait{"👵", "😊"}));
    EXPECT_TRUE(c.GetPortrait(EmotionType::Sad).Empty());
    EXPECT_EQ(c.GetPortrait(EmotionType::Angry), c.defaultPortrait);
    c.emotions.clear();
    EXPECT_EQ(c.GetPortrait(EmotionType::Happy), c.defaultPortrait);
}

TEST(Characters, LookupsLogWhatIsMissingAndYieldNone) {
    test_support::LogCapture log;
    CharacterDatabase db;
    db.characters.push_back({});
    db.characters[0].characterId = "pip";
    EXPECT_EQ(game::CharacterController::GetCharacter("pip"), nullptr);  // no controller yet: silent
    EXPECT_TRUE(log.PlatformErrors().empty());
    game::CharacterController controller(&db);
    // Addresses are compared: the controller hands out a pointer into the vector of the database
    // it was given, so growing that vector can leave such pointers dangling.
    EXPECT_EQ(game::CharacterController::GetCharacter("pip"), &db.characters[0]);
    EXPECT_EQ(game::CharacterController::GetCharacter(""), nullptr);
    EXPECT_EQ(game::CharacterController::GetCharacter("marlow"), nullptr);
    // The flag alone makes the array count as null, although "pip" is still in the vector.
    db.hasCharacters = false;
    EXPECT_EQ(game::CharacterController::GetCharacter("pip"), nullptr);
    // Three failed lookups give three errors in call order: the empty id, "marlow", then "pip"
    // with the array flagged off. The first two share a message with the flag case only where the
    // id is empty; the successful lookup adds nothing.
    EXPECT_EQ(log.PlatformErrors(), (std::vector<std::string>{
        "[CharacterDatabase] GetCharacter: null returned (characters array null or characterId empty). characterId: ",
        "[CharacterDatabase] GetCharacter: null returned, no character found with id: marlow",
        "[CharacterDatabase] GetCharacter: null returned (characters array null or characterId empty). characterId: pip",
    }));
}

TEST(Characters, ThePackagedCastReads) {
    CharacterDatabase db;
    std::string error;
    ASSERT_TRUE(CharacterDatabase::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "content/characters.json", db,
                                        &error))
        << error;
    ASSERT_EQ(db.characters.size(), 8u);
    const game::CharacterData* rosie = nullptr;
    // Load refuses an id used twice, so at most one entry can match and the loop needs no break.
    for (const auto& c : db.characters)
        if (c.characterId == "rosie") rosie = &c;
    ASSERT_NE(rosie, nullptr);
    EXPECT_TRUE(rosie->isMainCharacter);
    EXPECT_EQ(rosie->GetPortrait(EmotionType::Happy), (game::CharacterPortrait{"👩‍🦰", "😊"}));

    game::DialogDatabase dialogs;
    // The cast just read is passed in, so a speaker in the packaged dialogs that is not in it
    // would fail the read.
    ASSERT_TRUE(game::DialogDatabase::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "content/dialogs.json", &db,
                                           dialogs, &error))
        << error;
    auto arrival = dialogs.Find("tea_street_arrival");
    ASSERT_NE(arrival, nullptr);
    // The at(0) call throws when there are no steps, which keeps back() on the next line from
    // running on an empty list.
    EXPECT_NE(dynamic_cast<game::ImageStep*>(arrival->steps.at(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<game::ThoughtStep*>(arrival->steps.back().get()), nullptr);
}

// One wrong value fails the file with its place, and what was read before stays.
TEST(Characters, AWrongValueNamesItsPlaceAndKeepsWhatWasRead) {
    test_support::TempDir dir;
    // The text of both files and a fragment that the error has to contain.
    struct Case {
        const char* characters;
        const char* dialogs;
        const char* expected;
    };
    // Each case breaks one file and pairs it with a good other one, so the error can be traced to
    // the broken value.
    const char* goodCast = R"({"characters": [{"characterId": "pip", "portrait": "🧒"}]})";
    const char* goodDialogs = R"({"dialogs": [{"name": "d", "steps": [{"type": "Message", "character": "pip", "text": "Hi"}]}]})";
    const Case cases[] = {
        {R"({"characters": [{"characterId": "pip"}]})", goodDialogs, "characters[0] \"pip\": \"portrait\" is missing"},
        {R"({"characters": [{"characterId": "pip", "portrait": "🧒", "emotions": [{"emotion": "Glad"}]}]})", goodDialogs,
         "characters[0] \"pip\".emotions[0]: \"emotion\" must be one of"},
        {R"({"characters": [{"characterId": "pip", "portrait": "🧒", "portraitColour": "#FFF"}]})", goodDialogs,
         "characters[0]: unknown member \"portraitColour\""},
        {R"({"characters": [{"characterId": "pip", "portrait": "🧒"}, {"characterId": "pip", "portrait": "🧒"}]})",
         goodDialogs, "characters[1]: the id \"pip\" is used twice"},
        {goodCast, R"({"dialogs": [{"name": "d", "steps": [{"type": "Message", "character": "pipp", "text": "Hi"}]}]})",
         "dialogs[0] \"d\".steps[0]: \"character\" names no character: \"pipp\""},
        {goodCast, R"({"dialogs": [{"name": "d", "steps": [{"type": "Speech", "text": "Hi"}]}]})",
         "dialogs[0] \"d\".steps[0]: \"type\" must be"},
        {goodCast, R"({"dialogs": [{"name": "d", "steps": [{"type": "Image"}]}]})", "steps[0]: \"image\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before Load opens it.
        std::ofstream(dir.Path() / "characters.json", std::ios::trunc) << c.characters;
        std::ofstream(dir.Path() / "dialogs.json", std::ios::trunc) << c.dialogs;
        CharacterDatabase cast;
        // One "pip" is there before the read. A failed read must leave it, and a good one yields
        // the single "pip" of goodCast, so the size and id checks below hold for both kinds of
        // case.
        cast.characters.resize(1);
        cast.characters[0].characterId = "pip";
        std::string error;
        const bool castRead = CharacterDatabase::Load(dir.Path() / "characters.json", cast, &error);
        game::DialogDatabase dialogs;
        // The last argument is the name that Find looks for; this entry shows whether a failed
        // read disturbed the list.
        dialogs.dialogs.push_back(game::DialogData::CreateRuntime("", {}, "kept"));
        // Dialogs are read only over a cast that was read. Otherwise the error still holds the
        // message from the character file.
        if (castRead) {
            EXPECT_FALSE(game::DialogDatabase::Load(dir.Path() / "dialogs.json", &cast, dialogs, &error));
        }
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        ASSERT_EQ(cast.characters.size(), 1u);
        EXPECT_EQ(cast.characters[0].characterId, "pip");
        EXPECT_NE(dialogs.Find("kept"), nullptr);
    }
}

namespace {
// Adds no behaviour; it is a component on which the test can start the modules' routines.
struct Runner : engine::Component {};
}  // namespace

// The "Characters" and "Dialog" modules, made from their module-list entries, publish the packaged
// cast and dialogs; a file that does not read is reported and leaves its controller out.
TEST(TownModules, TheModulesPublishThePackagedCastAndDialogsOrReportTheFile) {
    test_support::HeadlessApp app;
    test_support::LogCapture log;
    app.LoadEmptyScene();
    game::RegisterTown();
    // Errors collect in static state, so earlier ones would spoil the Any() check below. The
    // broken module adds one on purpose, hence the second reset at the end.
    game::ContentErrors::Reset();
    const auto oldAssets = engine::Paths::AssetFolder();
    engine::Paths::SetAssetFolder(MERGESHIRE_SOURCE_ASSETS);
    auto* runner = engine::Node::Create("[Initializer]")->AddComponent<Runner>();
    auto characters = game::InitModuleCatalog::Find("Characters")->make(nlohmann::json::object());
    auto dialogs = game::InitModuleCatalog::Find("Dialog")->make(nlohmann::json::object());
    ASSERT_TRUE(characters && dialogs);
    // A number is not accepted for "dialogs": make returns null instead of a module.
    EXPECT_EQ(game::InitModuleCatalog::Find("Dialog")->make({{"dialogs", 3}}), nullptr);
    // The cast goes first because dialogs are checked against it. IsDone is asked with no frame
    // run in between, so InitAsync has to finish inside StartRoutine.
    ASSERT_TRUE(runner->StartRoutine(characters->InitAsync(runner->node())).IsDone());
    ASSERT_TRUE(runner->StartRoutine(dialogs->InitAsync(runner->node())).IsDone());
    EXPECT_FALSE(game::ContentErrors::Any()) << game::ContentErrors::Summary();
    ASSERT_NE(game::CharacterController::GetCharacter("captain_barnacle"), nullptr);
    EXPECT_EQ(game::CharacterController::GetCharacter("captain_barnacle")->characterName, "Captain Barnacle");
    EXPECT_NE(game::DialogController::FindDialog("harbour_opens"), nullptr);
    // Unloading runs in the reverse order of loading. The old character controller must be gone
    // before the broken module is tried, or the IsInitialized check below would see it.
    dialogs->Unload();
    characters->Unload();
    EXPECT_FALSE(game::DialogController::IsInitialized());

    // The dialog file is handed to the character reader, which rejects its top-level "dialogs"
    // member as unknown. The routine still finishes; the failure shows in ContentErrors.
    auto broken = game::InitModuleCatalog::Find("Characters")->make({{"database", "content/dialogs.json"}});
    ASSERT_TRUE(runner->StartRoutine(broken->InitAsync(runner->node())).IsDone());
    EXPECT_FALSE(game::CharacterController::IsInitialized());
    ASSERT_TRUE(game::ContentErrors::Any());
    EXPECT_NE(game::ContentErrors::All().front().find("dialogs.json: unknown member \"dialogs\""), std::string::npos)
        << game::ContentErrors::Summary();
    broken->Unload();
    engine::Paths::SetAssetFolder(oldAssets);
    game::ContentErrors::Reset();
}
