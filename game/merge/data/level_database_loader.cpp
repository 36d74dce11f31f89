/*
 * Turns the board level's JSON text into a LevelDatabase or one error message. ContentReader
 * parses the text, Read walks the tree into a fresh database, ReadLayout cuts the rows into words
 * and ParseCellWord turns each word into a cell. The first problem ends the load: Fail leaves by
 * exception, which ParseLevelDatabase turns into false and a message. The code after each Fail
 * counts on that, for example where an optional is dereferenced.
 */
#include "game/merge/data/level_database_loader.h"

#include <charconv>
#include <vector>

#include "engine/core/prefs.h"
#include "game/merge/data/content_reader.h"

namespace game {

using nlohmann::json;

namespace {

// Checked before the cell vector is sized, so a mistyped width or height cannot ask for a huge
// board: the largest is 64 x 64 = 4096 cells.
constexpr int32_t kMaxGridSide = 64;

// Plain ASCII ranges, so the answer does not depend on the locale. '#', '~', '.' and ':' are
// refused, so an item name cannot be mistaken for a marker of the cell notation.
bool IsIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Cuts at runs of spaces and tabs, so columns may be padded to line up: "  #   tea:2 " gives "#"
// and "tea:2". The words are views into the caller's text, which must outlive them.
std::vector<std::string_view> SplitWords(std::string_view row) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < row.size()) {
        while (i < row.size() && (row[i] == ' ' || row[i] == '\t')) ++i;
        size_t start = i;
        while (i < row.size() && row[i] != ' ' && row[i] != '\t') ++i;
        if (i > start) words.push_back(row.substr(start, i - start));
    }
    return words;
}

MergeLevelData ReadLayout(const ContentReader& r, const json& j) {
    const std::string place = "mergeLevelData";
    r.ExpectObject(j, place);
    r.CheckMembers(j, {"gridWidth", "gridHeight", "rows"}, place);
    const int32_t width = r.Int(j, "gridWidth", place, 7, 1);
    const int32_t height = r.Int(j, "gridHeight", place, 9, 1);
    if (width > kMaxGridSide || height > kMaxGridSide)
        r.Fail(place, "the board may be at most " + std::to_string(kMaxGridSide) + " cells on a side");

    const json& rows = r.Require(j, "rows", place);
    if (!rows.is_array()) r.Fail(place, "\"rows\" must be a list of rows, top row first");
    // One row per y keeps the y computed below from going negative and leaves no cell unwritten.
    if (rows.size() != static_cast<size_t>(height))
        r.Fail(place, "\"rows\" has " + std::to_string(rows.size()) + " rows but gridHeight is " + std::to_string(height));

    std::vector<CellConfig> cells(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The file lists the top of the screen first; row y = 0 is the bottom.
        const int32_t y = height - 1 - static_cast<int32_t>(i);
        const std::string rowPlace = place + ".rows[" + std::to_string(i) + "] (y = " + std::to_string(y) + ")";
        if (!rows[i].is_string()) r.Fail(rowPlace, "a row must be text: cell words separated by spaces");
        // A named copy, since the words are views into it and are read until the end of this pass.
        const std::string row = rows[i].get<std::string>();
        const auto words = SplitWords(row);
        if (words.size() != static_cast<size_t>(width))
            r.Fail(rowPlace, "has " + std::to_string(words.size()) + " cells but gridWidth is " + std::to_string(width));
        for (int32_t x = 0; x < width; ++x) {
            std::string reason;
            CellConfig cell;
            if (!ParseCellWord(words[static_cast<size_t>(x)], cell, &reason))
                r.Fail(rowPlace + ", x = " + std::to_string(x), ContentReader::Quote(words[static_cast<size_t>(x)]) + ": " + reason);
            // Cells are stored row by row from the bottom. On a 7 x 9 board the first listed row
            // has y = 8, so its x = 2 lands at 2 + 8 * 7 = 58.
            cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)] = std::move(cell);
        }
    }
    return MergeLevelData(width, height, std::move(cells));
}

LevelDatabase Read(const ContentReader& r, const json& root) {
    LevelDatabase db;
    r.ExpectObject(root, "");
    r.CheckMembers(root, {"zones", "mergeLevelData", "halfLockedItemSprite", "lockedItemSprite", "actionButtonIcons",
                          "cellColorA", "cellColorB", "magnetRadius", "magnetStrength", "mergeThreshold"},
                   "");
    if (const json* zones = r.Find(root, "zones")) {
        if (!zones->is_array()) r.Fail("\"zones\"", "must be a list of zone ids");
        for (size_t i = 0; i < zones->size(); ++i) {
            const json& z = (*zones)[i];
            const std::string place = "zones[" + std::to_string(i) + "]";
            // The type is tested first because get<std::string>() throws the JSON library's own
            // error on a non-string, which would not name the place.
            if (!z.is_string() || z.get<std::string>().empty()) r.Fail(place, "a zone id must be non-empty text");
            db.zones.push_back(z.get<std::string>());
        }
    }
    db.mergeLevelData = ReadLayout(r, r.Require(root, "mergeLevelData", ""));
    if (const json* s = r.Find(root, "halfLockedItemSprite")) db.halfLockedItemSprite = r.SpriteValue(*s, "halfLockedItemSprite");
    if (const json* s = r.Find(root, "lockedItemSprite")) db.lockedItemSprite = r.SpriteValue(*s, "lockedItemSprite");
    if (const json* icons = r.Find(root, "actionButtonIcons")) {
        // Written as {"Sell": "🪙", ...}: one icon per button type.
        r.ExpectObject(*icons, "actionButtonIcons");
        for (auto it = icons->begin(); it != icons->end(); ++it) {
            // The keys here are data, so CheckMembers is not used; a leading '_' is skipped before
            // it could be refused as an unknown type.
            if (it.key().starts_with('_')) continue;
            const std::string place = "actionButtonIcons." + it.key();
            auto type = ParseActionButtonType(it.key());
            if (!type)
                r.Fail(place, "unknown action button type " + ContentReader::Quote(it.key()) +
                                  " (expected \"None\", \"Delete\", \"Sell\" or \"Spawn\")");
            db.actionButtonIcons.push_back({*type, r.SpriteValue(it.value(), place)});
        }
    }
    db.cellColorA = r.Color(root, "cellColorA", "", db.cellColorA);
    db.cellColorB = r.Color(root, "cellColorB", "", db.cellColorB);
    db.magnetRadius = r.Float(root, "magnetRadius", "", db.magnetRadius);
    db.magnetStrength = r.Float(root, "magnetStrength", "", db.magnetStrength);
    db.mergeThreshold = r.Float(root, "mergeThreshold", "", db.mergeThreshold);
    if (db.magnetRadius < 0) r.Fail("", "\"magnetRadius\" must not be negative");
    if (db.magnetStrength < 0 || db.magnetStrength > 1) r.Fail("", "\"magnetStrength\" must be from 0 to 1");
    if (db.mergeThreshold < 0) r.Fail("", "\"mergeThreshold\" must not be negative");
    return db;
}

}  // namespace

// Reads an optional lock marker, a name and an optional grade, in that order: "~tea:2" becomes
// half-locked, "tea", 2. The cell is built in a local and copied out only on success, so a bad
// word leaves out untouched.
bool ParseCellWord(std::string_view word, CellConfig& out, std::string* reason) {
    const auto fail = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    CellConfig cell;
    if (word == ".") {
        out = cell;
        return true;
    }
    if (!word.empty() && (word[0] == '#' || word[0] == '~')) {
        cell.lockState = word[0] == '#' ? CellLockState::Locked : CellLockState::HalfLocked;
        word.remove_prefix(1);
        if (word.empty()) {
            if (cell.lockState == CellLockState::HalfLocked) return fail("\"~\" needs an item after it, like \"~tea:2\"");
            out = cell;
            return true;
        }
    }
    // Without a colon, find gives npos and substr takes the whole word; the grade then keeps
    // CellConfig's default.
    const size_t colon = word.find(':');
    const std::string_view id = word.substr(0, colon);
    if (id.empty()) return fail("the item name is missing (expected \"typeId:grade\")");
    for (char c : id)
        if (!IsIdChar(c)) return fail("an item name may only hold letters, digits, '_' and '-'");
    if (colon != std::string_view::npos) {
        const std::string_view gradeText = word.substr(colon + 1);
        int32_t grade = 0;
        auto [end, ec] = std::from_chars(gradeText.data(), gradeText.data() + gradeText.size(), grade);
        // from_chars stops at the first character it cannot use, so the end is compared too: "2x"
        // would otherwise pass as 2. Empty text, "+2" and a number too big for int32_t fail as
        // well.
        if (gradeText.empty() || ec != std::errc{} || end != gradeText.data() + gradeText.size() || grade < 1)
            return fail("the grade after ':' must be a whole number from 1");
        cell.grade = grade;
    }
    cell.typeId = std::string(id);
    out = std::move(cell);
    return true;
}

// The grade is always written, so "tea" comes back as "tea:1". Without an item only the locked
// state has a word of its own; anything else becomes ".".
std::string CellWord(const CellConfig& cell) {
    std::string prefix = cell.IsLocked() ? "#" : cell.IsHalfLocked() ? "~" : "";
    if (cell.typeId.empty()) return cell.IsLocked() ? "#" : ".";
    return prefix + cell.typeId + ":" + std::to_string(cell.grade);
}

bool ParseLevelDatabase(std::string_view text, std::string_view fileName, LevelDatabase& out, std::string* error) {
    try {
        ContentReader reader{std::string(fileName)};
        // Read builds a separate database and the assignment happens only once it has returned, so
        // a throw leaves out as it was.
        out = Read(reader, reader.Parse(text));
        return true;
    } catch (const ContentReader::Error& e) {
        if (error) *error = e.what();
        return false;
    } catch (const std::exception& e) {
        if (error) *error = std::string(fileName) + ": " + e.what();
        return false;
    }
}

bool LoadLevelDatabase(const std::filesystem::path& path, LevelDatabase& out, std::string* error) {
    auto text = engine::ReadWholeFile(path);
    if (!text) {
        if (error) *error = path.string() + ": cannot read the file";
        return false;
    }
    return ParseLevelDatabase(*text, path.string(), out, error);
}

}  // namespace game
