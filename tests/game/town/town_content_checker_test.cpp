// The town content rules: a small sound file passes, each mistake is caught with its place, and
// the shipped zones pass against the shipped catalogue and level database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database_loader.h"
#include "game/town/character_data.h"
#include "game/town/data/town_content_checker.h"
#include "game/town/dialog_data.h"

using namespace game;
using nlohmann::json;

namespace {

// Two zones: "a" (level 1) grants level 2 at its second upgrade, "b" opens at level 2.
constexpr const char* kZones = R"({
  "orderTemplates": [ {"id": "o1", "character": "nan", "items": [{"typeId": "tea", "grade": 2}], "coinsReward": 10} ],
  "zones": [
    {"zoneId": "a", "minLevelToUnlock": 1,
     "buildings": [ {"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [
         {"cost": 10, "upgradedSprite": "🏠"},
         {"cost": 20, "upgradedSprite": "🏪", "completionThought": {"character": "rosie", "text": "Nice."}}]} ],
     "progression": [
       {"atUpgrade": 0, "dialog": "hello", "reward": {"rewards": [{"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Coins", "amount": 5}]}}]},
        "sequentialTasks": [{"task": "o1"}],
        "randomTasks": {"tasks": [{"task": "o1"}], "characters": ["nan"]}},
       {"atUpgrade": 2, "targetLevel": {"level": 2}, "reward": {"rewards": [{"reward": {"type": "SpawnerQueueReward", "spawnerTypeId": "pot", "spawnerGrade": 1}}]}}
     ]},
    {"zoneId": "b", "minLevelToUnlock": 2,
     "buildings": [ {"buildingId": "inn", "defaultSprite": "🏚️", "upgrades": [{"cost": 30, "upgradedSprite": "🏨"}]} ],
     "progression": [ {"atUpgrade": 1, "targetLevel": {"level": 3}, "reward": {"rewards": [{"reward": {"type": "EnergyReward", "amount": 5}}]}} ]}
  ]
})";

// Builds what the checker may look names up in. Each item holds its highest grade, whether a
// character may ask for it, and whether it is a spawner, so "tea" has grades 1 to 3 and can be
// ordered, "coins" is neither and "pot" is a spawner. Nothing here says what "pot" makes, and the
// sound file still has to pass: the spawner rule for orders needs spawnerProducts, which its own
// test fills in.
TownContentReferences References() {
    TownContentReferences refs;
    refs.items = std::map<std::string, TownContentReferences::Item>{
        {"tea", {3, true, false}}, {"coins", {2, false, false}}, {"pot", {2, false, true}}};
    refs.characters = std::set<std::string>{"nan", "rosie"};
    refs.dialogs = std::set<std::string>{"hello"};
    // This order matters: unlock levels are added up along this list, so "a" has to come before
    // "b" for its level 2 to open "b".
    refs.levelZones = std::vector<std::string>{"a", "b"};
    return refs;
}

// Turns the document back into text and parses it again, so each case goes through the real zone
// parser before the checker sees it. The name passed as "zones.json" is the prefix of the expected
// problem lines.
std::vector<std::string> Problems(const json& doc, const TownContentReferences& refs) {
    ZoneDatabase db;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a parse failure the check still runs, so look at this message first.
    EXPECT_TRUE(ParseZoneDatabase(doc.dump(), "zones.json", db, &error)) << error;
    std::vector<std::string> out;
    for (const auto& p : TownContentChecker{}.Check(db, refs)) out.push_back(p.ToString());
    return out;
}

TEST(TownContentChecker, ASoundFileHasNoProblem) {
    const auto problems = Problems(json::parse(kZones), References());
    // front() is evaluated only when the assertion fails, which means there is at least one
    // problem to print.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(TownContentChecker, EachRuleCatchesItsMistake) {
    // One mistake: the JSON pointer says where to write, the value is what is written there. A
    // path that does not exist yet is created, so index 1 in a list of one building appends a
    // second, and "weight" is added to a task that had none.
    struct Case {
        const char* pointer;
        json value;
        const char* expected;  // the one problem line
        // The id of the second zone, in the document and in the level list alike. Cases that need
        // another id set it here, because a list still naming "b" would add a second problem about
        // a zone that is not found.
        const char* secondZoneId = "b";
    };
    // Each edit has to break exactly one rule, so the values are picked to leave the others
    // intact. Zone "b" has one building with one step, so atUpgrade 2 can never be reached there;
    // grade 4 of "tea" is one above its highest, 3; a targetLevel of 1 in "a" leaves the player at
    // level 1 while "b" needs 2.
    const Case cases[] = {
        {"/zones/1/zoneId", "a", "zones.json: zones[1] \"a\": the zoneId is used again (first by zones[0]); save keys carry it", "a"},
        {"/zones/0/buildings/1", json::parse(R"({"buildingId": "shop", "defaultSprite": "🏚️", "upgrades": [{"cost": 1, "upgradedSprite": "🏠"}]})"),
         "zones.json: zones[0] \"a\".buildings[1] \"shop\": the buildingId is used again in this zone"},
        // "a" + "b_inn" and "a_b" + "inn" are both saved as "a_b_inn".
        {"/zones/0/buildings/1", json::parse(R"({"buildingId": "b_inn", "defaultSprite": "🏚️", "upgrades": [{"cost": 1, "upgradedSprite": "🏠"}]})"),
         "zones.json: zones[1] \"a_b\".buildings[0] \"inn\": its building key \"a_b_inn\" is also the key of zones[0] \"a\".buildings[1] \"b_inn\"",
         "a_b"},
        {"/orderTemplates/1", json::parse(R"({"id": "o1", "items": [{"typeId": "tea"}], "coinsReward": 1})"),
         "zones.json: orderTemplates[1] \"o1\": the id is used again (first by orderTemplates[0])"},
        {"/zones/0/buildings/0/upgrades/1/cost", 0, "zones.json: zones[0] \"a\".buildings[0] \"shop\".upgrades[1]: \"cost\" must be above 0, not 0"},
        {"/zones/0/buildings/1", json::parse(R"({"buildingId": "well", "defaultSprite": "🏚️", "upgrades": []})"),
         "zones.json: zones[0] \"a\".buildings[1] \"well\": has no upgrade steps"},
        {"/orderTemplates/0/coinsReward", 0, "zones.json: orderTemplates[0] \"o1\": \"coinsReward\" must be above 0"},
        {"/orderTemplates/0/items/0/typeId", "teh", "zones.json: orderTemplates[0] \"o1\".items[0]: no item with typeId \"teh\""},
        {"/orderTemplates/0/items/0/grade", 4,
         "zones.json: orderTemplates[0] \"o1\".items[0]: \"tea\" has no grade 4 (its grades are 1 to 3)"},
        {"/orderTemplates/0/items/0/typeId", "coins",
         "zones.json: orderTemplates[0] \"o1\".items[0]: \"coins\" is not an item a character can ask for"},
        {"/orderTemplates/0/character", "nun", "zones.json: orderTemplates[0] \"o1\": no character with id \"nun\""},
        {"/zones/0/buildings/0/upgrades/1/completionThought/character", "rosy",
         "zones.json: zones[0] \"a\".buildings[0] \"shop\".upgrades[1].completionThought: no character with id \"rosy\""},
        {"/zones/0/progression/0/randomTasks/characters/0", "pipp",
         "zones.json: zones[0] \"a\".progression[0] (atUpgrade 0).randomTasks.characters[0]: no character with id \"pipp\""},
        {"/zones/0/progression/0/dialog", "helo", "zones.json: zones[0] \"a\".progression[0] (atUpgrade 0): no dialog with id \"helo\""},
        {"/zones/0/progression/0/reward/rewards/0/reward/currencies/0/amount", -5,
         "zones.json: zones[0] \"a\".progression[0] (atUpgrade 0).reward.rewards[0].reward: every currency amount must be above 0"},
        {"/zones/1/progression/0/reward/rewards/0/reward/amount", 0,
         "zones.json: zones[1] \"b\".progression[0] (atUpgrade 1).reward.rewards[0].reward: an energy reward must give above 0"},
        {"/zones/0/progression/1/reward/rewards/0/reward/spawnerTypeId", "tea",
         "zones.json: zones[0] \"a\".progression[1] (atUpgrade 2).reward.rewards[0].reward: no spawner with typeId \"tea\""},
        {"/zones/0/progression/0/randomTasks/tasks/0/weight", 0,
         "zones.json: zones[0] \"a\".progression[0] (atUpgrade 0).randomTasks: every weight is 0"},
        {"/zones/1/progression/0/atUpgrade", 2,
         "zones.json: zones[1] \"b\".progression[0] (atUpgrade 2): never fires: the zone's buildings have 1 upgrade steps in all"},
        {"/zones/0/progression/2", json::parse(R"({"atUpgrade": 0, "targetLevel": {"level": 2}})"),
         "zones.json: zones[0] \"a\".progression[2] (atUpgrade 0): an entry step (atUpgrade 0) fires only as the first step of the zone, so this step's level, dialog and reward are never given"},
        {"/zones/0/progression/2", json::parse(R"({"atUpgrade": 2, "dialog": "hello"})"),
         "zones.json: zones[0] \"a\".progression[2] (atUpgrade 2): only progression[1] fires at this count, so this step's level, dialog and reward are never given"},
        // Zone "b" needs level 2, which only zone "a" grants.
        {"/zones/0/progression/1/targetLevel/level", 1,
         "zones.json: zones[1] \"b\": \"minLevelToUnlock\" 2 is never reached: the zones before it grant at most level 1"},
        {"/zones/0/minLevelToUnlock", 2,
         "zones.json: zones[0] \"a\": \"minLevelToUnlock\" 2 is never reached: the zones before it grant at most level 1"},
        {"/zones/2", json::parse(R"({"zoneId": "c", "minLevelToUnlock": 1})"),
         "zones.json: zones[2] \"c\": is not in the zone list of level_database.json, so the game never shows it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        // Parsed anew for each case, so that one case's mistake does not carry over into the next.
        json doc = json::parse(kZones);
        // Written before the case's own edit, so that an edit aimed at the same field has the last
        // word. For most cases it just writes "b" again.
        doc["/zones/1/zoneId"_json_pointer] = c.secondZoneId;
        doc[json::json_pointer(c.pointer)] = c.value;
        auto refs = References();
        refs.levelZones = std::vector<std::string>{"a", c.secondZoneId};
        const auto problems = Problems(doc, refs);
        // Exactly one problem: a second line would mean the edit broke another rule too, or that
        // one mistake is reported twice. The test ends here on failure, because problems[0] is
        // read next; "none" stands in for front() when the list is empty.
        ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "none" : problems.front() + " / " + problems.back());
        EXPECT_EQ(problems[0], c.expected);
    }
}

// The zone order comes from the level database: a listed zone without a record is named there,
// and the unlock levels are checked in that order.
TEST(TownContentChecker, TheLevelDatabaseZoneListDecidesWhichZonesAndInWhatOrder) {
    auto refs = References();
    // With "b" first, the player is still at level 1 when level 2 is needed, so "b" is out of
    // reach although "a" would grant that level later. "gone" is at index 2 of this list, which is
    // the index its message carries.
    refs.levelZones = std::vector<std::string>{"b", "a", "gone"};
    const auto problems = Problems(json::parse(kZones), refs);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "level_database.json: zones[2]: no zone \"gone\" in zones.json");
    // The index here is the place of "b" in zones.json, which is 1, and not its place in the level
    // list, which is 0.
    EXPECT_EQ(problems[1],
              "zones.json: zones[1] \"b\": \"minLevelToUnlock\" 2 is never reached: the zones before it grant at most level 1");

    // Without the other files the references are not checked at all.
    json doc = json::parse(kZones);
    // Neither this id nor the item below is known to References(), so both would be reported if
    // those parts were set. A default TownContentReferences leaves them unset, which is different
    // from an empty set that knows no names.
    doc["/orderTemplates/0/character"_json_pointer] = "anyone";
    doc["/orderTemplates/0/items/0/typeId"_json_pointer] = "anything";
    EXPECT_TRUE(Problems(doc, TownContentReferences{}).empty());
}

// An order asks only for what a spawner the player can have by then makes, at that grade or
// below; a spawner won in the zone counts there.
TEST(TownContentChecker, OrdersAskOnlyForWhatTheSpawnersAtHandMake) {
    using Products = std::map<std::string, std::vector<std::pair<std::string, int32_t>>>;
    struct Case {
        Products makes;
        std::set<std::string> starting;
        const char* expected;  // the one problem, or none
    };
    // The problem is placed at the step that hands out the order, not at the order template. Order
    // "o1" is also among the random tasks of the same step, yet one line is expected for both.
    const char* place = "zones.json: zones[0] \"a\".progression[0].sequentialTasks[0].items[0]: ";
    const Case cases[] = {
        {{{"pot", {{"tea", 1}}}}, {}, nullptr},  // the pot is won in "a" itself
        {{{"pot", {{"tea", 3}}}}, {}, "the spawners here make \"tea\" from grade 3 only, above the grade 2 asked for"},
        {{{"kettle", {{"tea", 1}}}}, {}, "no spawner the player can have here makes \"tea\""},
        {{{"kettle", {{"tea", 2}}}}, {"kettle"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "none");
        TownContentReferences refs = References();
        // Setting the products is what turns this rule on. The pot is won at upgrade 2 of "a"
        // while the order is already given at its entry step, and the first case still accepts it:
        // a reward counts for its whole zone.
        refs.spawnerProducts = c.makes;
        refs.startingSpawners = c.starting;
        const auto problems = Problems(json::parse(kZones), refs);
        if (!c.expected) {
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            ASSERT_EQ(problems.size(), 1u) << problems.front();
            EXPECT_EQ(problems[0], std::string(place) + c.expected);
        }
    }
}

TEST(TownContentChecker, TheShippedZonesPass) {
    const std::filesystem::path assets = MERGESHIRE_SOURCE_ASSETS;
    ZoneDatabase zones;
    MergeDatabase items;
    LevelDatabase level;
    std::string error;
    // These loads are fatal on failure, since everything below reads the loaded data and would
    // only add misleading problems.
    ASSERT_TRUE(LoadZoneDatabase(assets / kZoneDatabaseFile, zones, &error)) << error;
    ASSERT_TRUE(LoadMergeDatabase(assets / kMergeDatabaseFile, items, &error)) << error;
    ASSERT_TRUE(LoadLevelDatabase(assets / kLevelDatabaseFile, level, &error)) << error;

    TownContentReferences refs;
    // emplace() makes the reference present but empty before it is filled. Without it there would
    // be no map to write to, and item names would count as not supplied.
    auto& known = refs.items.emplace();
    for (const auto& item : items.items)
        known[item.typeId] = {item.MaxGrade(), item.itemType == MergeItemType::Item, item.itemType == MergeItemType::Spawner};
    refs.levelZones = level.zones;
    CharacterDatabase characters;
    DialogDatabase dialogs;
    ASSERT_TRUE(CharacterDatabase::Load(assets / "content" / "characters.json", characters, &error)) << error;
    // The dialogs are loaded with the characters at hand, so the character file has to be loaded
    // first.
    ASSERT_TRUE(DialogDatabase::Load(assets / "content" / "dialogs.json", &characters, dialogs, &error)) << error;
    auto& characterIds = refs.characters.emplace();
    for (const auto& c : characters.characters) characterIds.insert(c.characterId);
    auto& dialogIds = refs.dialogs.emplace();
    for (const auto& d : dialogs.dialogs) dialogIds.insert(d->name);
    // Adds one failure per problem instead of stopping at the first, so a single run lists
    // everything wrong with the shipped zones.
    for (const auto& p : TownContentChecker{}.Check(zones, refs)) ADD_FAILURE() << p.ToString();

    // The save keys of existing players carry these ids.
    const auto resolved = zones.Resolve(level.zones);
    // Fatal, because the lines below index three entries. The ids are expected in the order of the
    // level database's list, so reordering that list fails here as well as renaming a zone.
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved[0]->zoneId, "tea_street");
    EXPECT_EQ(resolved[1]->zoneId, "harbour");
    EXPECT_EQ(resolved[2]->zoneId, "lighthouse_hill");
    EXPECT_EQ(resolved[0]->minLevelToUnlock, 1);
    EXPECT_EQ(resolved[1]->minLevelToUnlock, 3);
    EXPECT_EQ(resolved[2]->minLevelToUnlock, 6);
    for (const ZoneData* zone : resolved) {
        SCOPED_TRACE(zone->zoneId);
        // Stops before the template pointer is followed below.
        ASSERT_TRUE(zone->zoneTemplate);
        EXPECT_EQ(zone->zoneTemplate->buildings.size(), 4u);
        for (const auto& b : zone->zoneTemplate->buildings) {
            EXPECT_GE(b.MaxUpgrades(), 2) << b.buildingId;
            EXPECT_LE(b.MaxUpgrades(), 4) << b.buildingId;
            // Starts at 1 so that each step has one before it. Costs must rise strictly: 10 then
            // 20 passes, 10 then 10 fails.
            for (size_t i = 1; i < b.upgrades.size(); ++i) EXPECT_GT(b.upgrades[i].cost, b.upgrades[i - 1].cost) << b.buildingId;
        }
        // Guards the read of progression[0]. The greeting has to be that first entry, as the
        // checker rejects an atUpgrade 0 step placed later in the zone.
        ASSERT_FALSE(zone->progression.empty());
        EXPECT_EQ(zone->progression[0].atUpgrade, 0);  // every zone greets the player
    }
}

}  // namespace
