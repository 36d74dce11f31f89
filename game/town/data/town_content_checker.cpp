/*
 * Checks a loaded zone database for content that reads well but cannot work in play, and returns
 * every problem found instead of stopping at the first. Check goes over the order templates, then
 * each zone with its buildings and progression steps, and then follows the zones in play order to
 * see whether their levels and ordered items can be reached. The small lambdas share one problem
 * list and the set of templates already checked. Reference lists the caller leaves out switch off
 * the checks that need them, so an empty result only speaks for the references given.
 */
#include "game/town/data/town_content_checker.h"

#include <algorithm>

namespace game {

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string TownContentProblem::ToString() const {
    std::string out = file + ": ";
    if (!place.empty()) out += place + ": ";
    return out + message;
}

std::vector<TownContentProblem> TownContentChecker::Check(const ZoneDatabase& db,
                                                          const TownContentReferences& refs) const {
    std::vector<TownContentProblem> problems;
    // Files the problem under the zones file. A fault in the level list itself is pushed directly
    // further down, because it has to carry that other file's name.
    const auto problem = [&](std::string place, std::string message) {
        problems.push_back({zonesFile, std::move(place), std::move(message)});
    };

    const auto checkCharacter = [&](const std::string& place, const std::string& id) {
        // An empty id means no character and passes. Without a character list nothing can be said
        // about an id, so it passes too.
        if (!id.empty() && refs.characters && !refs.characters->contains(id))
            problem(place, "no character with id " + Quote(id));
    };

    // The same template may be reached from several places; check it once, where it is named.
    std::set<const ClientOrderTaskDefinition*> checkedTemplates;
    const auto checkTemplate = [&](const std::string& place, const ClientOrderTaskDefinition& def) {
        // Templates are told apart by address, not by id, so two that share an id are both
        // checked. The named templates go through first, which means a fault in one is told under
        // orderTemplates and not again under a step that points to the same object.
        if (!checkedTemplates.insert(&def).second) return;
        checkCharacter(place, def.character);
        if (def.coinsReward <= 0) problem(place, "\"coinsReward\" must be above 0");
        for (size_t i = 0; i < def.items.size(); ++i) {
            const auto& item = def.items[i];
            const std::string ip = place + ".items[" + std::to_string(i) + "]";
            if (!refs.items) continue;
            // The tests form one chain, so an item gets at most one problem: unknown type, then
            // grade, then whether it can be ordered. The type must come first because the grade
            // limit is read from its entry. With 5 grades, 1 to 5 pass while 0 and 6 are reported.
            auto it = refs.items->find(item.typeId);
            if (it == refs.items->end()) {
                problem(ip, "no item with typeId " + Quote(item.typeId));
            } else if (item.grade < 1 || item.grade > it->second.grades) {
                problem(ip, Quote(item.typeId) + " has no grade " + std::to_string(item.grade) + " (its grades are 1 to " +
                                std::to_string(it->second.grades) + ")");
            } else if (!it->second.orderable) {
                problem(ip, Quote(item.typeId) + " is not an item a character can ask for");
            }
        }
    };

    std::map<std::string, size_t> templateIds;
    for (size_t i = 0; i < db.orderTemplates.size(); ++i) {
        const auto& def = *db.orderTemplates[i];
        const std::string place = "orderTemplates[" + std::to_string(i) + "] " + Quote(def.id);
        // A failed emplace leaves the stored index alone, so a third use of an id still names the
        // first template that had it.
        if (auto [it, fresh] = templateIds.emplace(def.id, i); !fresh)
            problem(place, "the id is used again (first by orderTemplates[" + std::to_string(it->second) + "])");
        checkTemplate(place, def);
    }

    std::map<std::string, size_t> zoneIds;
    std::map<std::string, std::string> buildingKeys;  // key -> where it was first made
    for (size_t z = 0; z < db.zones.size(); ++z) {
        const auto& zone = db.zones[z];
        const std::string zp = "zones[" + std::to_string(z) + "] " + Quote(zone.zoneId);
        if (auto [it, fresh] = zoneIds.emplace(zone.zoneId, z); !fresh)
            problem(zp, "the zoneId is used again (first by zones[" + std::to_string(it->second) + "]); save keys carry it");

        if (zone.zoneTemplate) {
            // Starts empty for each zone: two zones may use the same building id, as the zone id
            // is part of the key. `buildingKeys` lives outside the loop because clashes between
            // keys can cross zones.
            std::set<std::string> inZone;
            for (size_t b = 0; b < zone.zoneTemplate->buildings.size(); ++b) {
                const auto& building = zone.zoneTemplate->buildings[b];
                const std::string bp = zp + ".buildings[" + std::to_string(b) + "] " + Quote(building.buildingId);
                // A repeated id would also repeat its twin's key, so only an id new to the zone
                // goes on to the key check. That way one mistake is not told twice.
                if (!inZone.insert(building.buildingId).second) {
                    problem(bp, "the buildingId is used again in this zone");
                } else {
                    // Zone "tea" with building "street_shop" and zone "tea_street" with "shop"
                    // would share one saved upgrade count.
                    const std::string key = BuildingKey(zone.zoneId, building.buildingId);
                    if (auto [it, fresh] = buildingKeys.emplace(key, bp); !fresh)
                        problem(bp, "its building key " + Quote(key) + " is also the key of " + it->second);
                }
                if (building.upgrades.empty()) problem(bp, "has no upgrade steps");
                for (size_t u = 0; u < building.upgrades.size(); ++u) {
                    const auto& step = building.upgrades[u];
                    const std::string up = bp + ".upgrades[" + std::to_string(u) + "]";
                    if (step.cost <= 0) problem(up, "\"cost\" must be above 0, not " + std::to_string(step.cost));
                    if (step.completionThought) checkCharacter(up + ".completionThought", step.completionThought->character);
                }
            }
        }

        // The highest count the zone can reach. With two buildings of 3 and 4 upgrades it is 7, so
        // a progression step at 7 can still fire and one at 8 is reported.
        const int32_t total = zone.TotalUpgrades();
        std::map<int32_t, size_t> firstAt;
        for (size_t s = 0; s < zone.progression.size(); ++s) {
            const auto& step = zone.progression[s];
            const std::string sp = zp + ".progression[" + std::to_string(s) + "] (atUpgrade " +
                                   std::to_string(step.atUpgrade) + ")";
            if (step.atUpgrade > total)
                problem(sp, "never fires: the zone's buildings have " + std::to_string(total) + " upgrade steps in all");
            // Shadowed steps are reported only if a level, dialog or reward would be lost. One
            // that carries nothing but order tasks is let through, and so is one whose reward is
            // empty.
            const bool givesSomething = step.HasTargetLevel() || step.HasDialog() || (step.reward && !step.reward->IsEmpty());
            // A late entry step is handled here and never gets into `firstAt`. Other steps claim
            // their count on first sight: for counts 0, 3, 3 the last one finds 3 taken by
            // progression[1] and is reported if it gives something.
            if (step.atUpgrade == 0 && s != 0) {
                if (givesSomething)
                    problem(sp, "an entry step (atUpgrade 0) fires only as the first step of the zone, so this "
                                "step's level, dialog and reward are never given");
            } else if (auto [it, fresh] = firstAt.emplace(step.atUpgrade, s); !fresh && givesSomething)
                problem(sp, "only progression[" + std::to_string(it->second) +
                                "] fires at this count, so this step's level, dialog and reward are never given");
            if (step.HasDialog() && refs.dialogs && !refs.dialogs->contains(step.dialog))
                problem(sp, "no dialog with id " + Quote(step.dialog));
            if (step.reward) {
                for (size_t r = 0; r < step.reward->rewards.size(); ++r) {
                    // An empty reward slot is allowed content and has nothing to check; the index
                    // still counts it, so places match the file.
                    if (!step.reward->rewards[r]) continue;
                    const auto& reward = *step.reward->rewards[r];
                    const std::string rp = sp + ".reward.rewards[" + std::to_string(r) + "].reward";
                    switch (reward.kind) {
                        case RewardDataKind::Currency:
                            if (reward.currencies.empty()) problem(rp, "a currency reward without any amount");
                            for (const auto& a : reward.currencies)
                                if (a.amount <= 0) problem(rp, "every currency amount must be above 0");
                            break;
                        case RewardDataKind::Energy:
                            if (reward.amount <= 0) problem(rp, "an energy reward must give above 0");
                            break;
                        case RewardDataKind::SpawnerQueue: {
                            // This leaves only the switch, so the loop goes on to the step's next
                            // reward. Without the item list neither the spawner nor its grade can
                            // be looked up.
                            if (!refs.items) break;
                            auto it = refs.items->find(reward.spawnerTypeId);
                            if (it == refs.items->end() || !it->second.spawner)
                                problem(rp, "no spawner with typeId " + Quote(reward.spawnerTypeId));
                            else if (reward.spawnerGrade > it->second.grades)
                                problem(rp, Quote(reward.spawnerTypeId) + " has no grade " + std::to_string(reward.spawnerGrade));
                            break;
                        }
                    }
                }
            }
            // A template met here for the first time is reported under this step's place; one
            // already seen is skipped by checkTemplate.
            if (step.sequentialTasks)
                for (size_t t = 0; t < step.sequentialTasks->size(); ++t)
                    checkTemplate(sp + ".sequentialTasks[" + std::to_string(t) + "]", *(*step.sequentialTasks)[t].task);
            if (step.randomTasks) {
                const auto& pool = *step.randomTasks;
                const std::string pp = sp + ".randomTasks";
                float weight = 0;
                for (size_t t = 0; t < pool.tasks.size(); ++t) {
                    weight += pool.tasks[t].weight;
                    checkTemplate(pp + ".tasks[" + std::to_string(t) + "]", *pool.tasks[t].task);
                }
                // An empty pool also has a weight sum of 0, so it is tested first to give the more
                // exact message.
                if (pool.tasks.empty()) problem(pp, "has no tasks");
                else if (!(weight > 0)) problem(pp, "every weight is 0");
                for (size_t c = 0; c < pool.characters.size(); ++c)
                    checkCharacter(pp + ".characters[" + std::to_string(c) + "]", pool.characters[c]);
            }
        }
    }

    // Zones in the order the game shows them: the level database's list when known.
    std::vector<const ZoneData*> ordered;
    // The order matters to both passes below, since each carries forward what earlier zones gave.
    // Listed ids without a zone are reported and left out, so `ordered` never holds null; without
    // a list the database's own order stands in.
    if (refs.levelZones) {
        for (size_t i = 0; i < refs.levelZones->size(); ++i) {
            const auto& id = (*refs.levelZones)[i];
            if (const ZoneData* zone = db.GetZone(id)) ordered.push_back(zone);
            else
                problems.push_back({refs.levelZonesFile, "zones[" + std::to_string(i) + "]",
                                    "no zone " + Quote(id) + " in " + zonesFile});
        }
        // The reverse direction: the loop above finds listed ids that have no zone, this one finds
        // zones that no list entry names. Such a zone is also absent from `ordered`, so its levels
        // and orders are not followed below.
        for (size_t z = 0; z < db.zones.size(); ++z)
            if (std::find(refs.levelZones->begin(), refs.levelZones->end(), db.zones[z].zoneId) == refs.levelZones->end())
                problem("zones[" + std::to_string(z) + "] " + Quote(db.zones[z].zoneId),
                        "is not in the zone list of " + refs.levelZonesFile + ", so the game never shows it");
    } else {
        for (const auto& zone : db.zones) ordered.push_back(&zone);
    }

    // Levels come only from progression steps, so a zone opens only if the zones before it
    // grant its level (the steps of a zone fire once it is entered, which needs its own level).
    int32_t reachable = refs.startLevel;
    for (const ZoneData* zone : ordered) {
        // Start level 1, a first zone that opens at 1 and grants level 3, then a second that opens
        // at 4: `reachable` is 3 when the second comes up, so it is reported. The test comes
        // before the zone's own steps are added, because a zone cannot open itself.
        if (zone->minLevelToUnlock > reachable) {
            // Gives the index in the database rather than in play order, so the place matches the
            // zones file. The subtraction is valid only while `ordered` points at elements of
            // `db.zones`.
            const size_t index = static_cast<size_t>(zone - db.zones.data());
            problem("zones[" + std::to_string(index) + "] " + Quote(zone->zoneId),
                    "\"minLevelToUnlock\" " + std::to_string(zone->minLevelToUnlock) +
                        " is never reached: the zones before it grant at most level " + std::to_string(reachable));
        }
        // Runs for a zone just reported as well, so one gap does not make each later zone fail in
        // turn. Steps above the zone's upgrade total never fire and so grant no level; taking the
        // maximum keeps a lower target from pulling the level down.
        for (const auto& step : zone->progression)
            if (step.HasTargetLevel() && step.atUpgrade <= zone->TotalUpgrades())
                reachable = std::max(reachable, step.targetLevel->level);
    }

    // Orders ask only for what the player can make in that zone: a spawner from the start or
    // won in this zone or an earlier one makes the item's type at its grade or below (two of a
    // grade merge into the next). A zone's steps are taken together: the checker does not
    // follow the order in which its rewards come.
    if (refs.spawnerProducts && refs.items) {
        // A copy that grows from zone to zone and is never reset, so a spawner won in the first
        // zone still counts in the last.
        std::set<std::string> spawners = refs.startingSpawners;
        for (const ZoneData* zone : ordered) {
            for (const auto& step : zone->progression)
                if (step.reward)
                    for (const auto& slot : step.reward->rewards)
                        if (slot && slot->kind == RewardDataKind::SpawnerQueue) spawners.insert(slot->spawnerTypeId);
            // Built anew for each zone, after its rewards have joined the set. It holds the lowest
            // grade of each type that can be made: from spawners giving a type at grades 3 and 1
            // it keeps 1, and merging covers the grades above.
            std::map<std::string, int32_t> lowest;
            for (const auto& spawner : spawners) {
                auto products = refs.spawnerProducts->find(spawner);
                if (products == refs.spawnerProducts->end()) continue;
                for (const auto& [type, grade] : products->second) {
                    auto [it, fresh] = lowest.emplace(type, grade);
                    if (!fresh) it->second = std::min(it->second, grade);
                }
            }
            const size_t index = static_cast<size_t>(zone - db.zones.data());
            const std::string zp = "zones[" + std::to_string(index) + "] " + Quote(zone->zoneId);
            // Keyed by template and item index, so a template used by several steps of this zone
            // is told once. Being local to the zone, it lets a later zone report the same template
            // again, where the spawners may differ.
            std::set<std::pair<const ClientOrderTaskDefinition*, size_t>> told;
            const auto checkObtainable = [&](const std::string& place, const ClientOrderTaskDefinition& def) {
                for (size_t i = 0; i < def.items.size(); ++i) {
                    const auto& item = def.items[i];
                    // An unknown type was already reported by checkTemplate and would only be told
                    // again as impossible to make. The order of the two tests matters little, but
                    // the insert must happen before any problem is filed.
                    if (!refs.items->contains(item.typeId) || !told.insert({&def, i}).second) continue;
                    auto it = lowest.find(item.typeId);
                    if (it == lowest.end())
                        problem(place + ".items[" + std::to_string(i) + "]",
                                "no spawner the player can have here makes " + Quote(item.typeId));
                    else if (it->second > item.grade)
                        problem(place + ".items[" + std::to_string(i) + "]",
                                "the spawners here make " + Quote(item.typeId) + " from grade " +
                                    std::to_string(it->second) + " only, above the grade " +
                                    std::to_string(item.grade) + " asked for");
                }
            };
            for (size_t s = 0; s < zone->progression.size(); ++s) {
                const auto& step = zone->progression[s];
                const std::string sp = zp + ".progression[" + std::to_string(s) + "]";
                if (step.sequentialTasks)
                    for (size_t t = 0; t < step.sequentialTasks->size(); ++t)
                        if ((*step.sequentialTasks)[t].task)
                            checkObtainable(sp + ".sequentialTasks[" + std::to_string(t) + "]",
                                            *(*step.sequentialTasks)[t].task);
                if (step.randomTasks)
                    for (size_t t = 0; t < step.randomTasks->tasks.size(); ++t)
                        if (step.randomTasks->tasks[t].task)
                            checkObtainable(sp + ".randomTasks.tasks[" + std::to_string(t) + "]",
                                            *step.randomTasks->tasks[t].task);
            }
        }
    }
    return problems;
}

}  // namespace game
