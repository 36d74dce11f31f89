/*
 * Turns the item catalogue's JSON text into a MergeDatabase. Named pools are read first, then
 * items with their grades and configs; pool entries are checked last against the finished item
 * list, because an entry may name an item further down. Errors take two ways: a malformed value
 * leaves at once by exception, while bad references gather in a list so that one run reports them
 * all. Both end in Finish, and the caller's database is replaced only when the list is empty.
 */
#include "game/merge/data/merge_database_loader.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/prefs.h"
#include "game/merge/data/content_reader.h"

namespace game {

using nlohmann::json;

namespace {

// The names a viewTemplate may have. The message in ReadItem spells them out again, so both must
// change together.
constexpr std::string_view kViewTemplates[] = {"MergeItem", "EnergyItem", "CurrencyItem",
                                               "SpawnerObject", "ChestObject", "LockedItem"};

// A pool entry whose reference can only be checked once every item has been read.
struct PendingReference {
    // Worded while reading, since the final check no longer knows the entry's position in the
    // file.
    std::string place;
    SpawnEntry entry;
};

// Meant for one document per object: namedPools_ and references_ build up during Read and are not
// cleared, so a second Read would check the first one's references again.
class MergeDatabaseReader {
public:
    explicit MergeDatabaseReader(std::string file) : r_(std::move(file)) {}

    MergeDatabase Read(const json& root, std::vector<std::string>& problems) {
        MergeDatabase db;
        r_.ExpectObject(root, "");
        r_.CheckMembers(root, {"rareSpawnChancePercent", "appearAudioClip", "collectAudioClip", "pools", "items"}, "");
        db.rareSpawnChancePercent = r_.Float(root, "rareSpawnChancePercent", "", db.rareSpawnChancePercent);
        if (db.rareSpawnChancePercent < 0 || db.rareSpawnChancePercent > 100)
            r_.Fail("", "\"rareSpawnChancePercent\" must be from 0 to 100");
        db.appearAudioClip = r_.String(root, "appearAudioClip", "");
        db.collectAudioClip = r_.String(root, "collectAudioClip", "");

        // Pools come before items because PoolMember looks names up in namedPools_ while an item
        // is being read.
        if (const json* pools = r_.Find(root, "pools")) {
            r_.ExpectObject(*pools, "\"pools\"");
            for (auto it = pools->begin(); it != pools->end(); ++it) {
                if (it.key().starts_with('_')) continue;
                const std::string place = "pools." + it.key();
                namedPools_[it.key()] = ReadPool(it.value(), place);
            }
        }

        const json& items = r_.Require(root, "items", "");
        if (!items.is_array()) r_.Fail("", "\"items\" must be a list of item definitions");
        for (size_t i = 0; i < items.size(); ++i) db.items.push_back(ReadItem(items[i], i));

        // References are checked last, against the definition that wins the look-up.
        std::unordered_map<std::string, const MergeItemData*> byId;
        // The pointers stay valid because db.items no longer grows. A later duplicate overwrites
        // an earlier one, as in MergeDatabase::Init: if "tea" is defined with 5 grades and then
        // with 3, an entry for "tea" grade 4 is reported.
        for (const auto& item : db.items)
            if (!item.typeId.empty()) byId[item.typeId] = &item;
        // A pool in "pools" is read once, so a bad entry in it is reported once however many items
        // share it, and also when none does.
        for (const auto& ref : references_) {
            auto it = byId.find(ref.entry.typeId);
            if (it == byId.end()) {
                problems.push_back(r_.Format(ref.place, "no item with typeId " + ContentReader::Quote(ref.entry.typeId)));
            } else if (ref.entry.grade > it->second->MaxGrade()) {
                problems.push_back(r_.Format(ref.place, ContentReader::Quote(ref.entry.typeId) + " has no grade " +
                                                            std::to_string(ref.entry.grade) + " (its grades are 1 to " +
                                                            std::to_string(it->second->MaxGrade()) + ")"));
            }
        }
        return db;
    }

private:
    WeightedList<SpawnEntry> ReadPool(const json& list, const std::string& place) {
        if (!list.is_array()) r_.Fail(place, "a spawn pool must be a list of {\"typeId\", \"grade\", \"weight\"}");
        WeightedList<SpawnEntry> pool;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string entryPlace = place + "[" + std::to_string(i) + "]";
            const json& e = list[i];
            r_.ExpectObject(e, entryPlace);
            r_.CheckMembers(e, {"typeId", "grade", "weight"}, entryPlace);
            SpawnEntry entry;
            entry.typeId = r_.RequiredString(e, "typeId", entryPlace);
            if (entry.typeId.empty()) r_.Fail(entryPlace, "\"typeId\" is empty");
            entry.grade = r_.Int(e, "grade", entryPlace, 1, 1);
            const float weight = r_.RequiredFloat(e, "weight", entryPlace);
            if (weight < 0) r_.Fail(entryPlace, "\"weight\" must not be negative");
            // The copy must be taken before the next line moves entry away; the other way round,
            // the final check would look for a moved-from typeId.
            references_.push_back({entryPlace, entry});
            pool.Add(weight, std::move(entry));
        }
        return pool;
    }

    // Accepts a pool name or a list written in place. A missing member gives an empty pool, not an
    // error, and a named pool is copied, so each config owns its own.
    WeightedList<SpawnEntry> PoolMember(const json& config, const std::string& place) {
        const json* pool = r_.Find(config, "spawnPool");
        if (!pool) return {};
        if (pool->is_string()) {
            auto it = namedPools_.find(pool->get<std::string>());
            if (it == namedPools_.end())
                r_.Fail(place, "\"spawnPool\" names " + ContentReader::Quote(pool->get<std::string>()) +
                                   ", which is not in \"pools\"");
            return it->second;
        }
        return ReadPool(*pool, place + ", spawnPool");
    }

    // The type word picks both the class to build and the members allowed beside it, so
    // "maxSpawns" does not belong on a Spawner. A new kind needs a branch here and its name in the
    // closing message. That last Fail must not return, as no value follows it.
    std::shared_ptr<const MergeGradeConfig> ReadConfig(const json& config, const std::string& place) {
        r_.ExpectObject(config, place);
        const std::string type = r_.RequiredString(config, "type", place);
        if (type == "Item") {
            r_.CheckMembers(config, {"type", "sellPrice"}, place);
            auto c = std::make_shared<ItemGradeConfig>();
            // Left out, the price is 0, which marks an item that can only be deleted; the amounts
            // of Currency and Energy are required.
            c->sellPrice = r_.Int(config, "sellPrice", place, 0);
            return c;
        }
        if (type == "Currency") {
            r_.CheckMembers(config, {"type", "currency", "amount"}, place);
            auto c = std::make_shared<CurrencyGradeConfig>();
            const std::string currency = r_.RequiredString(config, "currency", place);
            if (currency == "Coins") c->currencyAmount.currencyType = CurrencyType::Coins;
            else if (currency == "Gems") c->currencyAmount.currencyType = CurrencyType::Gems;
            else r_.Fail(place, "unknown currency " + ContentReader::Quote(currency) + " (expected \"Coins\" or \"Gems\")");
            c->currencyAmount.amount = r_.RequiredInt(config, "amount", place, 0);
            return c;
        }
        if (type == "Energy") {
            r_.CheckMembers(config, {"type", "amount"}, place);
            auto c = std::make_shared<EnergyGradeConfig>();
            c->amount = r_.RequiredInt(config, "amount", place, 0);
            return c;
        }
        if (type == "Spawner") {
            r_.CheckMembers(config, {"type", "spawnPool"}, place);
            auto c = std::make_shared<SpawnerGradeConfig>();
            c->spawnPool = PoolMember(config, place);
            return c;
        }
        if (type == "Chest") {
            r_.CheckMembers(config, {"type", "spawnPool", "maxSpawns"}, place);
            auto c = std::make_shared<ChestGradeConfig>();
            c->spawnPool = PoolMember(config, place);
            // The fallback is the value the new object already holds, so the default of 3 is kept
            // in ChestGradeConfig alone.
            c->maxSpawns = r_.Int(config, "maxSpawns", place, c->maxSpawns, 0);
            return c;
        }
        r_.Fail(place, "unknown config type " + ContentReader::Quote(type) +
                           " (expected \"Item\", \"Currency\", \"Energy\", \"Spawner\" or \"Chest\")");
    }

    // The picture's members sit directly in the grade, which is why emoji, tint and badge are
    // allowed here although InlineSprite reads them; customShadowSprite is a value of its own.
    MergeGradeData ReadGrade(const json& g, const std::string& place) {
        r_.ExpectObject(g, place);
        r_.CheckMembers(g, {"emoji", "tint", "badge", "displayName", "description", "config", "customShadow",
                            "customShadowSprite", "shadowPositionOffset", "customShadowScale"},
                        place);
        MergeGradeData grade;
        grade.sprite = r_.InlineSprite(g, place);
        grade.displayName = r_.String(g, "displayName", place);
        grade.description = r_.String(g, "description", place);
        // Without "config" the pointer stays null, and GetConfig then returns null for every kind.
        if (const json* config = r_.Find(g, "config")) grade.config = ReadConfig(*config, place + ", config");
        grade.customShadow = r_.Bool(g, "customShadow", place, false);
        if (const json* shadow = r_.Find(g, "customShadowSprite"))
            grade.customShadowSprite = r_.SpriteValue(*shadow, place + ", customShadowSprite");
        grade.shadowPositionOffset = r_.Vec3(g, "shadowPositionOffset", place, grade.shadowPositionOffset);
        grade.customShadowScale = r_.Vec3(g, "customShadowScale", place, grade.customShadowScale);
        return grade;
    }

    MergeItemData ReadItem(const json& j, size_t index) {
        std::string place = "items[" + std::to_string(index) + "]";
        r_.ExpectObject(j, place);
        MergeItemData item;
        item.typeId = r_.RequiredString(j, "typeId", place);
        // The id joins the place as soon as it is known, so later messages show both index and
        // name. The member check waits for this so that it can name the item too.
        place += " " + ContentReader::Quote(item.typeId);
        r_.CheckMembers(j, {"typeId", "itemType", "viewTemplate", "grades"}, place);

        const std::string typeName = r_.RequiredString(j, "itemType", place);
        auto type = ParseMergeItemType(typeName);
        if (!type)
            r_.Fail(place, "unknown itemType " + ContentReader::Quote(typeName) +
                               " (expected \"Item\", \"CurrencyItem\", \"EnergyItem\", \"Spawner\" or \"Chest\")");
        item.itemType = *type;

        // The default depends on the item type, so itemType is read first. It goes through the
        // same test as a written name, so what DefaultViewTemplate returns must be in
        // kViewTemplates.
        item.viewTemplate = r_.String(j, "viewTemplate", place, MergeItemData::DefaultViewTemplate(item.itemType));
        bool knownTemplate = false;
        for (auto name : kViewTemplates) knownTemplate = knownTemplate || name == item.viewTemplate;
        if (!knownTemplate)
            r_.Fail(place, "unknown viewTemplate " + ContentReader::Quote(item.viewTemplate) +
                               " (expected MergeItem, EnergyItem, CurrencyItem, SpawnerObject, ChestObject or LockedItem)");

        const json& grades = r_.Require(j, "grades", place);
        if (!grades.is_array()) r_.Fail(place, "\"grades\" must be a list, lowest grade first");
        for (size_t g = 0; g < grades.size(); ++g)
            item.grades.push_back(ReadGrade(grades[g], place + ", grade " + std::to_string(g + 1)));
        return item;
    }

    ContentReader r_;
    std::map<std::string, WeightedList<SpawnEntry>> namedPools_;
    std::vector<PendingReference> references_;
};

// Joins the problems with line breaks, none after the last. With no problems it returns true and
// leaves error alone.
bool Finish(const std::vector<std::string>& problems, std::string* error) {
    if (problems.empty()) return true;
    if (error) {
        error->clear();
        for (const auto& p : problems) *error += (error->empty() ? "" : "\n") + p;
    }
    return false;
}

}  // namespace

bool ParseMergeDatabase(std::string_view text, std::string_view fileName, MergeDatabase& out, std::string* error) {
    std::vector<std::string> problems;
    try {
        MergeDatabaseReader reader{std::string(fileName)};
        MergeDatabase db = reader.Read(ContentReader(std::string(fileName)).Parse(text), problems);
        // Bad references do not throw, so the list has to be tested before out is touched.
        if (!Finish(problems, error)) return false;
        // The look-up comes over unbuilt, so out finds no items until Init runs, even if it was in
        // use before.
        out = std::move(db);
        return true;
    } catch (const ContentReader::Error& e) {
        problems.push_back(e.what());
        // The list has just gained an entry, so Finish returns false here.
        return Finish(problems, error);
    } catch (const std::exception& e) {
        problems.push_back(std::string(fileName) + ": " + e.what());
        return Finish(problems, error);
    }
}

bool LoadMergeDatabase(const std::filesystem::path& path, MergeDatabase& out, std::string* error) {
    auto text = engine::ReadWholeFile(path);
    if (!text) {
        if (error) *error = path.string() + ": cannot read the file";
        return false;
    }
    return ParseMergeDatabase(*text, path.string(), out, error);
}

}  // namespace game
