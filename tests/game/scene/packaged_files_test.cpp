#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "game/scene/game_registration.h"
#include "game/scene/packaged_files_check.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

class PackagedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        game::RegisterGame();
    }

    // A copy of the packaged assets with one value of one file replaced.
    std::filesystem::path CopyWith(const std::string& file, const std::string& pointer, const json& value) {
        const auto root = dir_.Path() / "assets";
        std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, root, std::filesystem::copy_options::recursive);
        std::ifstream in(root / file);
        json doc = json::parse(in);
        doc[json::json_pointer(pointer)] = value;
        std::ofstream(root / file, std::ios::trunc) << doc.dump(2);
        return root;
    }

    test_support::TempDir dir_;
};

TEST_F(PackagedFiles, ThePackagedAssetsHaveNoProblem) {
    const auto problems = game::CheckPackagedFiles(MERGESHIRE_SOURCE_ASSETS);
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
    const Case cases[] = {
        {"config/currencies.json", "/currencies/0/displayAlways", "yes",
         "currencies.json: currencies[0]: \"displayAlways\" must be true or false"},
        {"config/currencies.json", "/currencies/1/floatingCloud/radius", "big",
         "currencies.json: currencies[1].floatingCloud: \"radius\""},
        {"config/currencies.json", "/currencies/0/defaultAmount", 1e12, "\"defaultAmount\""},
        {"config/init_settings.json", "/modules/0/autoSaveDelay", "ten",
         "init_settings.json: modules[0] (\"Save Controller\"): \"autoSaveDelay\""},
        {"config/init_settings.json", "/modules/3/type", "Audi", "modules[3] has the unknown type \"Audi\""},
        {"config/energy.json", "/maxEnergy", "100", "energy.json: \"maxEnergy\""},
        {"config/game_data.json", "/bounceSettings/duration", -1, "game_data.json: \"bounceSettings.duration\""},
        {"config/floating_texts.json", "/maxNotifications", "three", "floating_texts.json: "},
        {"config/settings.json", "/probeTimeoutSeconds", -1, "settings.json: \"probeTimeoutSeconds\""},
        {"config/settings.json", "/probeUrll", "", "settings.json: unknown member \"probeUrll\""},
        {"content/merge_database.json", "/items/0/typeId", 7, "merge_database.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + c.pointer);
        const auto assets = CopyWith(c.file, c.pointer, c.value);
        const auto problems = game::CheckPackagedFiles(assets);
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.front().find(c.expected), std::string::npos) << problems.front();
        std::filesystem::remove_all(assets);
    }
}

TEST_F(PackagedFiles, AFileThatIsNotJsonIsNamed) {
    const auto root = dir_.Path() / "assets";
    std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, root, std::filesystem::copy_options::recursive);
    std::ofstream(root / "config" / "energy.json", std::ios::trunc) << "{\"maxEnergy\": 10";
    const auto problems = game::CheckPackagedFiles(root);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("energy.json"), std::string::npos) << problems[0];
}

}  // namespace
