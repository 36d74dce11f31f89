/*
 * Checks the include rules in two stages: first the parsed table alone, asked about pairs of
 * folders, then a scan of small source trees written to a temp folder. Both stages share one
 * table, so a change to it affects both tests.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "tools/include_check/include_rules.h"

namespace {

// An empty right cell allows nothing beyond the folder itself. A parent name covers its
// subfolders: "engine" lets game/core include engine/ui.
const char* kTable = R"(
| folder | may include |
|---|---|
| engine/core | |
| engine/ui | engine/core |
| game/core | engine |
| game/save | engine game/core |
| game/merge | engine game/core game/save |
| game/scene | engine game |
)";

void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // scan reads it.
    std::ofstream(file) << text;
}

TEST(IncludeCheck, TheTableAllowsWhatItNamesAndNothingElse) {
    tools::IncludeRules rules;
    std::string error;
    ASSERT_TRUE(rules.Parse(kTable, &error)) << error;
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"game/merge", "game/save", true},   {"game/merge", "game/merge", true},
        {"game/save", "game/merge", false},  {"game/core", "engine/ui", true},
        {"engine/core", "engine/ui", false}, {"engine/ui", "game/core", false},
        {"game/scene", "game/merge", true},  {"game/scene", "engine/core", true},
    };
    for (const auto& c : cases) EXPECT_EQ(rules.Allows(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    EXPECT_EQ(rules.FolderOf("game/merge/grid/merge_grid.h"), "game/merge");
    // "gamex" merely starts with the same letters as "game"; matching has to stop at whole folder
    // names.
    EXPECT_EQ(rules.FolderOf("gamex/merge.h"), "");

    tools::IncludeRules broken;
    // A row naming a folder that has no row of its own must be rejected, and the error must name
    // it.
    EXPECT_FALSE(broken.Parse("| game/save | game/nowhere |\n", &error));
    EXPECT_NE(error.find("game/nowhere"), std::string::npos);
}

// A forbidden include is caught the day it is written, with its file, line and the two folders.
TEST(IncludeCheck, AForbiddenIncludeIsReportedWithItsPlace) {
    test_support::TempDir dir;
    Write(dir / "game/save/save_file.cpp", "#include \"game/core/result.h\"\n#include <vector>\n");
    Write(dir / "game/merge/merge_grid.cpp", "#include \"game/save/save_file.h\"\n");
    Write(dir / "engine/core/node.cpp", "#include \"engine/core/node.h\"\n");
    tools::IncludeRules rules;
    ASSERT_TRUE(rules.Parse(kTable, nullptr));
    // A clean result first shows that the two findings below come from the files added next. The
    // included headers are never written, so the scan must judge by path alone.
    EXPECT_TRUE(tools::CheckIncludes(dir.Path(), rules).empty());

    Write(dir / "game/save/cloud.cpp", "// a cycle\n  #include \"game/merge/merge_grid.h\"\n");
    Write(dir / "engine/core/leak.h", "#include \"game/core/result.h\"\n");
    const auto found = tools::CheckIncludes(dir.Path(), rules);
    // ASSERT rather than EXPECT, since the lines below index both entries.
    ASSERT_EQ(found.size(), 2u);
    // engine/core comes first although it was written second: the expected order is by path.
    EXPECT_EQ(found[0].ToString(), "engine/core/leak.h:1: includes game/core/result.h (engine/core may not include game/core)");
    EXPECT_EQ(found[1].ToString(), "game/save/cloud.cpp:2: includes game/merge/merge_grid.h (game/save may not include game/merge)");
}

}  // namespace
