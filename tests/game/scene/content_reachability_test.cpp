// The reachability proofs over the content: a small sound world passes, and each rule catches a
// world broken in its own way, naming the exact place.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "game/economy/experience_database.h"
#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database_loader.h"
#include "game/scene/content_reachability.h"
#include "game/tasks/spawner_queue_reward.h"
#include "game/town/data/zone_database.h"
#include "support/temp_dir.h"

using namespace game;
using nlohmann::json;

namespace {

// Tea from two teapots that merge into a grand one (which never brews a leaf), water from a tap
// the street's first upgrade gives with level 2, coins from a gift with two charges.
constexpr const char* kItems = R"({"items": [
  {"typeId": "tea", "itemType": "Item", "grades": [
    {"emoji": "🍃", "displayName": "Leaf", "config": {"type": "Item", "sellPrice": 1}},
    {"emoji": "🌿", "displayName": "Sprig", "config": {"type": "Item", "sellPrice": 2}},
    {"emoji": "🍵", "displayName": "Cup", "config": {"type": "Item", "sellPrice": 3}}]},
  {"typeId": "water", "itemType": "Item", "grades": [
    {"emoji": "💧", "displayName": "Drop", "config": {"type": "Item", "sellPrice": 1}},
    {"emoji": "🪣", "displayName": "Bucket", "config": {"type": "Item", "sellPrice": 2}}]},
  {"typeId": "coins", "itemType": "CurrencyItem", "grades": [
    {"emoji": "🪙", "displayName": "Coin", "config": {"type": "Currency", "currency": "Coins", "amount": 5}},
    {"emoji": "💰", "displayName": "Bag", "config": {"type": "Currency", "currency": "Coins", "amount": 15}}]},
  {"typeId": "teapot", "itemType": "Spawner", "grades": [
    {"emoji": "🫖", "displayName": "Teapot", "config": {"type": "Spawner", "spawnPool": [
      {"typeId": "tea", "grade": 1, "weight": 60}, {"typeId": "tea", "grade": 2, "weight": 40}]}},
    {"emoji": "🫖", "displayName": "Grand Teapot", "config": {"type": "Spawner", "spawnPool": [
      {"typeId": "tea", "grade": 2, "weight": 1}]}}]},
  {"typeId": "tap", "itemType": "Spawner", "grades": [
    {"emoji": "🚰", "displayName": "Tap", "config": {"type": "Spawner", "spawnPool": [
      {"typeId": "water", "grade": 1, "weight": 1}]}}]},
  {"typeId": "gift", "itemType": "Chest", "grades": [
    {"emoji": "🎁", "displayName": "Gift", "config": {"type": "Chest", "maxSpawns": 2, "spawnPool": [
      {"typeId": "coins", "grade": 1, "weight": 1}]}}]}
]})";

// Rows from the top: fog over a sprig and over a drop, a gray sprig, the open bottom row.
constexpr const char* kLevel =
    R"({"zones": ["street", "harbour"], "mergeLevelData": {"gridWidth": 4, "gridHeight": 3, "rows": [
  "#tea:2   #        #       #",
  "#        ~tea:2   #       #water:1",
  "teapot   teapot   gift    ."
]}})";

// The street's repeating sprig order pays 5 coins each time, which is what makes the upgrades at
// 30 and 60 payable at all. The bucket is asked for only from the step at upgrade 1, the same step
// that gives the tap and sets level 2, and the harbour opens at level 2. The cases reach into this
// text by index, such as "/orderTemplates/1" for the sprig, so adding or reordering entries shifts
// what they edit and the places they expect in the messages.
constexpr const char* kZones = R"({
  "orderTemplates": [
    {"id": "cup", "items": [{"typeId": "tea", "grade": 3}], "coinsReward": 10},
    {"id": "sprig", "items": [{"typeId": "tea", "grade": 2}], "coinsReward": 5},
    {"id": "bucket", "items": [{"typeId": "water", "grade": 2}], "coinsReward": 5}
  ],
  "zones": [
    {"zoneId": "street", "minLevelToUnlock": 1,
     "buildings": [{"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [
       {"cost": 30, "upgradedSprite": "🏠"}, {"cost": 60, "upgradedSprite": "🏪"}]}],
     "progression": [
       {"atUpgrade": 0, "sequentialTasks": [{"task": "cup"}], "randomTasks": {"tasks": [{"task": "sprig"}]}},
       {"atUpgrade": 1, "targetLevel": {"level": 2},
        "reward": {"rewards": [
          {"reward": {"type": "SpawnerQueueReward", "spawnerTypeId": "tap", "spawnerGrade": 1}}]},
        "randomTasks": {"tasks": [{"task": "bucket"}, {"task": "sprig"}]}}]},
    {"zoneId": "harbour", "minLevelToUnlock": 2,
     "buildings": [
       {"buildingId": "inn", "defaultSprite": "🏚️", "upgrades": [{"cost": 40, "upgradedSprite": "🏨"}]}],
     "progression": [
       {"atUpgrade": 0, "sequentialTasks": [{"task": "bucket"}], "randomTasks": {"tasks": [{"task": "sprig"}]}}]}
  ]
})";

// A player starts at level 1 and gets no reward for it, so entry i belongs to level i + 2. The
// single entry here is level 2, and "/levels/1" in the cases below means level 3.
constexpr const char* kExperience = R"({"levels": [
  {"reward": {"rewards": [
    {"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Coins", "amount": 5}]}}]}}
]})";

// The enumerators' values are used as indexes in World::Change, so their order must stay the same
// as the order of the pointers there.
enum class File { Items, Level, Zones, Experience };

// One complete set of content, held as JSON so that a case can edit a single value by pointer and
// leave the rest sound. A default-built World is the sound one, and each object parses its own
// copies, so an edit never reaches another World.
struct World {
    json items = json::parse(kItems), level = json::parse(kLevel), zones = json::parse(kZones),
         experience = json::parse(kExperience);

    // Sets the value at the pointer; null takes the member away.
    void Change(File file, const std::string& pointer, const json& value) {
        // Pointers, so the edit lands in this object's own documents and not in copies;
        // File::Items is 0 and picks items, File::Experience is 3 and picks experience.
        json* docs[] = {&items, &level, &zones, &experience};
        json& doc = *docs[static_cast<int>(file)];
        // The non-const operator[] creates what the pointer names when it is not there.
        // "/levels/1" on a list with one entry therefore appends a second one, while
        // "/zones/1/minLevelToUnlock" replaces a value that exists.
        const json::json_pointer at(pointer);
        // Assigning null would leave the member in place with a null value, which is not the same
        // content as a member that is absent. The erase goes by key, so null may be used only for
        // a member of an object; on an array element the library throws.
        if (value.is_null()) doc[at.parent_pointer()].erase(at.back());
        else doc[at] = value;
    }

    // Sends the documents through the game's own loaders and then runs the check on the result. A
    // broken world must still load: the cases break what a player can reach, not the format. The
    // loader checks are EXPECT and not ASSERT because an ASSERT returns without a value, which
    // this return type does not allow, so the check still runs after a failed load.
    std::vector<std::string> Problems() const {
        // Done before any parsing, because the zones hold a reward of the type
        // "SpawnerQueueReward" and one case adds another to the experience. It runs again for
        // every World in the same process, so it has to bear repeated calls.
        RegisterSpawnerReward();
        MergeDatabase catalogue;
        LevelDatabase board;
        ZoneDatabase town;
        ExperienceDatabase levels;
        std::string error;
        EXPECT_TRUE(ParseMergeDatabase(items.dump(), "items.json", catalogue, &error)) << error;
        EXPECT_TRUE(ParseLevelDatabase(level.dump(), "level.json", board, &error)) << error;
        EXPECT_TRUE(ParseZoneDatabase(zones.dump(), "zones.json", town, &error)) << error;
        test_support::TempDir dir;
        // This loader takes a path and not a text, hence the temporary directory. The unnamed
        // stream is destroyed at the end of the statement, so the file is flushed and closed
        // before Load opens it.
        std::ofstream(dir / "experience.json") << experience.dump();
        EXPECT_TRUE(ExperienceDatabase::Load(dir / "experience.json", levels, &error)) << error;
        // The names in the last argument become the first part of each message, and the expected
        // texts below begin with them.
        return CheckContentReachability(catalogue, board, town, levels,
                                        {"items.json", "level.json", "zones.json", "experience.json"});
    }
};

// Puts one problem on each line for the failure output, since a broken world can set off several
// rules.
std::string Lines(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += "  " + p + "\n";
    return out;
}

// The baseline for the table below: only while the untouched world gives no problem can a problem
// found there be put down to the one value that was changed.
TEST(ContentReachability, ASoundWorldHasNoProblem) {
    const auto problems = World{}.Problems();
    EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// Each case makes a single change to a sound world. Two cases make the same one, taking away the
// repeating sprig, and look for different results. The street's first upgrade costs 30 and only 15
// coins can be had, so it is never paid; the step behind it, which sets level 2, is then never
// reached, the level stays at 1, and the harbour that needs 2 never opens.
TEST(ContentReachability, EachRuleCatchesItsBrokenWorld) {
    struct Case {
        const char* what;
        File file;
        const char* pointer;
        // The new value; nullptr removes the member, as World::Change does for null.
        json value;
        const char* expected;  // among the problems; a broken world may show more than one
    };
    // Rows are listed from the top, so with three rows index 0 is y = 2 and index 2 is y = 0, and
    // the third entry of a row is x = 2. In the first case the gift gives one coin per charge: two
    // charges make two coins that merge into a bag, one charge leaves a single coin and grade 2 is
    // out of reach.
    const Case cases[] = {
        {"a grade too few copies of the grade below can make: the gift opens once", File::Items,
         "/items/5/grades/0/config/maxSpawns", 1,
         "items.json: items[2] \"coins\", grade 2: can never be had: nothing the player can reach (board, spawners, "
         "chests, rewards) gives it, and at most 1 of grade 1 can be had, too few to merge into it"},
        {"a spawner paid at a level no step reaches", File::Experience, "/levels/1",
         json::parse(
             R"({"reward": {"rewards": [{"reward": {"type": "SpawnerQueueReward", "spawnerTypeId": "tap"}}]}})"),
         "experience.json: levels[1] (level 3).reward: the spawner \"tap\" is never given: the steps a player can pay "
         "raise the level to 2 at most"},
        {"a gray coin with no twin: the gift that would give one is not there", File::Level, "/mergeLevelData/rows/2",
         "teapot teapot ~coins:1 .",
         "level.json: mergeLevelData.rows[2] (y = 0), x = 2: the gray \"coins\" grade 1 can never be freed: no twin "
         "of it can be had while it is gray"},
        {"a gray top grade, which nothing merges into", File::Level, "/mergeLevelData/rows/1", "# ~tea:3 # #water:1",
         "level.json: mergeLevelData.rows[1] (y = 1), x = 1: the gray \"tea\" grade 3 can never be freed: nothing can "
         "be merged into it (a top grade, or an item that never moves)"},
        {"a fog corner behind gray coins, whose only twins the gift's two charges give", File::Level,
         "/mergeLevelData/rows",
         json::array({"#tea:2 ~coins:1 # #", "~coins:1 ~tea:2 # #water:1", "teapot teapot gift ."}),
         "level.json: mergeLevelData.rows[0] (y = 2), x = 0: this fog can be sealed for good: every way to it passes "
         "gray items whose twins the player may use up first (next to it: \"coins\" grade 1 at x = 1, y = 2, \"coins\" "
         "grade 1 at x = 0, y = 1)"},
        {"a fog corner walled by gray top grades", File::Level, "/mergeLevelData/rows",
         json::array({"#tea:2 ~tea:3 # #", "~tea:3 ~tea:2 # #water:1", "teapot teapot gift ."}),
         "level.json: mergeLevelData.rows[0] (y = 2), x = 0: this fog can never be opened: no merge can ever happen "
         "next to it"},
        {"water asked for before the tap comes", File::Zones, "/zones/0/progression/0/randomTasks/tasks/0/task",
         "bucket",
         "zones.json: zones[0] \"street\".progression[0] (atUpgrade 0).randomTasks.tasks[0] \"bucket\".items[0]: "
         "\"water\" grade 2 cannot be made for sure when this order comes: no spawner the player is sure to hold by "
         "then makes it (or a grade below it to merge up) at every grade the spawner can reach"},
        {"a leaf asked for, which the grand teapot the player may merge up to never brews", File::Zones,
         "/orderTemplates/1/items/0/grade", 1,
         "zones.json: zones[0] \"street\".progression[0] (atUpgrade 0).randomTasks.tasks[0] \"sprig\".items[0]: "
         "\"tea\" grade 1 cannot be made for sure when this order comes"},
        {"no repeating orders: one scripted order and the board's sales cannot pay the first upgrade", File::Zones,
         "/zones/0/progression/0/randomTasks", nullptr,
         "zones.json: zones[0] \"street\": upgrade 1 of 2 can never be paid: no order that can be made for sure "
         "repeats yet, and the orders, rewards and sales before it give 15 coins while the cheapest 1 upgrades cost "
         "30"},
        {"a zone's level that no step grants", File::Zones, "/zones/1/minLevelToUnlock", 3,
         "zones.json: zones[1] \"harbour\": \"minLevelToUnlock\" 3 is never reached: the steps a player can pay in the "
         "zones before it raise the level to 2 at most, so the zone never opens"},
        {"a zone's level granted only past an upgrade that cannot be paid", File::Zones,
         "/zones/0/progression/0/randomTasks", nullptr,
         "zones.json: zones[1] \"harbour\": \"minLevelToUnlock\" 2 is never reached: the steps a player can pay in the "
         "zones before it raise the level to 1 at most, so the zone never opens"},
    };
    for (const auto& c : cases) {
        // Built anew for every case, so that changes do not pile up.
        World world;
        world.Change(c.file, c.pointer, c.value);
        const auto problems = world.Problems();
        // Compares only the beginning, so an expected text may stop before the explanation, as the
        // one for "tea" grade 1 does.
        const bool found = std::any_of(problems.begin(), problems.end(),
                                       [&](const std::string& p) { return p.starts_with(c.expected); });
        EXPECT_TRUE(found) << c.what << "\nexpected: " << c.expected << "\ngot:\n" << Lines(problems);
    }
}

}  // namespace
