// The cast: portraits by mood, lookups by id, and the strict reading of the character and dialog files.
#include <gtest/gtest.h>

#include <fstream>

#include "game/town/character_controller.h"
#include "game/town/dialog_data.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::CharacterDatabase;
using game::EmotionType;

TEST(Characters, APortraitIsTheFirstEntryForTheMoodEvenEmptyElseTheDefault) {
    game::CharacterData c;
    c.defaultPortrait = {"👵", ""};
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
    EXPECT_EQ(game::CharacterController::GetCharacter("pip"), &db.characters[0]);
    EXPECT_EQ(game::CharacterController::GetCharacter(""), nullptr);
    EXPECT_EQ(game::CharacterController::GetCharacter("marlow"), nullptr);
    db.hasCharacters = false;
    EXPECT_EQ(game::CharacterController::GetCharacter("pip"), nullptr);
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
    for (const auto& c : db.characters)
        if (c.characterId == "rosie") rosie = &c;
    ASSERT_NE(rosie, nullptr);
    EXPECT_TRUE(rosie->isMainCharacter);
    EXPECT_EQ(rosie->GetPortrait(EmotionType::Happy), (game::CharacterPortrait{"👩‍🦰", "😊"}));

    game::DialogDatabase dialogs;
    ASSERT_TRUE(game::DialogDatabase::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "content/dialogs.json", &db,
                                           dialogs, &error))
        << error;
    auto arrival = dialogs.Find("tea_street_arrival");
    ASSERT_NE(arrival, nullptr);
    EXPECT_NE(dynamic_cast<game::ImageStep*>(arrival->steps.at(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<game::ThoughtStep*>(arrival->steps.back().get()), nullptr);
}

// One wrong value fails the file with its place, and what was read before stays.
TEST(Characters, AWrongValueNamesItsPlaceAndKeepsWhatWasRead) {
    test_support::TempDir dir;
    struct Case {
        const char* characters;
        const char* dialogs;
        const char* expected;
    };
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
        std::ofstream(dir.Path() / "characters.json", std::ios::trunc) << c.characters;
        std::ofstream(dir.Path() / "dialogs.json", std::ios::trunc) << c.dialogs;
        CharacterDatabase cast;
        cast.characters.resize(1);
        cast.characters[0].characterId = "pip";
        std::string error;
        const bool castRead = CharacterDatabase::Load(dir.Path() / "characters.json", cast, &error);
        game::DialogDatabase dialogs;
        dialogs.dialogs.push_back(game::DialogData::CreateRuntime("", {}, "kept"));
        if (castRead) {
            EXPECT_FALSE(game::DialogDatabase::Load(dir.Path() / "dialogs.json", &cast, dialogs, &error));
        }
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        ASSERT_EQ(cast.characters.size(), 1u);
        EXPECT_EQ(cast.characters[0].characterId, "pip");
        EXPECT_NE(dialogs.Find("kept"), nullptr);
    }
}
