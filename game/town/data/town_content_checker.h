#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/town/data/zone_database.h"

namespace game {

// One thing wrong with the town's content: "<file>: <place>: <message>".
struct TownContentProblem {
    std::string file;
    std::string place;
    std::string message;

    std::string ToString() const;
};

// What the town content refers to in other files. The town does not read those files itself:
// whoever knows them hands in their names. A list left unset is not checked.
struct TownContentReferences {
    struct Item {
        int32_t grades = 0;
        bool orderable = true;  // a plain item that a character may ask for
        bool spawner = false;
    };
    // Item type id -> what the catalogue says about it.
    std::optional<std::map<std::string, Item>> items;
    std::optional<std::set<std::string>> characters;
    std::optional<std::set<std::string>> dialogs;
    // The level database's zone list, in order: the zones the game shows and their order.
    std::optional<std::vector<std::string>> levelZones;
    std::string levelZonesFile = "level_database.json";
    // The level a new player starts at.
    int32_t startLevel = 1;
    // What each spawner type makes (over all its grades), as (item type, grade); unset: the
    // orders' items are not checked for being obtainable.
    std::optional<std::map<std::string, std::vector<std::pair<std::string, int32_t>>>> spawnerProducts;
    // The spawners a new player has before any reward: on the board or inside its chests.
    std::set<std::string> startingSpawners;
};

// Rules the file format cannot express on its own: ids unique, also in the keys made from them;
// references resolve; costs and rewards positive; every step can fire and every zone can be
// unlocked by the levels the steps before it grant; every order asks only for items that a
// spawner the player can have by then makes (at that grade or a lower one, to merge up).
class TownContentChecker {
public:
    std::string zonesFile = "zones.json";

    std::vector<TownContentProblem> Check(const ZoneDatabase& db, const TownContentReferences& refs) const;
};

}  // namespace game
