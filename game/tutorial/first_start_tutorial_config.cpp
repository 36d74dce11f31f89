/*
 * Turns the tutorial's JSON text into a FirstStartTutorialConfig and lists its cells and items
 * under their member names. Load reads the file's bytes and hands them to Parse, which fills a
 * fresh config through a Reader, checks the rules that span several members, and moves the result
 * to the caller as its last act. A failed read therefore leaves the caller's config as it was and
 * only sets the error text. A member left out of the file keeps its default, while one of a wrong
 * type ends the reading.
 */
#include "game/tutorial/first_start_tutorial_config.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace game {

using nlohmann::json;

namespace {

// Holds references to the parsed object and the caller's error text, so both must outlive it. The
// readers that take a name return true when the member is missing and leave `out` alone, which is
// how defaults survive. They ask contains() first because operator[] on a const json object is
// undefined for a key that is not there.
struct Reader {
    const json& root;
    std::string& error;

    // Returns false so that a reader can record the error and give up in one statement. The text
    // reads like "step3Cells[1]: a cell is [column, row]".
    bool Fail(const std::string& place, const std::string& what) {
        error = place + ": " + what;
        return false;
    }
    bool Text(const char* name, std::string& out) {
        if (!root.contains(name)) return true;
        if (!root[name].is_string()) return Fail(name, "must be a text");
        out = root[name].get<std::string>();
        return true;
    }
    // A float such as 50.0 is refused, since is_number_integer() looks at how the number was
    // written. The value is stored before the sign check, which does no harm because Parse reads
    // into a local config that it drops on failure.
    bool Int(const char* name, int32_t& out) {
        if (!root.contains(name)) return true;
        if (!root[name].is_number_integer()) return Fail(name, "must be a whole number");
        out = root[name].get<int32_t>();
        if (out < 0) return Fail(name, "must not be negative");
        return true;
    }
    bool Seconds(const char* name, float& out) {
        if (!root.contains(name)) return true;
        if (!root[name].is_number()) return Fail(name, "must be a number of seconds");
        out = root[name].get<float>();
        // Written as a negated >= so that a NaN, which fails every comparison, would be refused
        // along with negative numbers. Zero is allowed and means no delay.
        if (!(out >= 0)) return Fail(name, "must not be negative");
        return true;
    }
    // The size is checked before the two elements are touched. Only the shape is judged here:
    // whether the cell lies on the board is not known to this reader, and NamedCells hands the
    // cells out for such a check.
    bool Cell(const json& value, const std::string& place, GridPosition& out) {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() || !value[1].is_number_integer())
            return Fail(place, "a cell is [column, row]");
        out = {value[0].get<int32_t>(), value[1].get<int32_t>()};
        return true;
    }
    bool CellOf(const char* name, GridPosition& out) {
        if (!root.contains(name)) return true;
        return Cell(root[name], name, out);
    }
    bool Cells(const char* name, std::vector<GridPosition>& out) {
        if (!root.contains(name)) return true;
        if (!root[name].is_array()) return Fail(name, "must be a list of cells");
        // A list in the file replaces the whole default list and is not appended to it. An empty
        // list is valid and leaves the vector empty.
        out.clear();
        for (size_t i = 0; i < root[name].size(); ++i) {
            GridPosition p;
            if (!Cell(root[name][i], std::string(name) + "[" + std::to_string(i) + "]", p)) return false;
            out.push_back(p);
        }
        return true;
    }
    // Accepts an object with a non-empty typeId and an optional grade. {"typeId": "x"} gives grade
    // 1, {"typeId": "x", "grade": 3} gives 3, and a grade of 0 fails with ".grade" added to the
    // place, as in "taskItems[0].grade".
    bool Item(const json& value, const std::string& place, OrderItem& out) {
        if (!value.is_object() || !value.contains("typeId") || !value["typeId"].is_string() ||
            value["typeId"].get<std::string>().empty())
            return Fail(place, "an item is {\"typeId\": text, \"grade\": number}");
        out.typeId = value["typeId"].get<std::string>();
        out.grade = 1;
        if (value.contains("grade")) {
            if (!value["grade"].is_number_integer() || value["grade"].get<int32_t>() < 1)
                return Fail(place + ".grade", "must be a whole number from 1");
            out.grade = value["grade"].get<int32_t>();
        }
        return true;
    }
    bool ItemOf(const char* name, OrderItem& out) {
        if (!root.contains(name)) return true;
        return Item(root[name], name, out);
    }
    bool Items(const char* name, std::vector<OrderItem>& out) {
        if (!root.contains(name)) return true;
        if (!root[name].is_array()) return Fail(name, "must be a list of items");
        out.clear();
        for (size_t i = 0; i < root[name].size(); ++i) {
            OrderItem item;
            if (!Item(root[name][i], std::string(name) + "[" + std::to_string(i) + "]", item)) return false;
            out.push_back(item);
        }
        return true;
    }
    // Finds the enum value by comparing the wanted text with the name of each value from 0
    // upwards. The first null or empty name ends the search, so the values must be numbered
    // without gaps to be found, and 32 only bounds the loop. The match is exact, including upper
    // and lower case.
    bool Emotion(const char* name, EmotionType& out) {
        if (!root.contains(name)) return true;
        if (!root[name].is_string()) return Fail(name, "must be an emotion name");
        const std::string wanted = root[name].get<std::string>();
        for (int i = 0; i < 32; ++i) {
            const char* known = EmotionTypeName(static_cast<EmotionType>(i));
            if (!known || !*known) break;
            if (wanted == known) {
                out = static_cast<EmotionType>(i);
                return true;
            }
        }
        return Fail(name, "unknown emotion '" + wanted + "'");
    }
};

}  // namespace

bool FirstStartTutorialConfig::Parse(const std::string& text, FirstStartTutorialConfig& out, std::string& error) {
    json root;
    // Only the parser's own exceptions are expected here; they become an ordinary error return so
    // that malformed text does not throw at the caller.
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    }
    if (!root.is_object()) {
        error = "the file must hold one object";
        return false;
    }
    FirstStartTutorialConfig c;
    Reader r{root, error};
    // The && chain stops at the first reader that fails, so the error names the first wrong member
    // in this order and is not overwritten by a later one.
    const bool ok = r.Text("introDialog", c.introDialog) && r.Text("heroineCharacter", c.heroineCharacter) &&
                    r.Emotion("heroineEmotion", c.heroineEmotion) &&
                    r.Text("boardButtonHintText", c.boardButtonHintText) && r.Text("taskId", c.taskId) &&
                    r.Text("taskCharacter", c.taskCharacter) && r.Items("taskItems", c.taskItems) &&
                    r.Int("taskCoinsReward", c.taskCoinsReward) && r.Cells("step3Cells", c.step3Cells) &&
                    r.Text("step3HintText", c.step3HintText) && r.Cells("step4Cells", c.step4Cells) &&
                    r.Text("step4HintText", c.step4HintText) && r.Cells("step5Cells", c.step5Cells) &&
                    r.Text("step5HintText", c.step5HintText) && r.CellOf("spawnerCell", c.spawnerCell) &&
                    r.Cells("step6MaskCells", c.step6MaskCells) && r.Text("step6HintText", c.step6HintText) &&
                    r.ItemOf("forcedSpawnItem", c.forcedSpawnItem) && r.Text("step7HintText", c.step7HintText) &&
                    r.Text("step8HintText", c.step8HintText) &&
                    r.Seconds("step8ZoneHighlightDelay", c.step8ZoneHighlightDelay) &&
                    r.Text("secondTaskId", c.secondTaskId) && r.Items("secondTaskItems", c.secondTaskItems) &&
                    r.Int("secondTaskCoinsReward", c.secondTaskCoinsReward) && r.Text("thirdTaskId", c.thirdTaskId) &&
                    r.Items("thirdTaskItems", c.thirdTaskItems) &&
                    r.Int("thirdTaskCoinsReward", c.thirdTaskCoinsReward) &&
                    r.Seconds("spawnerHintDelay", c.spawnerHintDelay) &&
                    r.Text("goToMenuHintText", c.goToMenuHintText) && r.Text("targetBuildingId", c.targetBuildingId) &&
                    r.Text("backButtonHintText", c.backButtonHintText);
    if (!ok) return false;
    // The item has no default typeId, so a file that leaves forcedSpawnItem out passes the readers
    // and is caught here.
    if (c.forcedSpawnItem.typeId.empty()) {
        error = "forcedSpawnItem: the item the spawner must brew is missing";
        return false;
    }
    // The ids have defaults, so an empty one can only come from the file, as with "taskId": "".
    for (const auto* id : {&c.taskId, &c.secondTaskId, &c.thirdTaskId})
        if (id->empty()) {
            error = "the scripted orders need ids";
            return false;
        }
    // Defaults take part in the comparison too: a file that sets only "secondTaskId" to
    // "tutorial_first_order" collides with the default taskId and is refused.
    if (c.taskId == c.secondTaskId || c.taskId == c.thirdTaskId || c.secondTaskId == c.thirdTaskId) {
        error = "the three scripted orders need different ids";
        return false;
    }
    out = std::move(c);
    return true;
}

bool FirstStartTutorialConfig::Load(const std::filesystem::path& file, FirstStartTutorialConfig& out,
                                    std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), out, error);
}

// Names are built as in the reader's errors, so the second cell of step 3 is "step3Cells[1]".
// Empty lists add nothing, while spawnerCell is added in every case, even when the file did not
// set it.
std::vector<std::pair<std::string, GridPosition>> FirstStartTutorialConfig::NamedCells() const {
    std::vector<std::pair<std::string, GridPosition>> out;
    auto add = [&out](const char* name, const std::vector<GridPosition>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) out.emplace_back(std::string(name) + "[" + std::to_string(i) + "]", cells[i]);
    };
    add("step3Cells", step3Cells);
    add("step4Cells", step4Cells);
    add("step5Cells", step5Cells);
    add("step6MaskCells", step6MaskCells);
    out.emplace_back("spawnerCell", spawnerCell);
    return out;
}

// The item the spawner must brew is listed after the orders' items, so a check over this list
// covers it as well.
std::vector<std::pair<std::string, OrderItem>> FirstStartTutorialConfig::NamedItems() const {
    std::vector<std::pair<std::string, OrderItem>> out;
    auto add = [&out](const char* name, const std::vector<OrderItem>& items) {
        for (size_t i = 0; i < items.size(); ++i) out.emplace_back(std::string(name) + "[" + std::to_string(i) + "]", items[i]);
    };
    add("taskItems", taskItems);
    add("secondTaskItems", secondTaskItems);
    add("thirdTaskItems", thirdTaskItems);
    out.emplace_back("forcedSpawnItem", forcedSpawnItem);
    return out;
}

}  // namespace game
