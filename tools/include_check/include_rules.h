#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tools {

// The table of LAYERS.md: for each folder, the folders its files may include. A folder always
// includes itself; "engine" and "game" stand for every folder below them.
class IncludeRules {
public:
    // Reads the "| folder | may include |" rows; false with the reason when there are none or a
    // row names a folder that has no row of its own.
    bool Parse(const std::string& markdown, std::string* error);

    // The row a path belongs to (the longest folder that starts it), or empty.
    std::string FolderOf(const std::string& path) const;
    bool Allows(const std::string& fromFolder, const std::string& toFolder) const;
    const std::vector<std::string>& Folders() const { return order_; }

private:
    std::map<std::string, std::vector<std::string>> allowed_;
    std::vector<std::string> order_;
};

// One include the table forbids: "game/save/x.cpp:12: includes game/merge/y.h (game/save may not
// include game/merge)".
struct IncludeViolation {
    std::string file;
    int line = 0;
    std::string included;
    std::string fromFolder;
    std::string toFolder;
    std::string ToString() const;
};

// Reads every .h and .cpp under the folders of the table (below `root`) and lists the quoted
// includes of project files that the table does not allow.
std::vector<IncludeViolation> CheckIncludes(const std::filesystem::path& root, const IncludeRules& rules);

}  // namespace tools
