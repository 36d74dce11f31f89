// include_check <source root>: reads LAYERS.md at the root and fails (exit 1) when a source file
// includes a header of a folder its row does not name, one line per such include.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/include_check/include_rules.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: include_check <source root>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::ifstream in(root / "LAYERS.md");
    if (!in) {
        std::fprintf(stderr, "include_check: no LAYERS.md in %s\n", root.string().c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    tools::IncludeRules rules;
    std::string error;
    if (!rules.Parse(text.str(), &error)) {
        std::fprintf(stderr, "include_check: LAYERS.md: %s\n", error.c_str());
        return 2;
    }
    const auto violations = tools::CheckIncludes(root, rules);
    for (const auto& v : violations) std::printf("%s\n", v.ToString().c_str());
    if (!violations.empty()) {
        std::fprintf(stderr, "include_check: %zu include%s the layers do not allow\n", violations.size(),
                     violations.size() == 1 ? "" : "s");
        return 1;
    }
    std::fprintf(stderr, "include_check: every include keeps to LAYERS.md\n");
    return 0;
}
