// The build settings' links: the packaged ones are web pages the settings page can open, and a
// link the opener would refuse is named with the packaged-file problems and left out.
#include "game/core/app_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace game {
namespace {

// Loads the settings file from the source assets, so a bad link in the packaged content fails
// here. The streamed problems.front() is evaluated only when the expectation fails, so it isn't
// called on an empty list.
TEST(AppSettingsTest, ThePackagedLinksAreWebPagesTheSettingsPageCanOpen) {
    std::vector<std::string> problems;
    const auto settings = AppSettings::Load(std::string(MERGESHIRE_SOURCE_ASSETS) + "/config/settings.json", &problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    for (const std::string& url : {settings.helpUrl, settings.privacyUrl, settings.termsUrl})
        EXPECT_TRUE(url.starts_with("https://")) << url;
}

// Each case writes a file with a single member and checks both the text kept and the problem
// reported. An empty link leaves the setting empty without a problem, while a refused one is
// emptied and named.
TEST(AppSettingsTest, ALinkTheOpenerWouldRefuseIsAProblemAndHidesItsRow) {
    struct Case {
        std::string member;
        // Pasted into the file as it stands, so a text carries its own quotes and a bare 7 becomes
        // a JSON number.
        std::string value;  // JSON
        std::string kept;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"helpUrl", R"("https://mergeshire.example/help")", "https://mergeshire.example/help", ""},
        {"privacyUrl", R"("")", "", ""},
        {"termsUrl", R"("file:///etc/passwd")", "", R"("termsUrl" must be an http:// or https:// address)"},
        {"helpUrl", R"x("javascript:alert(1)")x", "", R"("helpUrl" must be an http:// or https:// address)"},
        {"privacyUrl", R"("https://mergeshire.example/a b")", "", R"("privacyUrl" must be an http:// or https:// address)"},
        {"helpUrl", "7", "", R"("helpUrl" must be a text)"},
    };
    test_support::TempDir dir{"app-settings"};
    for (const auto& c : cases) {
        const auto file = dir / "settings.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Load reads it.
        std::ofstream(file) << "{\"" << c.member << "\": " << c.value << "}";
        std::vector<std::string> problems;
        const auto settings = AppSettings::Load(file, &problems);
        const std::string& got = c.member == "helpUrl" ? settings.helpUrl
                                 : c.member == "privacyUrl" ? settings.privacyUrl
                                                            : settings.termsUrl;
        EXPECT_EQ(got, c.kept) << c.value;
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << c.value;
        } else {
            // Stops the test here when the list is empty, as the next check reads problems[0].
            ASSERT_EQ(problems.size(), 1u) << c.value;
            EXPECT_EQ(problems[0], file.string() + ": " + c.problem);
        }
    }
}

}  // namespace
}  // namespace game
