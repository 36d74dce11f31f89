/*
 * Runs the game's file check over the assets the game ships with, first as they are and then over
 * copies damaged in one place, and expects the first problem line to name that place. The copies
 * live in a temporary directory owned by the fixture, always under the same name, so a test that
 * makes several must delete each before the next. Another test loads the look of the interface and
 * reads it back from the theme, the widget colours and the sprite table. That state and the list
 * of content errors are shared by the whole process, so the test resets the list before and after.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/render/rich_text.h"
#include "engine/ui/widgets.h"
#include "game/core/content_errors.h"
#include "game/scene/game_registration.h"
#include "game/scene/packaged_files_check.h"
#include "game/ui/theme.h"
#include "game/ui/ui_registration.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// The test framework builds a new fixture object for each test, so every test has its own
// directory, but the registration is shared by the suite.
class PackagedFiles : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so what it registers is in place for every
    // check.
    static void SetUpTestSuite() {
        game::RegisterGame();
    }

    // A copy of the packaged assets with one value of one file replaced.
    std::filesystem::path CopyWith(const std::string& file, const std::string& pointer, const json& value) {
        // The name is fixed, so only one copy can exist at a time in a test.
        const auto root = dir_.Path() / "assets";
        // Without an overwrite option this throws if a file is already there, which is why callers
        // in a loop remove the copy at the end of each round.
        std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, root, std::filesystem::copy_options::recursive);
        std::ifstream in(root / file);
        // The whole document is in memory before the same file is opened again with trunc below,
        // so emptying it loses nothing.
        json doc = json::parse(in);
        // Replaces the value or, if the last name in the pointer is not there, adds it. The cases
        // on unknown members rely on this: "/probeUrll" leaves the real settings alone and puts a
        // misspelt one beside them.
        doc[json::json_pointer(pointer)] = value;
        // The unnamed stream closes at the end of the statement, so the copy is complete on disk
        // when its path is returned.
        std::ofstream(root / file, std::ios::trunc) << doc.dump(2);
        return root;
    }

    test_support::TempDir dir_;
};

TEST_F(PackagedFiles, ThePackagedAssetsHaveNoProblem) {
    const auto problems = game::CheckPackagedFiles(MERGESHIRE_SOURCE_ASSETS);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// One wrong value in any file the game reads is found, with its file and its field; before, an
// optional member of the wrong type threw out of its loader and the subsystem was left out.
TEST_F(PackagedFiles, OneWrongValueIsNamedWithItsFileAndField) {
    struct Case {
        const char* file;
        const char* pointer;
        json value;
        const char* expected;  // part of the one problem line
    };
    // Each value is wrong for its field in one way: a wrong type ("ten" for a cost), a number out
    // of range (0 for a length that must be above 0), a range turned round (0.5 to 0.3), a
    // misspelt member, or a name that refers to nothing ("tee" for an item). The indexes and
    // identifiers belong to the packaged content, so reordering that content means changing the
    // pointers and the expected texts together.
    const Case cases[] = {
        {"config/currencies.json", "/currencies/0/displayAlways", "yes",
         "currencies.json: currencies[0]: \"displayAlways\" must be true or false"},
        {"config/currencies.json", "/currencies/1/floatingCloud/radius", "big",
         "currencies.json: currencies[1].floatingCloud: \"radius\""},
        {"config/currencies.json", "/currencies/0/defaultAmount", 1e12, "\"defaultAmount\""},
        {"config/currencies.json", "/currencies/0/previewSettings/overrides/1/maxAmount", "lots",
         "currencies.json: currencies[0].previewSettings.overrides[1]: \"maxAmount\" must be a whole number"},
        {"config/currencies.json", "/currencies/0/previewSettings/sprite", "x",
         "currencies.json: currencies[0].previewSettings: unknown member \"sprite\""},
        {"config/init_settings.json", "/modules/0/autoSaveDelay", "ten",
         "init_settings.json: modules[0] (\"Save Controller\"): \"autoSaveDelay\""},
        {"config/init_settings.json", "/modules/3/type", "Audi", "modules[3] has the unknown type \"Audi\""},
        {"config/energy.json", "/maxEnergy", "100", "energy.json: \"maxEnergy\""},
        {"config/experience.json", "/levels/1/reward/rewards/1/reward/amount", "lots",
         "experience.json: levels[1] (level 3).reward.rewards[1].reward: \"amount\""},
        {"config/game_data.json", "/bounceSettings/duration", -1, "game_data.json: \"bounceSettings.duration\""},
        {"config/floating_texts.json", "/maxNotifications", "three", "floating_texts.json: "},
        {"config/settings.json", "/probeTimeoutSeconds", -1, "settings.json: \"probeTimeoutSeconds\""},
        {"config/settings.json", "/probeUrll", "", "settings.json: unknown member \"probeUrll\""},
        {"content/merge_database.json", "/items/0/typeId", 7, "merge_database.json"},
        {"config/audio.json", "/tones/item_merge/notes/1/length", 0,
         "audio.json: tones[\"item_merge\"].notes[1]: \"length\" must be seconds above 0"},
        {"config/audio.json", "/tones/button_sound/type", "UI", "audio.json: tones[\"button_sound\"]: \"type\""},
        {"config/audio.json", "/tones/error/notes/0/wave", "square", "audio.json: tones[\"error\"].notes[0]: \"wave\""},
        {"config/audio.json", "/tones/reward/notes/0/gian", 1, "audio.json: tones[\"reward\"].notes[0]: unknown member \"gian\""},
        {"config/particles.json", "/presets/Merge/count", 15, "particles.json: presets[\"Merge\"]: \"count\""},
        {"config/particles.json", "/presets/Appear/colors/2", "#FFF0C", "particles.json: presets[\"Appear\"]: \"colors\"[2]"},
        {"config/particles.json", "/presets/Collect/life", json::array({0.5, 0.3}), "presets[\"Collect\"]: \"life\""},
        {"config/particles.json", "/presets/Delete/life/1", 2, "presets[\"Delete\"]: \"life\" must be"},
        {"config/particles.json", "/fallback", "Sparkles", "particles.json: \"fallback\" must name one of the presets"},
        {"config/theme.json", "/colors/Go", "green", "theme.json: colors: \"Go\" must be"},
        {"config/theme.json", "/colors/Shade/3", 1.5, "theme.json: colors: \"Shade\""},
        {"config/theme.json", "/widgets/button", "Goo", "theme.json: widgets: \"button\" must name a colour"},
        {"config/theme.json", "/colors/Gold", "#FFD700", "theme.json: colors: unknown colour \"Gold\""},
        {"config/sprites.json", "/sprites/Coins", "", "sprites.json: sprites: \"Coins\" must be an emoji"},
        {"config/sprites.json", "/sprites/Gold Coin", "x", "sprites.json: sprites: the name \"Gold Coin\""},
        {"content/characters.json", "/characters/1/portraitColor", "lilac",
         "characters.json: characters[1] \"nan_hetty\": \"portraitColor\" must be"},
        {"content/characters.json", "/characters/0/emotions/0/emotion", "Glad",
         "characters.json: characters[0] \"rosie\".emotions[0]: \"emotion\" must be one of"},
        {"content/dialogs.json", "/dialogs/0/steps/2/character", "hetty",
         "dialogs.json: dialogs[0] \"tea_street_arrival\".steps[2]: \"character\" names no character: \"hetty\""},
        {"content/dialogs.json", "/dialogs/1/steps/0/type", "Speech", "dialogs.json: dialogs[1] \"tea_shop_repaired\".steps[0]: \"type\""},
        {"content/zones.json", "/zones/1/buildings/0/upgrades/0/cost", "ten",
         "zones.json: zones[1] \"harbour\".buildings[0] \"fish_market\".upgrades[0]: \"cost\" must be a whole number"},
        {"content/zones.json", "/orderTemplates/0/items/0/typeId", "tee",
         "zones.json: orderTemplates[0] \"douse_the_embers\".items[0]: no item with typeId \"tee\""},
        {"content/zones.json", "/zones/0/progression/0/dialog", "tea_street_arival",
         "zones.json: zones[0] \"tea_street\".progression[0] (atUpgrade 0): no dialog with id \"tea_street_arival\""},
        {"content/level_database.json", "/zones/1", "harbor", "level_database.json: zones[1]: no zone \"harbor\" in"},
        {"config/pellumsdk_direct_config.json", "/directGameCenter/baseUrl", "http://127.0.0.1",
         "pellumsdk_direct_config.json: directGameCenter.baseUrl must be an https url"},
        {"config/pellumsdk_direct_config.json", "/directGameCenter/appScret", "x",
         "pellumsdk_direct_config.json: directGameCenter: unknown member \"appScret\""},
        {"config/pellumsdk_direct_config.json", "/telemetry/enabled", "no",
         "pellumsdk_direct_config.json: telemetry: \"enabled\" must be true or false"},
        {"config/pellumsdk_direct_config.json", "/backend", "embeded",
         "pellumsdk_direct_config.json: backend must be \"embedded\" or an https url"},
    };
    for (const auto& c : cases) {
        // Adds the file and the pointer to every failure in this round; without it a failed line
        // would not tell which case it came from.
        SCOPED_TRACE(std::string(c.file) + c.pointer);
        const auto assets = CopyWith(c.file, c.pointer, c.value);
        const auto problems = game::CheckPackagedFiles(assets);
        // Has to be an ASSERT, since front() on an empty list below would be undefined.
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.front().find(c.expected), std::string::npos) << problems.front();
        // Frees the fixed directory name for the next case; otherwise the next copy would throw on
        // the first file it finds.
        std::filesystem::remove_all(assets);
    }
}

// A file the game reads that is not there at all is named too.
TEST_F(PackagedFiles, AMissingConfigurationFileIsNamed) {
    // All of these sit in the config directory, which the removal below puts in front of the name.
    for (const char* file : {"audio.json", "particles.json", "theme.json", "sprites.json", "experience.json"}) {
        SCOPED_TRACE(file);
        const auto root = dir_.Path() / "assets";
        std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, root, std::filesystem::copy_options::recursive);
        std::filesystem::remove(root / "config" / file);
        const auto problems = game::CheckPackagedFiles(root);
        // Exactly one: a missing file is reported once and sets off no further problems in files
        // that refer to it.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(std::string(file) + ": cannot read the file"), std::string::npos) << problems[0];
        std::filesystem::remove_all(root);
    }
}

// The screens are built with the packaged palette and texts show the packaged pictures; a
// damaged palette stops the start and leaves the colours as they were.
TEST_F(PackagedFiles, TheLookOfTheInterfaceComesFromThePackagedFiles) {
    // Errors left by an earlier test in the same process would make the check after the first load
    // fail.
    game::ContentErrors::Reset();
    game::LoadUiLook(MERGESHIRE_SOURCE_ASSETS);
    EXPECT_FALSE(game::ContentErrors::Any()) << game::ContentErrors::Summary();
    EXPECT_EQ(game::Theme::Go, engine::Color::FromRgb(0x5DBB63));
    EXPECT_EQ(game::Theme::Shade, (engine::Color{0.16f, 0.12f, 0.08f, 0.55f}));
    // The widgets keep their own set of colours, so these two lines show that loading the theme
    // also passes its colours on to them.
    EXPECT_EQ(engine::ui::WidgetColors::Current().text, game::Theme::Ink);
    EXPECT_EQ(engine::ui::WidgetColors::Current().button, game::Theme::Go);
    EXPECT_EQ(engine::render::FindSprite("Coins"), "\U0001FA99");
    engine::render::RichText rich;
    engine::render::ParseRichText("<sprite name=Gems>100", 40, rich);
    // The \U escape takes exactly eight hex digits, so the picture ends before "100" and the
    // digits are ordinary text.
    EXPECT_EQ(rich.text, "\U0001F48E100");

    // Five hex digits do not make a colour. The sound palette has to be loaded first, because the
    // last check looks for the ink colour which that load left behind.
    const auto assets = CopyWith("config/theme.json", "/colors/Ink", "#12345");
    game::LoadUiLook(assets);
    // Stops the test here if no error was recorded, because the next line reads the first one.
    ASSERT_TRUE(game::ContentErrors::Any());
    EXPECT_NE(game::ContentErrors::All().front().find("theme.json: colors: \"Ink\""), std::string::npos)
        << game::ContentErrors::Summary();
    EXPECT_EQ(game::Theme::Ink, engine::Color::FromRgb(0x4A3B2C));
    // Keeps the error made on purpose from being seen by tests that run later in the process.
    game::ContentErrors::Reset();
}

TEST_F(PackagedFiles, AFileThatIsNotJsonIsNamed) {
    const auto root = dir_.Path() / "assets";
    std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, root, std::filesystem::copy_options::recursive);
    // Written by hand because CopyWith can only produce valid JSON; the closing brace is left out.
    std::ofstream(root / "config" / "energy.json", std::ios::trunc) << "{\"maxEnergy\": 10";
    const auto problems = game::CheckPackagedFiles(root);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("energy.json"), std::string::npos) << problems[0];
}

}  // namespace
