/*
 * Turns the zone JSON text into a ZoneDatabase and looks zones up in the result. Control runs from
 * loading the file to parsing it, then into ZoneDatabaseReader, which walks the tree from order
 * templates to zones, buildings and progression steps. Each value goes through Reader, which knows
 * the file name and throws on the first thing it dislikes. ParseZoneDatabase turns that exception
 * back into a false result with a message. Templates have to be read before zones, because tasks
 * refer to them by name through a map kept in the reader.
 */
#include "game/town/data/zone_database.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/json_limits.h"
#include "engine/core/prefs.h"
#include "engine/render/text_runs.h"

namespace game {

using nlohmann::json;

namespace {

// Adds the quotes only; quotes inside the text are not escaped, as the result goes into messages
// and not into JSON.
std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The wording completes "must be ..., not ..." in the messages. All three number types read the
// same here, so Int adds its own text to tell a fraction from other wrong values.
const char* TypeName(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "true/false";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        case json::value_t::string: return "text";
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        default: return "something else";
    }
}

// Carries a finished message that already starts with the file name. Having its own type lets
// ParseZoneDatabase tell it from other exceptions, which still need that prefix.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Strict reading in the manner of the board's content files: every complaint is
// "<file>: <place>: <message>"; members starting with '_' are notes, any other unknown member is
// refused because it is almost always a misspelt one.
class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void Fail(std::string_view place, std::string_view message) const {
        std::string out = file_ + ": ";
        if (!place.empty()) out += std::string(place) + ": ";
        throw ReadError(out + std::string(message));
    }

    void Object(const json& v, std::string_view place) const {
        if (!v.is_object()) Fail(place, std::string("must be an object ({ ... }), not ") + TypeName(v));
    }
    // Hands the same value back so that a check can wrap the expression that fetches it; the
    // reference lives only as long as the JSON tree does.
    const json& List(const json& v, std::string_view place, std::string_view what) const {
        if (!v.is_array()) Fail(place, std::string("must be a list of ") + std::string(what) + ", not " + TypeName(v));
        return v;
    }

    // Works on any object already checked with Object. The list of known names is built only once
    // a stranger turns up, and the first stranger ends the read. Adding a member to the format
    // means adding it to the caller's list here as well as reading it.
    void Members(const json& o, std::initializer_list<std::string_view> known, std::string_view place) const {
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key().starts_with('_')) continue;
            bool found = false;
            for (auto k : known) found = found || k == it.key();
            if (found) continue;
            std::string list;
            for (auto k : known) list += (list.empty() ? "" : ", ") + Quote(k);
            Fail(place, "unknown member " + Quote(it.key()) + " (known: " + list + ")");
        }
    }

    // Null means the key is absent. A member written as null is still found, so it does not get
    // the fallback of the readers below but fails their type check.
    const json* Find(const json& o, std::string_view key) const {
        auto it = o.find(key);
        return it == o.end() ? nullptr : &*it;
    }
    const json& Require(const json& o, std::string_view key, std::string_view place) const {
        const json* v = Find(o, key);
        if (!v) Fail(place, Quote(key) + " is missing");
        return *v;
    }

    // The fallback covers only a missing member; an empty text that is written out comes back as
    // empty. Callers that must tell the two apart call Require first.
    std::string String(const json& o, std::string_view key, std::string_view place, std::string fallback = {}) const {
        const json* v = Find(o, key);
        if (!v) return fallback;
        if (!v->is_string()) Fail(place, Quote(key) + " must be text, not " + TypeName(*v));
        return v->get<std::string>();
    }
    // Require comes first because String would quietly turn a missing id into an empty one and the
    // message would then be misleading. The narrow alphabet matters since these ids become parts
    // of save keys: "farm_2" passes, "Farm 2" does not.
    std::string Id(const json& o, std::string_view key, std::string_view place) const {
        Require(o, key, place);
        std::string id = String(o, key, place);
        if (id.empty()) Fail(place, Quote(key) + " must not be empty");
        for (char c : id)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                Fail(place, Quote(key) + " " + Quote(id) + " may only hold lower-case letters, digits and '_'");
        return id;
    }
    // The fallback is returned as it is, without being held against min. With required set, it is
    // never used. A number written with a decimal point, such as 2.0, is refused as a fraction
    // even though its value is whole.
    int32_t Int(const json& o, std::string_view key, std::string_view place, int32_t fallback, int32_t min,
                bool required = false) const {
        const json* v = Find(o, key);
        if (!v) {
            if (required) Fail(place, Quote(key) + " is missing");
            return fallback;
        }
        if (!v->is_number_integer())
            Fail(place, Quote(key) + " must be a whole number, not " +
                            (v->is_number() ? "a fraction (" + v->dump() + ")" : std::string(TypeName(*v))));
        // Large unsigned values must be caught before the conversion to int64_t, which would wrap
        // them: 18446744073709551615 would become -1 and pass wherever min is negative.
        if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            Fail(place, Quote(key) + " is too large");
        const int64_t n = v->get<int64_t>();
        // Both tests are made on 64 bits, and min is itself an int32_t, so whatever gets past them
        // fits the cast below.
        if (n > std::numeric_limits<int32_t>::max()) Fail(place, Quote(key) + " is too large");
        if (n < min) Fail(place, Quote(key) + " must be at least " + std::to_string(min) + ", not " + std::to_string(n));
        return static_cast<int32_t>(n);
    }
    // Bounds are inclusive. Passing kMaxFloat as max means there is no upper bound worth
    // mentioning, which changes the wording of the message.
    float Float(const json& o, std::string_view key, std::string_view place, float fallback, float min, float max) const {
        const json* v = Find(o, key);
        if (!v) return fallback;
        if (!v->is_number()) Fail(place, Quote(key) + " must be a number, not " + TypeName(*v));
        const double d = v->get<double>();
        // The test runs on the double, before narrowing: 1e39 is finite as a double but beyond the
        // float range, so it has to be refused ahead of the cast.
        if (!std::isfinite(d) || d < min || d > max)
            Fail(place, Quote(key) + (max == std::numeric_limits<float>::max()
                                          ? " must be a number of at least " + Short(min)
                                          : " must be from " + Short(min) + " to " + Short(max)));
        return static_cast<float>(d);
    }
    bool Bool(const json& o, std::string_view key, std::string_view place, bool fallback) const {
        const json* v = Find(o, key);
        if (!v) return fallback;
        if (!v->is_boolean()) Fail(place, Quote(key) + " must be true or false, not " + TypeName(*v));
        return v->get<bool>();
    }
    // One emoji (the town draws every picture as an emoji).
    std::string Picture(const json& o, std::string_view key, std::string_view place, bool required) const {
        // An optional picture may be left out and gives an empty text. One that is present must
        // pass the emoji test, so writing "" is an error even where the picture is optional.
        if (required) Require(o, key, place);
        std::string s = String(o, key, place);
        if (Find(o, key) && !LooksLikeEmoji(s)) Fail(place, Quote(key) + " " + Quote(s) + " must be one emoji");
        return s;
    }
    // Matches the text against the names exactly, including case. A missing member gives the
    // fallback, so callers for which the choice is mandatory call Require beforehand.
    template <class E>
    E Choice(const json& o, std::string_view key, std::string_view place, E fallback,
             std::initializer_list<std::pair<std::string_view, E>> names) const {
        const json* v = Find(o, key);
        if (!v) return fallback;
        std::string list;
        // The list of names grows while the search runs, so if nothing matches it is already
        // complete for the message. A value that is not text matches no name and ends in the same
        // message.
        for (const auto& [name, value] : names) {
            if (v->is_string() && v->get<std::string>() == name) return value;
            list += (list.empty() ? "" : ", ") + Quote(name);
        }
        Fail(place, Quote(key) + " must be one of " + list + ", not " + v->dump());
    }

    // std::to_string writes six decimals, so the tail is trimmed: 0.5 goes from "0.500000" to
    // "0.5", and 1 goes from "1.000000" through "1." to "1". Trimming ends at the point, which
    // keeps the zeros of a whole number: 10 stays "10".
    static std::string Short(float f) {
        std::string s = std::to_string(f);
        while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
            const bool dot = s.back() == '.';
            s.pop_back();
            if (dot) break;
        }
        return s;
    }

private:
    // A short text that starts with a pictograph and holds no plain letters or spaces.
    static bool LooksLikeEmoji(std::string_view s) {
        // The limit counts UTF-8 bytes, not characters. It leaves room for emoji made of several
        // joined code points.
        if (s.empty() || s.size() > 40) return false;
        size_t pos = 0;
        const char32_t first = engine::render::DecodeUtf8(s, pos);
        size_t next = pos;
        // DecodeUtf8 moves the position past what it read, so next points at the second code
        // point; 0 stands for a text that ends after the first.
        const char32_t second = next < s.size() ? engine::render::DecodeUtf8(s, next) : 0;
        // U+FE0F asks for the emoji form of a character that is drawn as plain text by default.
        // U+2764, the heart, therefore passes when that selector follows it, even if it does not
        // count as an emoji alone.
        if (!engine::render::IsEmojiPresentation(first) && second != 0xFE0F) return false;
        // The cast matters where char is signed: bytes from 0x80 up would be negative there,
        // compare as below 0x80 and make every emoji fail.
        for (char c : s)
            if (static_cast<unsigned char>(c) < 0x80) return false;
        return true;
    }

    std::string file_;
};

// Passed to Float as "no upper bound"; Float compares against this exact value to choose its
// message.
constexpr float kMaxFloat = std::numeric_limits<float>::max();

// Builds one database from one JSON tree. The Read... methods take an element and its place, and
// add to the place as they go down, so that a message can point at the exact entry. Once an
// element's id is known it joins the place, as in zones[0] "farm".buildings[1].
class ZoneDatabaseReader {
public:
    explicit ZoneDatabaseReader(std::string file) : r_(std::move(file)) {}

    ZoneDatabase Read(const json& root) {
        ZoneDatabase db;
        r_.Object(root, "");
        r_.Members(root, {"orderTemplates", "zones"}, "");
        // This block has to stay ahead of the zones: ReadTask finds names in named_ only if they
        // were put there already. The order of the two members in the file does not matter, as
        // they are fetched by key.
        if (const json* templates = r_.Find(root, "orderTemplates")) {
            r_.List(*templates, "\"orderTemplates\"", "order templates");
            for (size_t i = 0; i < templates->size(); ++i) {
                const std::string place = "orderTemplates[" + std::to_string(i) + "]";
                const json& t = (*templates)[i];
                r_.Object(t, place);
                auto def = std::make_shared<ClientOrderTaskDefinition>(ReadTemplate(t, place, true));
                // A repeated name is the checker's to report; references go to the first.
                named_.emplace(def->id, def);
                // The map and the list share one definition. The move leaves def null, so the map
                // entry, which also needs def->id, has to be made first.
                db.orderTemplates.push_back(std::move(def));
            }
        }
        // The "zones" member is required, but its list may be empty. Zones keep the order of the
        // file.
        const json& zones = r_.List(r_.Require(root, "zones", ""), "\"zones\"", "zones");
        for (size_t i = 0; i < zones.size(); ++i) db.zones.push_back(ReadZone(zones[i], "zones[" + std::to_string(i) + "]"));
        return db;
    }

private:
    // Serves both the named templates at the top of the file and those written inside a task. Only
    // the named kind has an id: there it is required, while inside a task "id" is refused as an
    // unknown member and def.id keeps its default.
    ClientOrderTaskDefinition ReadTemplate(const json& t, const std::string& place, bool named) const {
        ClientOrderTaskDefinition def;
        if (named) {
            r_.Members(t, {"id", "character", "items", "coinsReward"}, place);
            def.id = r_.Id(t, "id", place);
        } else {
            r_.Members(t, {"character", "items", "coinsReward"}, place);
        }
        const std::string p = named ? place + " " + Quote(def.id) : place;
        def.character = r_.String(t, "character", p);
        // The reward must be written out, though 0 is accepted; the two zeros are the unused
        // fallback and the minimum.
        def.coinsReward = r_.Int(t, "coinsReward", p, 0, 0, true);
        const json& items = r_.List(r_.Require(t, "items", p), p + ".items", "requested items");
        if (items.empty()) r_.Fail(p, "\"items\" must ask for at least one item");
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string ip = p + ".items[" + std::to_string(i) + "]";
            r_.Object(items[i], ip);
            r_.Members(items[i], {"typeId", "grade"}, ip);
            OrderItem item;
            // Require runs first so that a missing type id and an empty one get different
            // messages. The id is not held to the alphabet of Id, nor looked up in any catalogue
            // here.
            r_.Require(items[i], "typeId", ip);
            item.typeId = r_.String(items[i], "typeId", ip);
            if (item.typeId.empty()) r_.Fail(ip, "\"typeId\" must not be empty");
            // A grade left out means 1, which is also the lowest one accepted.
            item.grade = r_.Int(items[i], "grade", ip, 1, 1);
            def.items.push_back(std::move(item));
        }
        return def;
    }

    // A task is the name of an order template or a template of its own.
    std::shared_ptr<const ClientOrderTaskDefinition> ReadTask(const json& entry, const std::string& place) const {
        // Tasks that name the same template share one definition object rather than getting
        // copies, which is why it is handed out as const. A template written in place gets an
        // object of its own and cannot be referred to from elsewhere.
        const json& task = r_.Require(entry, "task", place);
        if (task.is_string()) {
            auto it = named_.find(task.get<std::string>());
            if (it == named_.end()) r_.Fail(place, "no order template named " + Quote(task.get<std::string>()));
            return it->second;
        }
        if (!task.is_object()) r_.Fail(place, "\"task\" must name an order template or be a template ({ ... })");
        return std::make_shared<ClientOrderTaskDefinition>(ReadTemplate(task, place + ".task", false));
    }

    // The economy's written form of a bundle, {"rewards": [{"reward": {...}}, ...]}, so that the
    // same text reads as live rewards there; a slot that is null or holds no reward stays empty.
    RewardBundleData ReadReward(const json& bundleJson, const std::string& place) const {
        RewardBundleData bundle;
        r_.Object(bundleJson, place);
        r_.Members(bundleJson, {"rewards"}, place);
        // A bundle without "rewards" is accepted and comes back with no slots, so its IsEmpty is
        // true. A bundle of null slots has slots and is not empty in that sense.
        const json* slots = r_.Find(bundleJson, "rewards");
        if (!slots) return bundle;
        r_.List(*slots, place + ".rewards", "reward slots");
        for (size_t i = 0; i < slots->size(); ++i) {
            const std::string sp = place + ".rewards[" + std::to_string(i) + "]";
            const json& slot = (*slots)[i];
            // The slot is added before anything is known about its content, so the early exits
            // below leave an empty one and later rewards keep their positions: [null, {"reward":
            // {...}}] gives two slots with the second filled.
            bundle.rewards.emplace_back();
            if (slot.is_null()) continue;
            r_.Object(slot, sp);
            r_.Members(slot, {"reward"}, sp);
            const json* value = r_.Find(slot, "reward");
            if (!value || value->is_null()) continue;
            const std::string p = sp + ".reward";
            const json& j = *value;
            r_.Object(j, p);
            RewardData reward;
            // Without this check, a reward that lacks its type would take Choice's fallback and be
            // read as a currency reward.
            r_.Require(j, "type", p);
            reward.kind = r_.Choice(j, "type", p, RewardDataKind::Currency,
                                    {{"CurrencyReward", RewardDataKind::Currency},
                                     {"EnergyReward", RewardDataKind::Energy},
                                     {"SpawnerQueueReward", RewardDataKind::SpawnerQueue}});
            // The allowed members depend on the kind, so they are checked inside each case:
            // "amount" belongs to an EnergyReward and is refused directly inside a CurrencyReward.
            // A new kind needs its name in the list above and a case here.
            switch (reward.kind) {
                case RewardDataKind::Currency: {
                    r_.Members(j, {"type", "currencies", "analyticsSource"}, p);
                    reward.analyticsSource = r_.String(j, "analyticsSource", p);
                    const json& amounts = r_.List(r_.Require(j, "currencies", p), p + ".currencies", "currency amounts");
                    for (size_t a = 0; a < amounts.size(); ++a) {
                        const std::string ap = p + ".currencies[" + std::to_string(a) + "]";
                        r_.Object(amounts[a], ap);
                        r_.Members(amounts[a], {"currencyType", "amount"}, ap);
                        r_.Require(amounts[a], "currencyType", ap);
                        CurrencyAmount amount;
                        amount.currencyType = r_.Choice(amounts[a], "currencyType", ap, CurrencyType::Coins,
                                                        {{"Coins", CurrencyType::Coins}, {"Gems", CurrencyType::Gems}});
                        // INT32_MIN as the minimum lets zero and negative amounts through at this
                        // stage. Rejecting them is a content rule, listed for TownContentChecker,
                        // and not a matter of format.
                        amount.amount = r_.Int(amounts[a], "amount", ap, 0, INT32_MIN, true);
                        reward.currencies.push_back(amount);
                    }
                    break;
                }
                case RewardDataKind::Energy:
                    r_.Members(j, {"type", "amount"}, p);
                    reward.amount = r_.Int(j, "amount", p, 0, INT32_MIN, true);
                    break;
                case RewardDataKind::SpawnerQueue:
                    r_.Members(j, {"type", "spawnerTypeId", "spawnerGrade", "spawnFloatingImage"}, p);
                    r_.Require(j, "spawnerTypeId", p);
                    reward.spawnerTypeId = r_.String(j, "spawnerTypeId", p);
                    reward.spawnerGrade = r_.Int(j, "spawnerGrade", p, 0, 0);
                    reward.spawnFloatingImage = r_.Bool(j, "spawnFloatingImage", p, true);
                    break;
            }
            // Fills the slot added at the top of this round; an element that fails halfway throws
            // and the whole bundle is dropped.
            bundle.rewards.back() = std::move(reward);
        }
        return bundle;
    }

    // "tasks" is required but may be an empty list, while a missing "characters" simply leaves
    // that list empty.
    RandomProgressionTaskPool ReadPool(const json& j, const std::string& place) const {
        RandomProgressionTaskPool pool;
        r_.Object(j, place);
        r_.Members(j, {"tasks", "characters", "stopSpawnCoinMultiplier", "maxSimultaneousRandomTasks"}, place);
        const json& tasks = r_.List(r_.Require(j, "tasks", place), place + ".tasks", "weighted tasks");
        for (size_t i = 0; i < tasks.size(); ++i) {
            const std::string p = place + ".tasks[" + std::to_string(i) + "]";
            r_.Object(tasks[i], p);
            r_.Members(tasks[i], {"weight", "task"}, p);
            WeightedProgressionTaskEntry entry;
            // An entry without a weight counts as 1. Zero is allowed, negative weights are not.
            entry.weight = r_.Float(tasks[i], "weight", p, 1, 0, kMaxFloat);
            entry.task = ReadTask(tasks[i], p);
            pool.tasks.push_back(std::move(entry));
        }
        if (const json* characters = r_.Find(j, "characters")) {
            r_.List(*characters, place + ".characters", "character ids");
            for (size_t i = 0; i < characters->size(); ++i) {
                const json& c = (*characters)[i];
                if (!c.is_string() || c.get<std::string>().empty())
                    r_.Fail(place + ".characters[" + std::to_string(i) + "]", "a character id must be non-empty text");
                pool.characters.push_back(c.get<std::string>());
            }
        }
        pool.stopSpawnCoinMultiplier = r_.Float(j, "stopSpawnCoinMultiplier", place, 0, 0, kMaxFloat);
        // A pool that does not say gets 1. No lower limit is set on a written value, so code using
        // the pool can meet zero or a negative number.
        pool.maxSimultaneousRandomTasks = r_.Int(j, "maxSimultaneousRandomTasks", place, 1, INT32_MIN);
        return pool;
    }

    ZoneProgressionStep ReadStep(const json& j, const std::string& place) const {
        ZoneProgressionStep step;
        r_.Object(j, place);
        r_.Members(j, {"atUpgrade", "targetLevel", "dialog", "reward", "sequentialTasks", "randomTasks"}, place);
        // Read with the plain place, because its value becomes part of the place used from here
        // on: a later message says "progression[2] (atUpgrade 5)", which is easier to find in the
        // file than the index alone.
        step.atUpgrade = r_.Int(j, "atUpgrade", place, 0, 0, true);
        const std::string p = place + " (atUpgrade " + std::to_string(step.atUpgrade) + ")";
        if (const json* t = r_.Find(j, "targetLevel")) {
            const std::string tp = p + ".targetLevel";
            r_.Object(*t, tp);
            r_.Members(*t, {"level", "progress"}, tp);
            LevelProgress target;
            // The minimum of 1 means that HasTargetLevel is true for each step that has the
            // member. The progress is a fraction from 0 to 1 and starts at 0 if left out.
            target.level = r_.Int(*t, "level", tp, 0, 1, true);
            target.progress = r_.Float(*t, "progress", tp, 0, 0, 1);
            step.targetLevel = target;
        }
        step.dialog = r_.String(j, "dialog", p);
        if (const json* reward = r_.Find(j, "reward")) step.reward = ReadReward(*reward, p + ".reward");
        // A missing member leaves sequentialTasks unset, while an empty list sets it to an empty
        // vector; code that tests the optional sees the difference.
        if (const json* seq = r_.Find(j, "sequentialTasks")) {
            r_.List(*seq, p + ".sequentialTasks", "task entries");
            std::vector<ProgressionTaskEntry> entries;
            for (size_t i = 0; i < seq->size(); ++i) {
                const std::string ep = p + ".sequentialTasks[" + std::to_string(i) + "]";
                r_.Object((*seq)[i], ep);
                r_.Members((*seq)[i], {"addMode", "task"}, ep);
                ProgressionTaskEntry entry;
                entry.addMode = r_.Choice((*seq)[i], "addMode", ep, ProgressionTaskAddMode::Sequential,
                                          {{"Sequential", ProgressionTaskAddMode::Sequential},
                                           {"Parallel", ProgressionTaskAddMode::Parallel}});
                entry.task = ReadTask((*seq)[i], ep);
                entries.push_back(std::move(entry));
            }
            step.sequentialTasks = std::move(entries);
        }
        if (const json* pool = r_.Find(j, "randomTasks")) step.randomTasks = ReadPool(*pool, p + ".randomTasks");
        return step;
    }

    // The id is read before the other members so that their messages can name the building.
    // "upgrades" must be present but may be empty, which makes a building with zero upgrades.
    BuildingData ReadBuilding(const json& j, const std::string& place) const {
        BuildingData b;
        r_.Object(j, place);
        r_.Members(j, {"buildingId", "buildingName", "defaultSprite", "upgrades"}, place);
        b.buildingId = r_.Id(j, "buildingId", place);
        const std::string p = place + " " + Quote(b.buildingId);
        b.buildingName = r_.String(j, "buildingName", p);
        b.defaultSprite = r_.Picture(j, "defaultSprite", p, true);
        const json& upgrades = r_.List(r_.Require(j, "upgrades", p), p + ".upgrades", "upgrade steps");
        for (size_t i = 0; i < upgrades.size(); ++i) {
            const std::string up = p + ".upgrades[" + std::to_string(i) + "]";
            const json& u = upgrades[i];
            r_.Object(u, up);
            r_.Members(u, {"cost", "upgradedSprite", "completionThought"}, up);
            UpgradeStepData step;
            // The cost must be written out, but its sign is not checked here, as with the reward
            // amounts.
            step.cost = r_.Int(u, "cost", up, 0, INT32_MIN, true);
            step.upgradedSprite = r_.Picture(u, "upgradedSprite", up, true);
            if (const json* t = r_.Find(u, "completionThought")) {
                const std::string tp = up + ".completionThought";
                r_.Object(*t, tp);
                r_.Members(*t, {"character", "emotion", "text"}, tp);
                BuildingCompletionThought thought;
                thought.character = r_.String(*t, "character", tp);
                thought.text = r_.String(*t, "text", tp);
                // A missing emotion becomes the name "Default" and goes through the same lookup as
                // a written one.
                const std::string emotion = r_.String(*t, "emotion", tp, "Default");
                bool known = false;
                // Tries the name of each value from 0 up to Proud, so it relies on the enum
                // running without gaps and on Proud being the last one. An emotion numbered after
                // Proud would be refused until this bound is moved.
                for (int e = 0; e <= static_cast<int>(EmotionType::Proud) && !known; ++e) {
                    known = emotion == EmotionTypeName(static_cast<EmotionType>(e));
                    if (known) thought.emotion = static_cast<EmotionType>(e);
                }
                if (!known) r_.Fail(tp, "\"emotion\" " + Quote(emotion) + " is not an emotion (Default, Happy, Sad, ...)");
                step.completionThought = std::move(thought);
            }
            b.upgrades.push_back(std::move(step));
        }
        return b;
    }

    ZoneData ReadZone(const json& j, const std::string& place) const {
        ZoneData zone;
        r_.Object(j, place);
        r_.Members(j, {"zoneId", "zoneName", "minLevelToUnlock", "backgroundSprite", "zonePreview", "buildings",
                       "progression"},
                   place);
        zone.zoneId = r_.Id(j, "zoneId", place);
        const std::string p = place + " " + Quote(zone.zoneId);
        zone.zoneName = r_.String(j, "zoneName", p);
        zone.minLevelToUnlock = r_.Int(j, "minLevelToUnlock", p, 1, 1, true);
        zone.backgroundSprite = r_.Picture(j, "backgroundSprite", p, false);
        zone.zonePreview = r_.Picture(j, "zonePreview", p, false);
        // Without "buildings" the zone has no template at all; with an empty list it has a
        // template that holds none. TotalUpgrades gives 0 for both.
        if (const json* buildings = r_.Find(j, "buildings")) {
            r_.List(*buildings, p + ".buildings", "buildings");
            ZoneTemplate t;
            for (size_t i = 0; i < buildings->size(); ++i)
                t.buildings.push_back(ReadBuilding((*buildings)[i], p + ".buildings[" + std::to_string(i) + "]"));
            zone.zoneTemplate = std::move(t);
        }
        if (const json* steps = r_.Find(j, "progression")) {
            r_.List(*steps, p + ".progression", "progression steps");
            for (size_t i = 0; i < steps->size(); ++i)
                zone.progression.push_back(ReadStep((*steps)[i], p + ".progression[" + std::to_string(i) + "]"));
        }
        return zone;
    }

    Reader r_;
    // Filled by Read while it goes through the order templates and only searched afterwards. It
    // belongs to one reader, so names do not carry over from one file to the next.
    std::map<std::string, std::shared_ptr<const ClientOrderTaskDefinition>> named_;
};

}  // namespace

// Gives the first match in list order, or null. The pointer leads into the zones vector, so it
// must not be kept once that vector changes or the database is replaced.
const ZoneData* ZoneDatabase::GetZone(std::string_view zoneId) const {
    for (const auto& z : zones)
        if (z.zoneId == zoneId) return &z;
    return nullptr;
}

// The result follows the order of zoneIds, repeats included, and leaves out unknown ids, so its
// positions can differ from those of the input. Unknown ids are appended to missing, if given,
// without clearing it first. The pointers have the same lifetime as those from GetZone.
std::vector<const ZoneData*> ZoneDatabase::Resolve(const std::vector<std::string>& zoneIds,
                                                   std::vector<std::string>* missing) const {
    std::vector<const ZoneData*> out;
    for (const auto& id : zoneIds) {
        if (const ZoneData* z = GetZone(id)) out.push_back(z);
        else if (missing) missing->push_back(id);
    }
    return out;
}

// On failure out keeps its former content. The error text may be null, and is written only on
// failure, so the return value is what tells success.
bool ParseZoneDatabase(std::string_view text, std::string_view fileName, ZoneDatabase& out, std::string* error) {
    json root;
    std::string why;
    if (!engine::ParseJsonWithDepthLimit(text, root, why)) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." reads better
        // without its prefix.
        if (auto close = why.find("] "); why.starts_with("[json.exception") && close != std::string::npos)
            why = why.substr(close + 2);
        if (error) *error = std::string(fileName) + ": " + why;
        return false;
    }
    try {
        ZoneDatabaseReader reader{std::string(fileName)};
        // Read builds a separate database and the assignment happens only after it has returned,
        // so an exception partway cannot leave out half filled.
        out = reader.Read(root);
        return true;
    } catch (const ReadError& e) {
        if (error) *error = e.what();
        return false;
    } catch (const std::exception& e) {
        // ReadError derives from std::exception and has to be caught first, or its message would
        // get the file name twice. This branch takes what other code throws, whose messages lack
        // the name.
        if (error) *error = std::string(fileName) + ": " + e.what();
        return false;
    }
}

// The path as given serves as the file name in the messages, both for an unreadable file and for
// errors in its content.
bool LoadZoneDatabase(const std::filesystem::path& path, ZoneDatabase& out, std::string* error) {
    auto text = engine::ReadWholeFile(path);
    if (!text) {
        if (error) *error = path.string() + ": cannot read the file";
        return false;
    }
    return ParseZoneDatabase(*text, path.string(), out, error);
}

}  // namespace game
