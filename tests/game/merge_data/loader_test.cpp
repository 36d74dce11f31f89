// Reading the content files: what a well-formed file turns into, and that every kind of
// mistake is refused with a message that names the file, the place and the member.
#include <gtest/gtest.h>

#include "game/merge/data/content_reader.h"
#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database_loader.h"

using namespace game;

namespace {

// One sample with every config kind, in which members are left out on purpose so that the defaults
// can be checked. The pool "brew" is used by name and the box writes its pool in place, which
// covers both ways to give one. The names starting with an underscore show a note that is skipped,
// while other unknown members are refused, as the mistakes test shows. The expected values in the
// first test are taken from this text, so change both together.
constexpr const char* kItems = R"({
  "_about": "notes are skipped",
  "rareSpawnChancePercent": 15,
  "appearAudioClip": "item_spawn",
  "pools": { "brew": [ {"typeId": "tea", "grade": 1, "weight": 3}, {"typeId": "tea", "grade": 2, "weight": 1} ] },
  "items": [
    { "typeId": "tea", "itemType": "Item", "grades": [
        {"emoji": "🍃", "displayName": "Leaf", "config": {"type": "Item", "sellPrice": 1}},
        {"emoji": "🍵", "tint": "#FF800080", "badge": "✨", "displayName": "Cup", "description": "Hot.",
         "customShadow": true, "customShadowSprite": "⚫", "shadowPositionOffset": [0, -4, 0], "customShadowScale": [1.2, 0.5, 1]}
    ]},
    { "typeId": "coins", "itemType": "CurrencyItem", "grades": [
        {"emoji": "🪙", "config": {"type": "Currency", "currency": "Gems", "amount": 5}} ]},
    { "typeId": "energy", "itemType": "EnergyItem", "grades": [ {"emoji": "⚡", "config": {"type": "Energy", "amount": 7}} ]},
    { "typeId": "teapot", "itemType": "Spawner", "grades": [
        {"emoji": "🫖"},
        {"emoji": "🫖", "config": {"type": "Spawner", "spawnPool": "brew"}} ]},
    { "typeId": "box", "itemType": "Chest", "viewTemplate": "ChestObject", "grades": [
        {"emoji": "🎁", "config": {"type": "Chest", "spawnPool": [{"typeId": "coins", "weight": 1}]}},
        {"emoji": "🎁", "config": {"type": "Chest", "maxSpawns": 5}} ]}
  ]
})";

TEST(MergeDatabaseLoaderTest, ReadsEveryMemberAndFillsDefaults) {
    MergeDatabase db;
    std::string error;
    ASSERT_TRUE(ParseMergeDatabase(kItems, "items.json", db, &error)) << error;
    // The parser fills the item list, and Init then makes it ready for the look-ups by typeId
    // below.
    db.Init();
    EXPECT_EQ(db.rareSpawnChancePercent, 15);
    EXPECT_EQ(db.AppearAudioClip(), "item_spawn");
    // A clip that is not named in the file stays an empty string and is not an error.
    EXPECT_EQ(db.CollectAudioClip(), "");
    ASSERT_EQ(db.Items().size(), 5u);

    const auto* tea = db.GetItem("tea");
    // The file gives no viewTemplate for tea or teapot. The default follows the itemType:
    // "MergeItem" for a plain item and "SpawnerObject" for a spawner.
    EXPECT_EQ(tea->ViewTemplate(), "MergeItem");
    EXPECT_EQ(tea->GetGradeData(1)->GetConfig<ItemGradeConfig>()->SellPrice(), 1);
    const auto* cup = tea->GetGradeData(2);
    // A grade without "config" has none at all; no empty config of the item's kind is made up for
    // it. Code that reads a config has to expect null.
    EXPECT_EQ(cup->Config(), nullptr);
    EXPECT_EQ(cup->Sprite().emoji, "🍵");
    EXPECT_EQ(cup->Sprite().badge, "✨");
    // Eight digits are read as red, green, blue, alpha. In "#FF800080" the second and the fourth
    // pair are 80, which is 128 in decimal, so green and alpha are both 128 / 255, about 0.5.
    EXPECT_FLOAT_EQ(cup->Sprite().tint.g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(cup->Sprite().tint.a, 128 / 255.0f);
    EXPECT_EQ(cup->Description(), "Hot.");
    EXPECT_TRUE(cup->CustomShadow());
    EXPECT_EQ(cup->CustomShadowSprite().emoji, "⚫");
    EXPECT_EQ(cup->ShadowPositionOffset(), (engine::Vec3{0, -4, 0}));
    EXPECT_EQ(cup->CustomShadowScale(), (engine::Vec3{1.2f, 0.5f, 1}));
    // The scale of a grade that does not give one is 1 on each axis and not 0, so a shadow keeps
    // its size by default.
    EXPECT_EQ(tea->GetGradeData(1)->CustomShadowScale(), (engine::Vec3{1, 1, 1}));

    const auto& gems = db.GetItem("coins")->GetGradeData(1)->GetConfig<CurrencyGradeConfig>()->Amount();
    EXPECT_EQ(gems.Type(), CurrencyType::Gems);
    EXPECT_EQ(gems.Amount(), 5);
    EXPECT_EQ(db.GetItem("energy")->GetGradeData(1)->GetConfig<EnergyGradeConfig>()->Amount(), 7);

    const auto* teapot = db.GetItem("teapot");
    EXPECT_EQ(teapot->ViewTemplate(), "SpawnerObject");
    EXPECT_EQ(teapot->GetGradeData(1)->Config(), nullptr);
    // The name "brew" is gone after loading: the spawner holds the entries themselves, in the
    // order of the file.
    const auto& brew = teapot->GetGradeData(2)->GetConfig<SpawnerGradeConfig>()->SpawnPool();
    ASSERT_EQ(brew.Count(), 2u);
    EXPECT_EQ(brew.Entries()[1].item, (SpawnEntry{"tea", 2}));
    // Weights are kept as written, 3 and 1, and are not turned into percentages. The share of each
    // entry is worked out when one is drawn, here 75 and 25 percent.
    EXPECT_EQ(brew.Entries()[0].weight, 3);

    const auto* box = db.GetItem("box");
    const auto* small = box->GetGradeData(1)->GetConfig<ChestGradeConfig>();
    // The first box leaves out maxSpawns and gets 3, while the second one sets 5.
    EXPECT_EQ(small->MaxSpawns(), 3);
    // The entry in the file has no grade, which means grade 1. The weight has no such default and
    // must be given.
    EXPECT_EQ(small->SpawnPool().Entries()[0].item, (SpawnEntry{"coins", 1}));
    EXPECT_EQ(box->GetGradeData(2)->GetConfig<ChestGradeConfig>()->MaxSpawns(), 5);
    // The parser accepts a chest without a pool. Refusing it is the job of ContentChecker, which
    // looks at the finished databases.
    EXPECT_TRUE(box->GetGradeData(2)->GetConfig<ChestGradeConfig>()->SpawnPool().Empty());
}

// One item inside a minimal file; `grade` is the text of its only grade.
std::string OneItem(const std::string& item) { return R"({"items": [)" + item + "]}"; }
// Wraps the grade in an item named "tea", so the place in a message reads items[0] "tea", grade 1.
// The item has this one grade and no "pools" beside it. That is why a pool entry asking for tea of
// grade 2 is out of range, and why the pool name "brew" cannot be found.
std::string OneGrade(const std::string& grade) {
    return OneItem(R"({"typeId": "tea", "itemType": "Item", "grades": [)" + grade + "]}");
}

TEST(MergeDatabaseLoaderTest, MistakesNameTheFileThePlaceAndTheMember) {
    const struct {
        // Held as a string and not as a pointer, because most texts are put together by the
        // helpers and a pointer into such a temporary would be left dangling.
        std::string text;
        // A part of the message is enough. Some cases start at "items.json:" to check the full
        // place, others give just the end of it. An item whose typeId could not be read is named
        // by its index alone, as in items[0].
        std::string error;
    } cases[] = {
        {"{\"items\": [", "items.json: parse error at line 1"},
        {"[]", "items.json: must be an object"},
        {"{}", "items.json: \"items\" is missing"},
        {R"({"items": [], "rareSpawnChance": 3})", "items.json: unknown member \"rareSpawnChance\""},
        {OneItem(R"({"itemType": "Item", "grades": []})"), "items.json: items[0]: \"typeId\" is missing"},
        {OneItem(R"({"typeId": "tea", "itemType": "Thing", "grades": []})"),
         "items.json: items[0] \"tea\": unknown itemType \"Thing\""},
        {OneItem(R"({"typeId": "tea", "itemType": "Item", "viewTemplate": "Fog", "grades": []})"),
         "items.json: items[0] \"tea\": unknown viewTemplate \"Fog\""},
        {OneItem(R"({"typeId": "tea", "itemType": "Item", "grade": []})"),
         "items.json: items[0] \"tea\": unknown member \"grade\""},
        {OneGrade(R"({"displayName": "Leaf"})"), "items.json: items[0] \"tea\", grade 1: \"emoji\" is missing"},
        {OneGrade(R"({"emoji": "🍃🍃"})"), "items.json: items[0] \"tea\", grade 1: \"emoji\" \"🍃🍃\" is not a single emoji"},
        {OneGrade(R"({"emoji": "tea"})"), "grade 1: \"emoji\" \"tea\" is not a single emoji"},
        {OneGrade(R"({"emoji": "🍃", "tint": "#12345"})"), "grade 1, \"tint\": a colour must be"},
        {OneGrade(R"({"emoji": "🍃", "tint": [1, 2, 0]})"), "grade 1, \"tint\": a colour must be"},
        {OneGrade(R"({"emoji": "🍃", "badge": "four"})"), "grade 1: \"badge\" \"four\" must be one emoji"},
        {OneGrade(R"({"emoji": "🍃", "displayName": 3})"), "grade 1: \"displayName\" must be text, not a number"},
        {OneGrade(R"({"emoji": "🍃", "config": {"sellPrice": 1}})"), "grade 1, config: \"type\" is missing"},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Loot"}})"), "grade 1, config: unknown config type \"Loot\""},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Item", "sellPrice": 1.5}})"),
         "grade 1, config: \"sellPrice\" must be a whole number, not a fraction (1.5)"},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Item", "amount": 1}})"),
         "grade 1, config: unknown member \"amount\""},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Currency", "currency": "Pearls", "amount": 1}})"),
         "grade 1, config: unknown currency \"Pearls\""},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Energy"}})"), "grade 1, config: \"amount\" is missing"},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Chest", "maxSpawns": -1}})"),
         "grade 1, config: \"maxSpawns\" must be at least 0, not -1"},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Spawner", "spawnPool": "brew"}})"),
         "grade 1, config: \"spawnPool\" names \"brew\", which is not in \"pools\""},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Spawner", "spawnPool": [{"typeId": "tea"}]}})"),
         "grade 1, config, spawnPool[0]: \"weight\" is missing"},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Spawner", "spawnPool": [{"typeId": "tea", "weight": -1}]}})"),
         "spawnPool[0]: \"weight\" must not be negative"},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Spawner", "spawnPool": [{"typeId": "tea", "grade": 0, "weight": 1}]}})"),
         "spawnPool[0]: \"grade\" must be at least 1, not 0"},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Spawner", "spawnPool": [{"typeId": "sea", "weight": 1}]}})"),
         "items.json: items[0] \"tea\", grade 1, config, spawnPool[0]: no item with typeId \"sea\""},
        {OneGrade(R"({"emoji": "🍃", "config": {"type": "Spawner", "spawnPool": [{"typeId": "tea", "grade": 2, "weight": 1}]}})"),
         "spawnPool[0]: \"tea\" has no grade 2 (its grades are 1 to 1)"},
        {R"({"items": [], "pools": {"brew": [{"typeId": "ghost", "weight": 1}]}})",
         "items.json: pools.brew[0]: no item with typeId \"ghost\""},
    };
    for (const auto& c : cases) {
        MergeDatabase db;
        // A value that differs from the default of 20, so the check at the end notices both a
        // partly filled target and one that was reset. Some of the cases fail only when the pool
        // references are checked, after the rest of the file was read, and even then nothing may
        // be written to the target.
        db.rareSpawnChancePercent = 42;
        std::string error;
        EXPECT_FALSE(ParseMergeDatabase(c.text, "items.json", db, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error << "\nwanted: " << c.error;
        EXPECT_EQ(db.rareSpawnChancePercent, 42) << "a failed load leaves the target alone";
    }
}

TEST(MergeDatabaseLoaderTest, EveryBrokenReferenceIsReportedOnItsOwnLine) {
    // Both entries are wrong in a different way: one names an unknown item, the other a grade that
    // tea does not have. No grade uses the pool "a", which shows that a named pool is checked even
    // when nothing refers to it.
    const std::string text = R"({"items": [{"typeId": "tea", "itemType": "Item", "grades": [{"emoji": "🍃"}]}],
      "pools": {"a": [{"typeId": "ghost", "weight": 1}, {"typeId": "tea", "grade": 3, "weight": 1}]}})";
    MergeDatabase db;
    std::string error;
    ASSERT_FALSE(ParseMergeDatabase(text, "items.json", db, &error));
    // Compared as a whole, unlike in the table above: the lines follow the order of the entries,
    // are separated by a line break, and there is none after the last. Broken references are
    // collected, so one run shows them all.
    EXPECT_EQ(error,
              "items.json: pools.a[0]: no item with typeId \"ghost\"\n"
              "items.json: pools.a[1]: \"tea\" has no grade 3 (its grades are 1 to 1)");
}

TEST(MergeDatabaseLoaderTest, AMissingFileIsAnError) {
    MergeDatabase db;
    std::string error;
    EXPECT_FALSE(LoadMergeDatabase("/nonexistent/merge_database.json", db, &error));
    // The message starts with the path as it was passed in, so the reader sees which file was
    // looked for.
    EXPECT_EQ(error, "/nonexistent/merge_database.json: cannot read the file");
}

TEST(EmojiTest, OneGraphemeOnly) {
    // Many of these are several code points that are shown as one sign: a symbol with a variation
    // selector, people joined to an object or a hair colour by a zero-width joiner, a skin tone, a
    // flag made of two regional letters and a keycap. Counting code points or bytes would refuse
    // them.
    for (const char* good : {"🍃", "☕", "☘️", "🛠️", "👩‍🦰", "👨‍🍳", "🧑🏽‍🌾", "🇬🇧", "1️⃣", "🌫️"})
        EXPECT_TRUE(IsSingleEmoji(good)) << good;
    // Near misses: nothing at all, a letter, two signs, a sign followed by a space or a line
    // break, a heart that is plain text without its variation selector, half a flag, a joiner with
    // nothing after it, and the first three bytes of a four-byte UTF-8 sequence. The last one must
    // be refused without reading past its end.
    for (const char* bad : {"", "a", "🍃🍃", "☕ ", "♥", "🇬", "👩‍", "\xF0\x9F\x8D", "🍃\n"})
        EXPECT_FALSE(IsSingleEmoji(bad)) << bad;
    // A badge may also be a short text, unlike the emoji of a grade. Two characters pass and four
    // do not, and a control character such as a tab is refused even in a short one.
    EXPECT_TRUE(IsValidBadge("x2"));
    EXPECT_TRUE(IsValidBadge("⭐"));
    EXPECT_FALSE(IsValidBadge("long"));
    EXPECT_FALSE(IsValidBadge("a\tb"));
}

// The rows are written as the board is seen, so the first string is the top row, y = 1, and the
// second is the bottom row, y = 0. Words are separated by any number of spaces. "#" marks a locked
// cell, "~" a half-locked one, "." an empty one, and the number after ":" is the grade. Sprites
// come both as a bare emoji and as an object. cellColorB, magnetRadius and mergeThreshold are left
// out to show their defaults.
constexpr const char* kLevel = R"({
  "zones": ["tea_street", "harbour"],
  "halfLockedItemSprite": "🔒",
  "lockedItemSprite": {"emoji": "🌫️", "tint": [0.9, 0.9, 1]},
  "actionButtonIcons": {"Sell": "🪙", "Spawn": "⚡"},
  "cellColorA": "#F8EFDD",
  "magnetStrength": 0.5,
  "mergeLevelData": {
    "gridWidth": 3, "gridHeight": 2,
    "rows": [
      "#tea:3   #      ~sea:2",
      "tea      .      coins:10"
    ]
  }
})";

TEST(LevelDatabaseLoaderTest, RowsAreWrittenTopRowFirst) {
    LevelDatabase db;
    std::string error;
    ASSERT_TRUE(ParseLevelDatabase(kLevel, "level.json", db, &error)) << error;
    EXPECT_EQ(db.Zones(), (std::vector<std::string>{"tea_street", "harbour"}));
    EXPECT_EQ(db.HalfLockedItemSprite().emoji, "🔒");
    // The file gives three numbers for this tint, and the missing alpha becomes 1. The same goes
    // for a colour of six digits such as cellColorA.
    EXPECT_EQ(db.LockedItemSprite().tint, (engine::Color{0.9f, 0.9f, 1, 1}));
    EXPECT_EQ(db.GetActionButtonIcon(ActionButtonType::Spawn)->emoji, "⚡");
    // A button that the file does not list has no icon, so the look-up gives null and the caller
    // must check it.
    EXPECT_EQ(db.GetActionButtonIcon(ActionButtonType::Delete), nullptr);
    EXPECT_EQ(db.CellColorA(), engine::Color::FromRgb(0xF8EFDD));
    EXPECT_EQ(db.CellColorB(), (engine::Color{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(db.MagnetStrength(), 0.5f);
    EXPECT_EQ(db.MagnetRadius(), 160);
    EXPECT_EQ(db.MergeThreshold(), 50);

    const auto& layout = db.MergeLevelData();
    // The size is checked before the cells because GetCell turns a position off the board into an
    // empty cell, which would hide the real cause of a failure.
    ASSERT_EQ(layout.GridWidth(), 3);
    ASSERT_EQ(layout.GridHeight(), 2);
    // The first word of the second string, as y = 0 is the bottom row. It has no ":" and so gets
    // grade 1.
    EXPECT_EQ(layout.GetCell(0, 0), (CellConfig{"tea", 1, CellLockState::Unlocked}));
    EXPECT_TRUE(layout.GetCell(1, 0).IsEmpty());
    EXPECT_EQ(layout.GetCell(2, 0), (CellConfig{"coins", 10, CellLockState::Unlocked}));
    EXPECT_EQ(layout.GetCell(0, 1), (CellConfig{"tea", 3, CellLockState::Locked}));
    // "#" alone is fog with nothing under it. The typeId is empty and the grade is still 1, the
    // value that a cell without an item has.
    EXPECT_EQ(layout.GetCell(1, 1), (CellConfig{"", 1, CellLockState::Locked}));
    EXPECT_EQ(layout.GetCell(2, 1), (CellConfig{"sea", 2, CellLockState::HalfLocked}));
}

TEST(LevelDatabaseLoaderTest, CellWordsRoundTrip) {
    // These are the words in the form that CellWord writes, where the grade is always spelled out.
    // "tea" can be read as well, but it gives the same cell as "tea:1" and would come back as
    // that, so it is not in this list.
    for (const char* word : {".", "#", "tea:1", "~sea:2", "#fishing_rod:3"}) {
        CellConfig cell;
        std::string reason;
        ASSERT_TRUE(ParseCellWord(word, cell, &reason)) << word << ": " << reason;
        EXPECT_EQ(CellWord(cell), word);
    }
    // "#" may stand alone but "~" may not, as a half-locked cell needs an item to show. The others
    // break the form of a word: a missing, zero or non-numeric grade, no id before the ":", a dot
    // inside an id, two lock signs and two grades.
    for (const char* word : {"~", "tea:", "tea:0", "tea:x", ":2", "te.a", "##tea", "tea:2:3"}) {
        CellConfig cell;
        std::string reason;
        EXPECT_FALSE(ParseCellWord(word, cell, &reason)) << word;
        // The caller puts this reason into its own message behind the place of the cell, so a
        // refusal without one would leave the writer of the file with no hint.
        EXPECT_FALSE(reason.empty()) << word;
    }
}

// Adds the outer braces as plain text and does not check what it is given. The first case to use
// it closes the inner object early, and so adds "magnetRadus" beside mergeLevelData and not inside
// it.
std::string Layout(const std::string& layout) { return R"({"mergeLevelData": )" + layout + "}"; }

TEST(LevelDatabaseLoaderTest, MistakesNameTheFileThePlaceAndTheMember) {
    const struct {
        std::string text;
        // A message about a row gives both its index in the file and its height on the board,
        // where y = gridHeight - 1 - index. With two rows, rows[1] is y = 0 and rows[0] is y = 1.
        // The x counts from the left, starting at 0, so the second word of a row is x = 1.
        std::string error;
    } cases[] = {
        {"{", "level.json: parse error at line 1"},
        {"{}", "level.json: \"mergeLevelData\" is missing"},
        {Layout(R"({"gridWidth": 2, "gridHeight": 1, "rows": ["tea tea"]}, "magnetRadus": 3)"),
         "level.json: unknown member \"magnetRadus\""},
        {Layout(R"({"gridWidth": 0, "gridHeight": 1, "rows": [""]})"),
         "level.json: mergeLevelData: \"gridWidth\" must be at least 1, not 0"},
        {Layout(R"({"gridWidth": 2, "gridHeight": 2, "rows": ["tea tea"]})"),
         "level.json: mergeLevelData: \"rows\" has 1 rows but gridHeight is 2"},
        {Layout(R"({"gridWidth": 2, "gridHeight": 2, "rows": ["tea tea", "tea"]})"),
         "level.json: mergeLevelData.rows[1] (y = 0): has 1 cells but gridWidth is 2"},
        {Layout(R"({"gridWidth": 2, "gridHeight": 2, "rows": ["tea tea:0", ". ."]})"),
         "level.json: mergeLevelData.rows[0] (y = 1), x = 1: \"tea:0\": the grade after ':' must be"},
        {Layout(R"({"gridWidth": 1, "gridHeight": 1, "rows": [3]})"), "mergeLevelData.rows[0] (y = 0): a row must be text"},
        {Layout(R"({"gridWidth": 1, "gridHeight": 1, "cells": []})"), "mergeLevelData: unknown member \"cells\""},
        {R"({"actionButtonIcons": {"Buy": "🪙"}, "mergeLevelData": {"gridWidth": 1, "gridHeight": 1, "rows": ["."]}})",
         "level.json: actionButtonIcons.Buy: unknown action button type \"Buy\""},
        {R"({"lockedItemSprite": "fog", "mergeLevelData": {"gridWidth": 1, "gridHeight": 1, "rows": ["."]}})",
         "level.json: lockedItemSprite: \"fog\" is not a single emoji"},
        {R"({"cellColorB": "beige", "mergeLevelData": {"gridWidth": 1, "gridHeight": 1, "rows": ["."]}})",
         "level.json: \"cellColorB\": a colour must be"},
        {R"({"zones": ["tea_street", ""], "mergeLevelData": {"gridWidth": 1, "gridHeight": 1, "rows": ["."]}})",
         "level.json: zones[1]: a zone id must be non-empty text"},
        {R"({"magnetStrength": 2, "mergeLevelData": {"gridWidth": 1, "gridHeight": 1, "rows": ["."]}})",
         "level.json: \"magnetStrength\" must be from 0 to 1"},
    };
    for (const auto& c : cases) {
        LevelDatabase db;
        // Not the default of 160, so a target that was reset to its defaults would be noticed as
        // well as one that was partly filled.
        db.magnetRadius = 7;
        std::string error;
        EXPECT_FALSE(ParseLevelDatabase(c.text, "level.json", db, &error)) << c.text;
        // Searches for a part of the message, since some of the expected texts stop before the end
        // of a longer sentence, such as the one about how a colour must be written.
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error << "\nwanted: " << c.error;
        EXPECT_EQ(db.magnetRadius, 7) << "a failed load leaves the target alone";
    }
}

}  // namespace
