// Reading the zones file: what a well-formed file turns into, and that each kind of mistake is
// refused with a message naming the file, the place and the member.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/town/data/zone_database.h"

using namespace game;
using nlohmann::json;

namespace {

// A well-formed zones document serves two of the tests: the first parses it as it stands and
// checks what it turned into, the second copies it, changes one member through a JSON pointer and
// expects the parse to be refused. Positions such as buildings[0] or rewards[2] are therefore
// shared, and reordering an entry here breaks both the value checks and the expected messages. The
// last test uses its own broken text and an unreadable path instead. Each call reports success by
// its return value, fills the database it is given, and puts the reason for a refusal into the
// error string.
constexpr const char* kZones = R"({
  "_about": "notes are skipped",
  "orderTemplates": [
    {"id": "tea_for_nan", "character": "nan", "items": [{"typeId": "tea", "grade": 2}, {"typeId": "bread"}], "coinsReward": 20}
  ],
  "zones": [
    {"zoneId": "street", "zoneName": "Street", "minLevelToUnlock": 1, "backgroundSprite": "🍵", "zonePreview": "🫖",
     "buildings": [
       {"buildingId": "shop", "buildingName": "Shop", "defaultSprite": "🏚️", "upgrades": [
         {"cost": 10, "upgradedSprite": "🏠"},
         {"cost": 25, "upgradedSprite": "🏪", "completionThought": {"character": "rosie", "emotion": "Happy", "text": "Done!"}}]},
       {"buildingId": "well", "defaultSprite": "🏚️", "upgrades": [{"cost": 5, "upgradedSprite": "⛲"}]}
     ],
     "progression": [
       {"atUpgrade": 0, "dialog": "hello", "reward": {"rewards": [
          {"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Gems", "amount": 3}, {"currencyType": "Coins", "amount": 40}]}},
          {"reward": {"type": "EnergyReward", "amount": 20}},
          null,
          {"reward": {"type": "SpawnerQueueReward", "spawnerTypeId": "oven", "spawnerGrade": 2, "spawnFloatingImage": false}}]},
        "sequentialTasks": [{"task": "tea_for_nan"}, {"addMode": "Parallel", "task": {"items": [{"typeId": "tea"}], "coinsReward": 5}}],
        "randomTasks": {"tasks": [{"weight": 3, "task": "tea_for_nan"}, {"task": {"items": [{"typeId": "tea"}], "coinsReward": 1}}],
                        "characters": ["nan", "pip"], "stopSpawnCoinMultiplier": 1.5, "maxSimultaneousRandomTasks": 0}},
       {"atUpgrade": 2, "targetLevel": {"level": 2, "progress": 0.25}},
       {"atUpgrade": 2, "targetLevel": {"level": 3}}
     ]},
    {"zoneId": "empty", "minLevelToUnlock": 2}
  ]
})";

TEST(ZoneDatabaseLoader, ReadsEveryMemberAndFillsDefaults) {
    ZoneDatabase db;
    std::string error;
    // Stops the test on failure, since the lines below dereference lookups that would find nothing
    // in an unfilled database.
    ASSERT_TRUE(ParseZoneDatabase(kZones, "zones.json", db, &error)) << error;
    ASSERT_EQ(db.zones.size(), 2u);
    const ZoneData& street = *db.GetZone("street");
    EXPECT_EQ(street.zoneName, "Street");
    EXPECT_EQ(street.backgroundSprite, "🍵");
    // The sum over the zone's buildings: 2 upgrades in the shop and 1 in the well.
    EXPECT_EQ(street.TotalUpgrades(), 3);
    const BuildingData& shop = *street.GetBuilding("shop");
    EXPECT_EQ(shop.MaxUpgrades(), 2);
    EXPECT_EQ(shop.upgrades[1].cost, 25);
    EXPECT_FALSE(shop.upgrades[0].HasCompletionThought());
    ASSERT_TRUE(shop.upgrades[1].HasCompletionThought());
    EXPECT_EQ(shop.upgrades[1].completionThought->emotion, EmotionType::Happy);
    // The well leaves out its name, which is accepted and reads as empty text rather than falling
    // back to the id.
    EXPECT_EQ(street.GetBuilding("well")->buildingName, "");
    EXPECT_EQ(BuildingKey(street.zoneId, shop.buildingId), "street_shop");

    const ZoneProgressionStep& entry = street.progression[0];
    EXPECT_EQ(entry.dialog, "hello");
    EXPECT_FALSE(entry.HasTargetLevel());
    // Each slot holds its reward directly; the "reward" wrapper around every list entry in the
    // JSON is gone.
    const auto& slots = entry.reward->rewards;
    // Four, because the null entry is counted: it keeps its place as an empty slot, so the spawner
    // reward after it stays at index 3.
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0]->currencies[0].currencyType, CurrencyType::Gems);
    EXPECT_EQ(slots[0]->currencies[1].amount, 40);
    EXPECT_EQ(slots[1]->kind, RewardDataKind::Energy);
    EXPECT_EQ(slots[1]->amount, 20);
    EXPECT_FALSE(slots[2].has_value());
    EXPECT_EQ(slots[3]->kind, RewardDataKind::SpawnerQueue);
    EXPECT_EQ(slots[3]->spawnerTypeId, "oven");
    EXPECT_EQ(slots[3]->spawnerGrade, 2);
    EXPECT_FALSE(slots[3]->spawnFloatingImage);

    // A named template is one definition wherever it is used, so the pool's "not the same one
    // twice" holds across the sequential and the random orders.
    const auto& seq = *entry.sequentialTasks;
    // This entry has no "addMode" in the document, so it shows the default; the next one spells
    // out "Parallel".
    EXPECT_EQ(seq[0].addMode, ProgressionTaskAddMode::Sequential);
    EXPECT_EQ(seq[1].addMode, ProgressionTaskAddMode::Parallel);
    EXPECT_EQ(seq[0].task, db.orderTemplates[0]);
    EXPECT_EQ(entry.randomTasks->tasks[0].task, db.orderTemplates[0]);
    // The bread item gives no grade and reads as grade 1, while the tea before it asks for grade
    // 2.
    EXPECT_EQ(seq[0].task->items[1], (OrderItem{"bread", 1}));
    EXPECT_EQ(seq[0].task->character, "nan");
    // An order written in place may leave out its character, which then reads as empty text.
    EXPECT_EQ(seq[1].task->character, "");
    const auto& pool = *entry.randomTasks;
    // No weight is given for the second pool entry, so it counts as 1 against the first one's 3.
    EXPECT_FLOAT_EQ(pool.tasks[1].weight, 1);
    EXPECT_EQ(pool.characters, (std::vector<std::string>{"nan", "pip"}));
    EXPECT_FLOAT_EQ(pool.StopSpawnCoinMultiplier(), 1.5f);
    // A limit of 0 is not refused by the loader; the accessor raises it to 1.
    EXPECT_EQ(pool.MaxSimultaneousRandomTasks(), 1);  // configured 0

    EXPECT_FLOAT_EQ(street.progression[1].targetLevel->progress, 0.25f);
    EXPECT_EQ(street.GetStepAt(2), &street.progression[1]);  // the first of the two
    // Only an exact match counts: with steps at 0 and 2, asking for 1 gives null, not the nearest
    // step.
    EXPECT_EQ(street.GetStepAt(1), nullptr);

    const ZoneData& empty = *db.GetZone("empty");
    EXPECT_FALSE(empty.zoneTemplate.has_value());
    EXPECT_EQ(empty.TotalUpgrades(), 0);
    EXPECT_TRUE(empty.progression.empty());

    std::vector<std::string> missing;
    // The ids are asked for in the opposite order to the document, which shows that the result
    // follows the request. The unknown "gone" leaves no null behind: it is dropped from the
    // result, leaving 2 of 3, and listed in `missing`.
    const auto resolved = db.Resolve({"empty", "gone", "street"}, &missing);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0], &empty);
    EXPECT_EQ(resolved[1], &street);
    EXPECT_EQ(missing, (std::vector<std::string>{"gone"}));
}

TEST(ZoneDatabaseLoader, EveryMistakeIsNamedWithItsPlaceAndTheDatabaseIsLeftAlone) {
    // One mistake: where it goes in the document, what is put there, and the message it must give.
    struct Case {
        const char* pointer;
        json value;
        const char* expected;  // the whole message after "zones.json: "
    };
    // A place is written as a path of indexes, each followed by the entry's id, or by its
    // atUpgrade for a progression step, once that has been read. When the id itself is wrong the
    // index stands alone, hence plain zones[0] for "Tea Street" and progression[0] for an
    // atUpgrade of -1. The last case, 3000000000, is a valid whole number in JSON but lies above
    // 2147483647, the largest signed 32-bit value.
    const Case cases[] = {
        {"/zonez", json::array(), "unknown member \"zonez\" (known: \"orderTemplates\", \"zones\")"},
        {"/zones", json::object(), "\"zones\": must be a list of zones, not an object"},
        {"/zones/0/zoneId", "Tea Street",
         "zones[0]: \"zoneId\" \"Tea Street\" may only hold lower-case letters, digits and '_'"},
        {"/zones/0/zoneId", "", "zones[0]: \"zoneId\" must not be empty"},
        {"/zones/1/minLevelToUnlock", 0, "zones[1] \"empty\": \"minLevelToUnlock\" must be at least 1, not 0"},
        {"/zones/0/backgroundSprite", "tea", "zones[0] \"street\": \"backgroundSprite\" \"tea\" must be one emoji"},
        {"/zones/0/buildings/0/upgrades/1/cost", 2.5,
         "zones[0] \"street\".buildings[0] \"shop\".upgrades[1]: \"cost\" must be a whole number, not a fraction (2.5)"},
        {"/zones/0/buildings/0/upgrades/0/upgradedSprite", nullptr,
         "zones[0] \"street\".buildings[0] \"shop\".upgrades[0]: \"upgradedSprite\" must be text, not null"},
        {"/zones/0/buildings/0/upgrades/1/completionThought/emotion", "Glad",
         "zones[0] \"street\".buildings[0] \"shop\".upgrades[1].completionThought: \"emotion\" \"Glad\" is not an "
         "emotion (Default, Happy, Sad, ...)"},
        {"/zones/0/progression/1/targetLevel/progress", 1.5,
         "zones[0] \"street\".progression[1] (atUpgrade 2).targetLevel: \"progress\" must be from 0 to 1"},
        {"/zones/0/progression/0/atUpgrade", -1, "zones[0] \"street\".progression[0]: \"atUpgrade\" must be at least 0, not -1"},
        {"/zones/0/progression/0/reward/rewards/0/reward/type", "Gold",
         "zones[0] \"street\".progression[0] (atUpgrade 0).reward.rewards[0].reward: \"type\" must be one of "
         "\"CurrencyReward\", \"EnergyReward\", \"SpawnerQueueReward\", not \"Gold\""},
        {"/zones/0/progression/0/reward/rewards/1/reward/currencies", json::array(),
         "zones[0] \"street\".progression[0] (atUpgrade 0).reward.rewards[1].reward: unknown member \"currencies\" "
         "(known: \"type\", \"amount\")"},
        {"/zones/0/progression/0/reward/rewards/0/reward/currencies/0/currencyType", "Stars",
         "zones[0] \"street\".progression[0] (atUpgrade 0).reward.rewards[0].reward.currencies[0]: \"currencyType\" "
         "must be one of \"Coins\", \"Gems\", not \"Stars\""},
        {"/zones/0/progression/0/reward/rewards/2", json::array(),
         "zones[0] \"street\".progression[0] (atUpgrade 0).reward.rewards[2]: must be an object ({ ... }), not a list"},
        {"/zones/0/progression/0/sequentialTasks/0/task", "tea_for_nun",
         "zones[0] \"street\".progression[0] (atUpgrade 0).sequentialTasks[0]: no order template named \"tea_for_nun\""},
        {"/zones/0/progression/0/sequentialTasks/1/addMode", "Together",
         "zones[0] \"street\".progression[0] (atUpgrade 0).sequentialTasks[1]: \"addMode\" must be one of "
         "\"Sequential\", \"Parallel\", not \"Together\""},
        {"/zones/0/progression/0/randomTasks/tasks/0/weight", -2,
         "zones[0] \"street\".progression[0] (atUpgrade 0).randomTasks.tasks[0]: \"weight\" must be a number of at least 0"},
        {"/zones/0/progression/0/randomTasks/characters/1", 7,
         "zones[0] \"street\".progression[0] (atUpgrade 0).randomTasks.characters[1]: a character id must be non-empty "
         "text"},
        {"/zones/0/progression/0/randomTasks/tasks/1/task/items", json::array(),
         "zones[0] \"street\".progression[0] (atUpgrade 0).randomTasks.tasks[1].task: \"items\" must ask for at least "
         "one item"},
        {"/orderTemplates/0/items/0/grade", 0,
         "orderTemplates[0] \"tea_for_nan\".items[0]: \"grade\" must be at least 1, not 0"},
        {"/orderTemplates/0/coinsReward", "lots",
         "orderTemplates[0] \"tea_for_nan\": \"coinsReward\" must be a whole number, not text"},
        {"/orderTemplates/0/coinsReward", 3000000000LL, "orderTemplates[0] \"tea_for_nan\": \"coinsReward\" is too large"},
    };
    const json base = json::parse(kZones);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        // A fresh copy for every case, so that one mistake never hides behind another.
        json doc = base;
        // Indexing by pointer replaces a member that exists and creates one that does not; the
        // latter is how "zonez" and the energy reward's "currencies" get in as unknown members.
        doc[json::json_pointer(c.pointer)] = c.value;
        ZoneDatabase db;
        // A marker put in before the parse. A loader that cleared the database first, or added
        // zones while still checking, would lose it or leave more than one zone behind.
        db.zones.push_back(ZoneData{.zoneId = "kept"});
        std::string error;
        EXPECT_FALSE(ParseZoneDatabase(doc.dump(), "zones.json", db, &error));
        // The whole message is compared, so any change to a message's wording has to be made here
        // too.
        EXPECT_EQ(error, std::string("zones.json: ") + c.expected);
        ASSERT_EQ(db.zones.size(), 1u);
        EXPECT_EQ(db.zones[0].zoneId, "kept");
    }
}

TEST(ZoneDatabaseLoader, TextThatIsNotJsonOrNotThereIsNamed) {
    ZoneDatabase db;
    // Shared by the three calls below, so each refusal must replace the earlier text: an appended
    // message would fail the checks on how the error begins.
    std::string error;
    // The list is never closed. Only the start of the message is checked, as far as the line
    // number, which is 1 because the text has no line break.
    EXPECT_FALSE(ParseZoneDatabase("{\"zones\": [", "zones.json", db, &error));
    EXPECT_TRUE(error.starts_with("zones.json: parse error at line 1")) << error;
    // The 200 brackets are balanced, so this is well-formed JSON and nothing but its depth can
    // refuse it. The limit may change without touching this test as long as it stays below 200.
    EXPECT_FALSE(ParseZoneDatabase(std::string(200, '[') + std::string(200, ']'), "zones.json", db, &error));
    EXPECT_TRUE(error.starts_with("zones.json: nested deeper than")) << error;
    // Reading from disk names the full path given, where the parse calls above name whatever label
    // they were passed.
    EXPECT_FALSE(LoadZoneDatabase("/nonexistent/zones.json", db, &error));
    EXPECT_EQ(error, "/nonexistent/zones.json: cannot read the file");
}

}  // namespace
