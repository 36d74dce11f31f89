/*
 * Checks a source tree against a table of which folder may include which. Parse reads the table
 * into the row order and the expanded list of allowed folders, and has to succeed before the rules
 * are used. CheckIncludes then walks the table's folders, maps each file and each quoted include
 * to its row with FolderOf, and asks Allows about the pair. What is not allowed comes back as a
 * list sorted by file, then by line.
 */
#include "tools/include_check/include_rules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace tools {

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The slash after the folder matters: "engine/core/x.h" is in "engine/core", but
// "engine/core_extra/x.h" is not.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

}  // namespace

bool IncludeRules::Parse(const std::string& markdown, std::string* error) {
    // A folder cell holds only lower-case letters, underscores and slashes, so the dashed line
    // under a table's heading does not match. The heading itself does, and is skipped by its word
    // "folder".
    static const std::regex row(R"re(^\|\s*([a-z_][a-z_/]*)\s*\|([^|]*)\|\s*$)re");
    std::istringstream lines(markdown);
    std::map<std::string, std::vector<std::string>> raw;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row) || m[1] == "folder") continue;
        raw[m[1]] = Words(m[2]);
        order_.push_back(m[1]);
    }
    if (raw.empty()) {
        if (error) *error = "no \"| folder | may include |\" rows";
        return false;
    }
    // A second pass, because a row may name a folder whose own row comes further down.
    for (const auto& [folder, deps] : raw) {
        std::vector<std::string> expanded;
        for (const auto& d : deps) {
            if (d == "engine" || d == "game") {
                // With rows for engine/core and engine/render, "engine" becomes those two, plus
                // "engine" itself if it has a row.
                for (const auto& f : order_)
                    if (StartsWithFolder(f, d)) expanded.push_back(f);
                continue;
            }
            if (!raw.count(d)) {
                if (error) *error = "the row of " + folder + " names " + d + ", which has no row";
                return false;
            }
            expanded.push_back(d);
        }
        allowed_[folder] = std::move(expanded);
    }
    return true;
}

std::string IncludeRules::FolderOf(const std::string& path) const {
    std::string best;
    // With rows "engine" and "engine/core", the path "engine/core/paths.h" fits both and gets the
    // longer one.
    for (const auto& f : order_)
        if (StartsWithFolder(path, f) && f.size() > best.size()) best = f;
    return best;
}

// A folder without a row may include nothing but itself.
bool IncludeRules::Allows(const std::string& fromFolder, const std::string& toFolder) const {
    if (fromFolder == toFolder) return true;
    auto it = allowed_.find(fromFolder);
    return it != allowed_.end() && std::find(it->second.begin(), it->second.end(), toFolder) != it->second.end();
}

std::string IncludeViolation::ToString() const {
    return file + ":" + std::to_string(line) + ": includes " + included + " (" + fromFolder + " may not include " +
           toFolder + ")";
}

std::vector<IncludeViolation> CheckIncludes(const std::filesystem::path& root, const IncludeRules& rules) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<IncludeViolation> found;
    std::vector<std::filesystem::path> files;
    for (const auto& folder : rules.Folders()) {
        const auto dir = root / folder;
        // The error_code forms keep a folder that is in the table but not on disk from throwing;
        // it is skipped.
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const auto ext = it->path().extension();
            if (it->is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(it->path());
        }
    }
    // Nested rows, such as "engine" and "engine/core", find the same file twice. Sorting puts the
    // copies side by side for unique to drop, and makes the output independent of the directory
    // order.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const auto& file : files) {
        // Forward slashes on each platform, as the table writes them.
        const std::string relative = std::filesystem::relative(file, root).generic_string();
        const std::string from = rules.FolderOf(relative);
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string included = m[1];
            // The include is taken as written, as a path from the root; it is not resolved against
            // the including file's folder.
            const std::string to = rules.FolderOf(included);
            if (to.empty()) continue;  // a header of the same folder by a short name, or outside the table
            if (!rules.Allows(from, to)) found.push_back({relative, number, included, from, to});
        }
    }
    return found;
}

}  // namespace tools
