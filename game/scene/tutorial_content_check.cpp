/*
 * Loads the first-start tutorial's settings and compares the cells, items, characters, dialog and
 * building they name with the game's data, appending one line per mismatch to the caller's list.
 * The level, item and zone databases are loaded here, and one that fails to load skips the checks
 * that need it without a report. The level data serves twice: first for the board's size, and at
 * the end for the id of the first zone.
 */
#include "game/scene/tutorial_content_check.h"

#include <fmt/format.h>

#include "game/merge/data/level_database.h"
#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_database_loader.h"
#include "game/town/character_data.h"
#include "game/town/data/zone_database.h"
#include "game/town/dialog_data.h"
#include "game/tutorial/first_start_tutorial_config.h"

namespace game {

void CheckTutorialContent(const std::filesystem::path& assets, const CharacterDatabase* characters,
                          const DialogDatabase* dialogs, std::vector<std::string>& problems) {
    const auto file = assets / "content" / FirstStartTutorialConfig::FILE_NAME;
    const std::string where = file.string() + ": ";
    FirstStartTutorialConfig config;
    std::string error;
    // Without a loaded config there is nothing to compare, so the loader's own error is the only
    // entry added.
    if (!FirstStartTutorialConfig::Load(file, config, error)) {
        problems.push_back(where + error);
        return;
    }
    LevelDatabase level;
    if (LoadLevelDatabase(assets / kLevelDatabaseFile, level, nullptr)) {
        const int32_t w = level.mergeLevelData.GridWidth(), h = level.mergeLevelData.GridHeight();
        // Cells count from zero: on a board 7 wide, x = 6 passes and x = 7 is reported.
        for (const auto& [name, cell] : config.NamedCells())
            if (cell.x < 0 || cell.y < 0 || cell.x >= w || cell.y >= h)
                problems.push_back(where + fmt::format("{}: cell [{}, {}] is off the {} x {} board", name, cell.x, cell.y, w, h));
        for (const auto& [name, cells] : {std::pair{"step3Cells", &config.step3Cells}, std::pair{"step4Cells", &config.step4Cells},
                                          std::pair{"step5Cells", &config.step5Cells}})
            if (cells->size() < 2) problems.push_back(where + std::string(name) + ": a merge step needs at least two cells");
    }
    MergeDatabase items;
    if (LoadMergeDatabase(assets / kMergeDatabaseFile, items, nullptr))
        for (const auto& [name, item] : config.NamedItems()) {
            // The loop has no early exit, so if two items share a typeId the later one decides. A
            // null afterwards means no match, and must be ruled out before MaxGrade is read. A
            // grade equal to the maximum passes.
            const MergeItemData* data = nullptr;
            for (const auto& candidate : items.items)
                if (candidate.typeId == item.typeId) data = &candidate;
            if (!data) problems.push_back(where + name + ": unknown item '" + item.typeId + "'");
            else if (item.grade > data->MaxGrade())
                problems.push_back(where + fmt::format("{}: {} has no grade {}", name, item.typeId, item.grade));
        }
    // An empty character id is accepted here, while an empty introDialog below is reported.
    if (characters)
        for (const auto& [name, id] : {std::pair{"heroineCharacter", &config.heroineCharacter},
                                       std::pair{"taskCharacter", &config.taskCharacter}})
            if (!id->empty() && !characters->GetCharacter(*id))
                problems.push_back(where + std::string(name) + ": unknown character '" + *id + "'");
    if (dialogs && (config.introDialog.empty() || !dialogs->Find(config.introDialog)))
        problems.push_back(where + "introDialog: unknown dialog '" + config.introDialog + "'");
    ZoneDatabase zones;
    // The emptiness test guards front(), which needs at least one element.
    if (LoadZoneDatabase(assets / kZoneDatabaseFile, zones, nullptr) && !level.zones.empty()) {
        const ZoneData* first = zones.GetZone(level.zones.front());
        bool found = false;
        if (first && first->zoneTemplate)
            for (const auto& b : first->zoneTemplate->buildings) found |= b.buildingId == config.targetBuildingId;
        // A first zone that cannot be found is passed over, but one without a template counts as
        // having no buildings, so the target is reported.
        if (first && !found)
            problems.push_back(where + "targetBuildingId: '" + config.targetBuildingId + "' is not a building of " +
                               first->zoneId);
    }
}

}  // namespace game
