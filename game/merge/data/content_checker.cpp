/*
 * Checks the item catalogue and the board layout against each other and collects the findings in a
 * list instead of stopping at the first. Check builds an index of items by typeId, then walks
 * items, grades and spawn pools, and last the layout cells. Pool entries and cells go through one
 * shared reference test, which needs the finished index. CheckAssetFolder loads both files, turns
 * loader errors into problems of the same form, and runs Check once the catalogue has loaded.
 */
#include "game/merge/data/content_checker.h"

#include <map>
#include <sstream>
#include <unordered_map>

#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database_loader.h"

namespace game {

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string ItemPlace(size_t index, const MergeItemData& item) {
    return "items[" + std::to_string(index) + "] " + Quote(item.typeId);
}

// Grades count from 1 in messages while the vector index starts at 0, so index 1 of items[3] is
// shown as grade 2.
std::string GradePlace(size_t index, const MergeItemData& item, size_t grade) {
    return ItemPlace(index, item) + ", grade " + std::to_string(grade + 1);
}

// The config kind each category expects; spawners may leave low grades without one.
bool ConfigFits(MergeItemType type, const MergeGradeConfig* config) {
    // Without a config just plain items and spawners pass here; Check tests separately that a
    // spawner has a pool on some grade.
    if (!config) return type == MergeItemType::Item || type == MergeItemType::Spawner;
    switch (type) {
        case MergeItemType::Item: return dynamic_cast<const ItemGradeConfig*>(config) != nullptr;
        case MergeItemType::CurrencyItem: return dynamic_cast<const CurrencyGradeConfig*>(config) != nullptr;
        case MergeItemType::EnergyItem: return dynamic_cast<const EnergyGradeConfig*>(config) != nullptr;
        case MergeItemType::Spawner: return dynamic_cast<const SpawnerGradeConfig*>(config) != nullptr;
        case MergeItemType::Chest: return dynamic_cast<const ChestGradeConfig*>(config) != nullptr;
    }
    return false;
}

// Keep this wording in step with ConfigFits: "(or none)" belongs to the types for which it accepts
// a null config.
const char* ExpectedConfig(MergeItemType type) {
    switch (type) {
        case MergeItemType::Item: return "an \"Item\" config (or none)";
        case MergeItemType::CurrencyItem: return "a \"Currency\" config";
        case MergeItemType::EnergyItem: return "an \"Energy\" config";
        case MergeItemType::Spawner: return "a \"Spawner\" config (or none)";
        case MergeItemType::Chest: return "a \"Chest\" config";
    }
    return "a config";
}

bool TemplateFits(MergeItemType type, const std::string& viewTemplate) {
    if (viewTemplate == MergeItemData::DefaultViewTemplate(type)) return true;
    return type == MergeItemType::Item && viewTemplate == "LockedItem";
}

}  // namespace

// An empty place is left out together with its separator, which is how load errors are printed.
std::string ContentProblem::ToString() const {
    std::string out = file + ": ";
    if (!place.empty()) out += place + ": ";
    return out + message;
}

std::vector<ContentProblem> ContentChecker::Check(const MergeDatabase& db, const LevelDatabase& level) const {
    std::vector<ContentProblem> problems;
    const auto itemProblem = [&](std::string place, std::string message) {
        problems.push_back({mergeDatabaseFile, std::move(place), std::move(message)});
    };
    const auto levelProblem = [&](std::string place, std::string message) {
        problems.push_back({levelDatabaseFile, std::move(place), std::move(message)});
    };

    // The look-up keeps the last of equal ids; references resolve the same way.
    std::unordered_map<std::string, const MergeItemData*> byId;
    // Holds the first index of each typeId. emplace leaves an existing entry alone, so a third
    // copy is still reported against the first one.
    std::map<std::string, size_t> firstIndex;
    for (size_t i = 0; i < db.items.size(); ++i) {
        const auto& item = db.items[i];
        if (item.typeId.empty()) {
            itemProblem("items[" + std::to_string(i) + "]", "the typeId is empty, so the item can never be found");
            // The item stays out of the index, but the next loop still checks its grades.
            continue;
        }
        if (auto [it, fresh] = firstIndex.emplace(item.typeId, i); !fresh)
            itemProblem(ItemPlace(i, item), "the typeId is used again (first by items[" + std::to_string(it->second) + "])");
        byId[item.typeId] = &item;
    }

    // A reference is good when it names an item and one of its grades.
    const auto referenceProblem = [&](const std::string& typeId, int32_t grade) -> std::string {
        // An empty result means that the reference is good; otherwise the text says why not.
        if (typeId.empty()) return "the typeId is empty";
        auto it = byId.find(typeId);
        if (it == byId.end()) return "no item with typeId " + Quote(typeId);
        // Grades start at 1: with a MaxGrade of 3, grades 1 to 3 pass while 0 and 4 are reported.
        if (grade < 1 || grade > it->second->MaxGrade())
            return Quote(typeId) + " has no grade " + std::to_string(grade) + " (its grades are 1 to " +
                   std::to_string(it->second->MaxGrade()) + ")";
        return {};
    };

    // This is a second pass because a spawn pool may name an item that stands later in the list,
    // so the index must be complete first.
    for (size_t i = 0; i < db.items.size(); ++i) {
        const auto& item = db.items[i];
        if (item.grades.empty()) {
            itemProblem(ItemPlace(i, item), "has no grades");
            // Skipping the rest also keeps a spawner without grades from being reported again for
            // having no pool.
            continue;
        }
        if (!TemplateFits(item.itemType, item.viewTemplate))
            itemProblem(ItemPlace(i, item), "viewTemplate " + Quote(item.viewTemplate) + " does not fit itemType " +
                                                Quote(MergeItemTypeName(item.itemType)));
        // Gathered over the grades of one item and tested after the grade loop.
        bool anyPool = false;
        int32_t previousPrice = 0;
        for (size_t g = 0; g < item.grades.size(); ++g) {
            const auto& grade = item.grades[g];
            const std::string place = GradePlace(i, item, g);
            if (!grade.sprite.IsSet()) itemProblem(place, "has no emoji");
            if (grade.displayName.empty()) itemProblem(place, "has no displayName");
            if (!ConfigFits(item.itemType, grade.Config())) {
                itemProblem(place, std::string("a ") + MergeItemTypeName(item.itemType) + " needs " +
                                       ExpectedConfig(item.itemType) + " on every grade");
                // The checks below read the config by kind, so a grade with a wrong one is left
                // out: it neither changes previousPrice nor counts towards anyPool.
                continue;
            }
            if (auto* c = grade.GetConfig<ItemGradeConfig>()) {
                // Equal prices pass: 5 followed by 5 is fine, 5 followed by 4 is reported.
                if (c->sellPrice < previousPrice)
                    itemProblem(place, "sellPrice " + std::to_string(c->sellPrice) + " is lower than grade " +
                                           std::to_string(g) + "'s " + std::to_string(previousPrice));
                previousPrice = std::max(previousPrice, c->sellPrice);
            }
            if (auto* c = grade.GetConfig<CurrencyGradeConfig>(); c && c->currencyAmount.amount <= 0)
                itemProblem(place, "a currency item must give an amount above 0");
            if (auto* c = grade.GetConfig<EnergyGradeConfig>(); c && c->amount <= 0)
                itemProblem(place, "an energy item must give an amount above 0");
            if (auto* c = grade.GetConfig<ChestGradeConfig>(); c && c->maxSpawns <= 0)
                itemProblem(place, "a chest needs maxSpawns above 0 (its charges)");
            // Handles the pools of spawners and chests alike. An empty pool is a problem for a
            // chest on the grade itself, while a spawner only needs one filled pool among its
            // grades.
            if (auto* c = grade.GetConfig<SpawnPoolGradeConfig>()) {
                const auto& pool = c->spawnPool;
                anyPool = anyPool || !pool.Empty();
                if (item.itemType == MergeItemType::Chest && pool.Empty())
                    itemProblem(place, "a chest needs a spawnPool with at least one entry");
                // The Empty test keeps this message for pools that do have entries.
                if (!pool.Empty() && pool.TotalWeight() <= 0)
                    itemProblem(place, "every weight of the spawnPool is 0");
                for (size_t e = 0; e < pool.entries.size(); ++e) {
                    const auto& entry = pool.entries[e];
                    const std::string entryPlace = place + ", spawnPool[" + std::to_string(e) + "]";
                    if (auto why = referenceProblem(entry.item.typeId, entry.item.grade); !why.empty())
                        itemProblem(entryPlace, why);
                    // A single weight of 0 is accepted here as long as the total above is
                    // positive.
                    if (entry.weight < 0) itemProblem(entryPlace, "the weight is negative");
                }
            }
        }
        if (item.itemType == MergeItemType::Spawner && !anyPool)
            itemProblem(ItemPlace(i, item), "a spawner that never produces anything: no grade has a spawnPool");
    }

    const auto& layout = level.mergeLevelData;
    // Widened before multiplying, because 50000 × 50000 is 2500000000, which does not fit in 32
    // bits.
    const int64_t expected = int64_t{layout.gridWidth} * layout.gridHeight;
    if (layout.gridWidth <= 0 || layout.gridHeight <= 0)
        levelProblem("mergeLevelData", "the board must be at least 1 × 1");
    if (static_cast<int64_t>(layout.cells.size()) != expected)
        levelProblem("mergeLevelData", "has " + std::to_string(layout.cells.size()) + " cells, but gridWidth × gridHeight is " +
                                           std::to_string(expected));
    // The width test protects the remainder and division below from a zero divisor. The loop
    // follows the real number of cells, so references are still checked when that number is wrong.
    for (size_t index = 0; index < layout.cells.size() && layout.gridWidth > 0; ++index) {
        const auto& cell = layout.cells[index];
        if (cell.typeId.empty()) continue;
        // Cells are stored row by row from y = 0. With a width of 7 and a height of 9, index 16
        // gives x = 2 and y = 2, which the message calls rows[6], since 9 - 1 - 2 is 6.
        const int64_t x = static_cast<int64_t>(index) % layout.gridWidth;
        const int64_t y = static_cast<int64_t>(index) / layout.gridWidth;
        // Rows are written top row first, so name the row the way the file shows it.
        const std::string place = "mergeLevelData.rows[" + std::to_string(layout.gridHeight - 1 - y) + "] (y = " +
                                  std::to_string(y) + "), x = " + std::to_string(x);
        if (auto why = referenceProblem(cell.typeId, cell.grade); !why.empty()) levelProblem(place, why);
    }
    return problems;
}

std::vector<ContentProblem> ContentChecker::CheckAssetFolder(const std::filesystem::path& assets) {
    ContentChecker checker;
    // The same paths open the files and label the problems, so they are set before anything is
    // loaded.
    checker.mergeDatabaseFile = (assets / kMergeDatabaseFile).string();
    checker.levelDatabaseFile = (assets / kLevelDatabaseFile).string();

    std::vector<ContentProblem> problems;
    const auto addLoadErrors = [&](const std::string& file, const std::string& error) {
        // Loader lines already start with the file name; keep them whole.
        std::istringstream lines(error);
        for (std::string line; std::getline(lines, line);) {
            // ToString puts the file name in front again, so the prefix is cut here. The place
            // inside the line stays part of the message.
            if (line.starts_with(file + ": ")) line = line.substr(file.size() + 2);
            problems.push_back({file, "", line});
        }
    };

    MergeDatabase items;
    LevelDatabase level;
    std::string error;
    const bool itemsLoaded = LoadMergeDatabase(checker.mergeDatabaseFile, items, &error);
    if (!itemsLoaded) addLoadErrors(checker.mergeDatabaseFile, error);
    // Emptied so that text from the first load cannot be reported under the level file.
    error.clear();
    const bool levelLoaded = LoadLevelDatabase(checker.levelDatabaseFile, level, &error);
    if (!levelLoaded) addLoadErrors(checker.levelDatabaseFile, error);
    // Cross-references need both files; without the catalogue every layout cell would report.
    if (itemsLoaded && levelLoaded)
        for (auto& p : checker.Check(items, level)) problems.push_back(std::move(p));
    else if (itemsLoaded)
        for (auto& p : checker.Check(items, LevelDatabase{})) problems.push_back(std::move(p));
    return problems;
}

}  // namespace game
