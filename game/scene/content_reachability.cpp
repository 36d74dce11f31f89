/*
 * Works out from the data files alone whether a player can reach the content in them, and returns
 * one line of text per problem. Model turns the item catalogue and the board into numbered grades
 * and cells, and answers two opposite questions: the most a player could have (Optimistic) and the
 * least they can count on (Renewable). Prover walks the zones in order on top of that, asking for
 * the sure set at each upgrade count. The walk must come first, because its record of opened zones
 * and paid upgrades decides the rewards that the later checks start from.
 */
#include "game/scene/content_reachability.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>

#include "game/economy/currency_reward.h"
#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database_loader.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/tasks/spawner_queue_reward.h"

namespace game {

namespace {

// "As many as the player likes": what a spawner makes, and anything that grows without end.
constexpr int64_t kMany = int64_t{1} << 50;

// Both operands stay within kMany, so the sum is at most 2^51 and cannot overflow before it is cut
// back to 2^50.
int64_t Plus(int64_t a, int64_t b) { return std::min(kMany, a + b); }
// The division tests the size first, so the product is formed only when it cannot overflow. With b
// = 4, an a of 2^48 or more gives kMany at once. Operands must not be negative, which holds for
// copy counts and for charges floored at 0 in Build.
int64_t Times(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a >= kMany / b ? kMany : std::min(kMany, a * b);
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

struct GradeInfo {
    // An item listed twice in a pool appears twice here, which only makes a chest's share larger
    // and so keeps the count an upper bound.
    std::vector<int> products;  // keys a pick can give (entries of weight 0 are never picked)
    bool pool = false;
    int32_t charges = 0;  // a chest's
    // When a grade has both configs, the Coins amount replaces the sell price, because Build reads
    // it second.
    int32_t coins = 0;    // a coin item's amount, or a plain item's sell price
};

// One item type with its grades stored as consecutive keys, so first + grade - 1 is the key of a
// grade and key + 1 is the next grade up. Grades count from 1 while the vector counts from 0.
struct Chain {
    std::string typeId;
    size_t index = 0;  // in the items file
    MergeItemType type = MergeItemType::Item;
    // False stops all merging in the chain: nothing carries up to a higher grade, and no cell
    // showing such an item can host a merge.
    bool draggable = true;
    int first = 0;  // key of grade 1
    std::vector<GradeInfo> grades;
    int32_t Top() const { return static_cast<int32_t>(grades.size()); }
};

// An opened fog cell keeps the kind Fog; whether it is open is held apart, in Reach::open or in
// CheckFog's own flags.
enum class CellKind { Empty, Item, Gray, Fog };

struct Cell {
    CellKind kind = CellKind::Empty;
    int key = -1;  // the item, or what the fog hides; -1: none (or an id the catalogue lacks)
};

// A spawner or chest put on the board by a reward, as a key and how many.
using Grants = std::vector<std::pair<int, int64_t>>;

// What the player may have with a given set of rewards paid: an upper bound of the copies of
// every grade, the fog cells some merge sequence opens, and the cells that can hold a merge.
struct Reach {
    // Free copies only. A gray item is not counted at its own grade; it shows up as a copy of the
    // next grade once a twin can reach it.
    std::vector<int64_t> have;
    std::vector<char> open;
    std::vector<char> site;
};

// Build must run once, before any other method, since it lays out the keys and cells they work on.
// After that the model does not change, and the results of Optimistic and Renewable depend only on
// what is passed in.
class Model {
public:
    std::vector<Chain> chains;
    std::vector<std::pair<int, int32_t>> keyOf;  // key -> (chain, grade)
    std::map<std::string, int> chainById;
    int width = 0, height = 0;
    std::vector<Cell> cells;

    int Key(int chain, int32_t grade) const { return chains[static_cast<size_t>(chain)].first + grade - 1; }
    // Gives -1 for an unknown id or a grade outside 1 to Top(), so callers test the sign before
    // indexing. With first = 10 and three grades, grade 3 gives 12 and grade 4 gives -1.
    int KeyOf(const std::string& typeId, int32_t grade) const {
        auto it = chainById.find(typeId);
        if (it == chainById.end()) return -1;
        const Chain& c = chains[static_cast<size_t>(it->second)];
        return grade >= 1 && grade <= c.Top() ? c.first + grade - 1 : -1;
    }
    const Chain& ChainOf(int key) const { return chains[static_cast<size_t>(keyOf[static_cast<size_t>(key)].first)]; }
    int32_t GradeOf(int key) const { return keyOf[static_cast<size_t>(key)].second; }
    const GradeInfo& InfoOf(int key) const { return ChainOf(key).grades[static_cast<size_t>(GradeOf(key) - 1)]; }
    // Something can be merged into an item of this key: a twin can be dragged onto it.
    bool Mergeable(int key) const { return ChainOf(key).draggable && GradeOf(key) < ChainOf(key).Top(); }

    // The x tests keep a row's ends from running into the next row: on a board 7 wide, cell 7 has
    // x = 0 and so does not count cell 6 as its left neighbour.
    std::vector<int> Neighbours(int cell) const {
        std::vector<int> out;
        const int x = cell % width, y = cell / width;
        if (x > 0) out.push_back(cell - 1);
        if (x + 1 < width) out.push_back(cell + 1);
        if (y > 0) out.push_back(cell - width);
        if (y + 1 < height) out.push_back(cell + width);
        return out;
    }

    // Works in passes because a pool may name an item defined further down: first the chains, then
    // the key numbers, then the pools, whose KeyOf lookups need each chain's first key. The board
    // comes last for the same reason.
    void Build(const MergeDatabase& items, const LevelDatabase& level) {
        for (size_t i = 0; i < items.items.size(); ++i) {
            const auto& item = items.items[i];
            // Skipping entries without an id or grades gives every chain at least one grade. It
            // also means that an empty later definition leaves an earlier one in place.
            if (item.typeId.empty() || item.grades.empty()) continue;
            // A later definition of an id replaces the earlier one, as in the game.
            int at = static_cast<int>(chains.size());
            if (auto it = chainById.find(item.typeId); it != chainById.end())
                at = it->second;
            else
                chains.emplace_back();
            chainById[item.typeId] = at;
            Chain& c = chains[static_cast<size_t>(at)];
            c.typeId = item.typeId;
            // For a replaced id this moves to the later entry, so the pools, the prices and the
            // places named in messages come from the definition in force.
            c.index = i;
            c.type = item.itemType;
            c.draggable = item.viewTemplate != "LockedItem";
            c.grades.assign(item.grades.size(), {});
        }
        // Two chains of 3 and 2 grades get first = 0 and first = 3, so key 4 is grade 2 of the
        // second chain.
        int next = 0;
        for (size_t c = 0; c < chains.size(); ++c) {
            chains[c].first = next;
            for (int32_t g = 1; g <= chains[c].Top(); ++g) keyOf.emplace_back(static_cast<int>(c), g);
            next += chains[c].Top();
        }
        for (auto& c : chains) {
            const auto& item = items.items[c.index];
            for (size_t g = 0; g < item.grades.size(); ++g) {
                GradeInfo& info = c.grades[g];
                const auto& grade = item.grades[g];
                if (auto* price = grade.GetConfig<ItemGradeConfig>()) info.coins = std::max(0, price->sellPrice);
                if (auto* money = grade.GetConfig<CurrencyGradeConfig>();
                    money && money->currencyAmount.currencyType == CurrencyType::Coins)
                    info.coins = std::max(0, money->currencyAmount.amount);
                if (auto* chest = grade.GetConfig<ChestGradeConfig>()) info.charges = std::max(0, chest->maxSpawns);
                const auto* pool = grade.GetConfig<SpawnPoolGradeConfig>();
                if (!pool || pool->spawnPool.Empty()) continue;
                info.pool = true;
                const bool allZero = pool->spawnPool.TotalWeight() <= 0;
                for (const auto& e : pool->spawnPool.entries) {
                    // With every weight 0 the first entry is what a pick gives.
                    if (allZero ? &e != &pool->spawnPool.entries.front() : e.weight <= 0) continue;
                    if (int k = KeyOf(e.item.typeId, e.item.grade); k >= 0) info.products.push_back(k);
                }
            }
        }
        const auto& layout = level.mergeLevelData;
        width = std::max(0, layout.gridWidth);
        height = std::max(0, layout.gridHeight);
        cells.assign(static_cast<size_t>(width * height), {});
        // A layout with fewer cells than the grid leaves the rest Empty with key -1, and cells
        // beyond the grid are ignored.
        for (int i = 0; i < width * height && static_cast<size_t>(i) < layout.cells.size(); ++i) {
            const CellConfig& config = layout.cells[static_cast<size_t>(i)];
            Cell& cell = cells[static_cast<size_t>(i)];
            // A locked cell stays Fog even when its key is -1; once open, it counts as an empty
            // cell.
            cell.key = config.typeId.empty() ? -1 : KeyOf(config.typeId, config.grade);
            if (config.IsLocked())
                cell.kind = CellKind::Fog;
            else if (cell.key < 0)
                cell.kind = CellKind::Empty;  // the game shows nothing there
            else
                cell.kind = config.IsHalfLocked() ? CellKind::Gray : CellKind::Item;
        }
    }

    // The least fixed point of what can be had: nothing counts until something already counted
    // gives it, so a gray item is freed only by a twin had while it is still gray, and a fog cell
    // opens only next to a cell that can hold a merge with what can be had without it.
    Reach Optimistic(const Grants& grants) const {
        const size_t keys = keyOf.size(), n = cells.size();
        Reach r{std::vector<int64_t>(keys, 0), std::vector<char>(n, 0), std::vector<char>(n, 0)};
        // Each round builds its counts anew from the last round's have and open, so what a source
        // gives is not added again every time. The loop ends when a round changes nothing. A count
        // that feeds itself, as with a chest whose pool holds that chest, stops at kMany or at the
        // 400th round.
        for (int round = 0; round < 400; ++round) {
            std::vector<int64_t> direct(keys, 0), gray(keys, 0);
            for (size_t c = 0; c < n; ++c) {
                const Cell& cell = cells[c];
                if (cell.key < 0) continue;
                const auto k = static_cast<size_t>(cell.key);
                // Gray items and those under opened fog get a tally of their own, because they are
                // of no use until a free twin meets them.
                if (cell.kind == CellKind::Item)
                    direct[k] = Plus(direct[k], 1);
                else if (cell.kind == CellKind::Gray || (cell.kind == CellKind::Fog && r.open[c]))
                    gray[k] = Plus(gray[k], 1);
            }
            for (const auto& [k, count] : grants)
                direct[static_cast<size_t>(k)] = Plus(direct[static_cast<size_t>(k)], count);
            for (size_t k = 0; k < keys; ++k) {
                // A source without copies gives nothing, so two chests that come only from each
                // other both stay at 0.
                if (r.have[k] == 0) continue;
                const Chain& chain = ChainOf(static_cast<int>(k));
                const GradeInfo& info = InfoOf(static_cast<int>(k));
                for (int p : info.products) {
                    auto& to = direct[static_cast<size_t>(p)];
                    // One spawner is enough for an endless supply, while a chest is worth its
                    // charges: 3 chests of 5 charges add 15 copies of each product, as if every
                    // pick gave that one. Other types add nothing, even with a pool.
                    if (chain.type == MergeItemType::Spawner)
                        to = kMany;
                    else if (chain.type == MergeItemType::Chest)
                        to = Plus(to, Times(r.have[k], info.charges));
                }
            }
            std::vector<int64_t> have(keys, 0);
            for (const Chain& chain : chains) {
                // Grades are taken upwards, so one pass brings a count all the way up the chain.
                int64_t carry = 0;
                for (int32_t g = 1; g <= chain.Top(); ++g) {
                    const auto k = static_cast<size_t>(chain.first + g - 1);
                    const int64_t u = Plus(direct[k], carry);
                    have[k] = u;
                    // A twin dragged onto a gray item frees it as the next grade; two free ones
                    // make the next grade too.
                    const int64_t withGray = std::min(u, gray[k]);
                    // With u = 5 and 2 gray items, two twins free the gray ones and the other
                    // three make one pair, so 2 + 1 = 3 copies go up. At kMany the supply is not
                    // halved; otherwise an endless one would shrink with each grade.
                    carry = g < chain.Top() && chain.draggable ? Plus(withGray, u >= kMany ? kMany : (u - withGray) / 2)
                                                               : 0;
                }
            }
            bool anyPair = false;
            for (size_t k = 0; k < keys && !anyPair; ++k) anyPair = have[k] >= 2 && Mergeable(static_cast<int>(k));
            // The sites use the open flags of the round before, so fog opens one ring per round.
            // Take an empty cell followed by two fog cells that hide nothing, and a pair to merge:
            // the first round opens the nearer fog, the second makes it a site and opens the
            // farther one.
            std::vector<char> site(n, 0), open = r.open;
            // A gray item needs only one free twin, since it is itself the other half of the pair.
            // Key -1 is opened fog with nothing under it, which works like an empty cell.
            const auto holdsMerge = [&](int key) {
                return key < 0 || (have[static_cast<size_t>(key)] >= 1 && Mergeable(key));
            };
            for (size_t c = 0; c < n; ++c) {
                const Cell& cell = cells[c];
                switch (cell.kind) {
                    case CellKind::Empty: site[c] = 1; break;
                    // An item that can be dragged can leave its cell, which makes room for a merge
                    // there.
                    case CellKind::Item: site[c] = ChainOf(cell.key).draggable; break;
                    case CellKind::Gray: site[c] = holdsMerge(cell.key); break;
                    case CellKind::Fog: site[c] = r.open[c] && holdsMerge(cell.key); break;
                }
            }
            for (size_t c = 0; c < n && anyPair; ++c)
                if (cells[c].kind == CellKind::Fog && !open[c])
                    for (int nb : Neighbours(static_cast<int>(c)))
                        if (site[static_cast<size_t>(nb)]) open[c] = 1;
            const bool changed = have != r.have || open != r.open || site != r.site;
            r.have = std::move(have);
            r.open = std::move(open);
            r.site = std::move(site);
            if (!changed) break;
        }
        return r;
    }

    // What the player is sure to be able to make for ever, whatever they do with what they hold:
    // the products of a spawner that cannot be taken off the board (one on the open board or
    // given by a reward), over every grade it may be merged up to, and the grades above them.
    std::vector<char> Renewable(const Grants& grants, const Reach& reach) const {
        // Starts from spawners in plain Item cells and from the grants; gray and fogged ones are
        // left out, because they still have to be freed. A product that is itself a spawner joins
        // the work list, and the spawner flags keep a key from being queued twice, so spawners
        // that make each other do not loop for ever.
        std::vector<char> sure(keyOf.size(), 0), spawner(keyOf.size(), 0);
        std::vector<int> todo;
        const auto addSpawner = [&](int k) {
            if (k < 0 || ChainOf(k).type != MergeItemType::Spawner || spawner[static_cast<size_t>(k)]) return;
            spawner[static_cast<size_t>(k)] = 1;
            todo.push_back(k);
        };
        for (const Cell& cell : cells)
            if (cell.kind == CellKind::Item) addSpawner(cell.key);
        for (const auto& [k, count] : grants)
            if (count > 0) addSpawner(k);
        while (!todo.empty()) {
            const int k = todo.back();
            todo.pop_back();
            const Chain& chain = ChainOf(k);
            // What all grades within reach have in common, since the player may merge the spawner
            // up and lose the lower grade's products. If grade 1 makes A and B and grade 2 makes B
            // and C, only B is sure. The starting grade is never skipped, so this is set before it
            // is read below.
            std::optional<std::set<int>> common;
            for (int32_t g = GradeOf(k); g <= chain.Top(); ++g) {
                const int at = Key(static_cast<int>(&chain - chains.data()), g);
                // A higher grade without a copy in the optimistic bound cannot be merged up to, so
                // its pool must not narrow the set.
                if (g != GradeOf(k) && reach.have[static_cast<size_t>(at)] == 0) continue;
                const auto& products = InfoOf(at).products;
                std::set<int> here(products.begin(), products.end());
                if (!common)
                    common = std::move(here);
                else
                    for (auto it = common->begin(); it != common->end();)
                        it = here.contains(*it) ? std::next(it) : common->erase(it);
            }
            for (int p : *common) {
                sure[static_cast<size_t>(p)] = 1;
                addSpawner(p);
            }
        }
        // Going upwards lets one pass carry a sure grade through the chain: grade 1 marks grade 2,
        // which then marks grade 3.
        for (const Chain& chain : chains)
            for (int32_t g = 1; g < chain.Top(); ++g)
                if (chain.draggable && sure[static_cast<size_t>(chain.first + g - 1)])
                    sure[static_cast<size_t>(chain.first + g)] = 1;
        return sure;
    }
};

struct StepRef {
    size_t zone = 0;   // in the game's order
    size_t index = 0;  // in the zone's progression
    int32_t atUpgrade = 0;
    bool fires = false;  // only the entry step and the first step at each count pay and raise the level
};

// Keeps references to the zone and experience databases and to the file names, so these must
// outlive it. The zone walk judges by the rewards a player must have been paid by then, while the
// final checks use all that can ever be paid.
class Prover {
public:
    Prover(const MergeDatabase& items, const LevelDatabase& level, const ZoneDatabase& zones,
           const ExperienceDatabase& experience, const ReachabilityFiles& files)
        : zoneDb_(zones), experience_(experience), files_(files) {
        model_.Build(items, level);
        for (const auto& id : level.zones)
            if (const ZoneData* zone = zones.GetZone(id)) zones_.push_back(zone);
        for (size_t z = 0; z < zones_.size(); ++z) {
            std::set<int32_t> seen;
            for (size_t s = 0; s < zones_[z]->progression.size(); ++s) {
                const int32_t at = zones_[z]->progression[s].atUpgrade;
                // With atUpgrade values 0, 0, 3, 3 the steps fire as yes, no, yes, no. A step at 0
                // fires only as the first of the list, so one placed later never does.
                const bool fires = at == 0 ? s == 0 : seen.insert(at).second;
                steps_.push_back({z, s, at, fires});
            }
        }
    }

    // The order of the calls matters: FinalStage reads what WalkZones recorded, and the reach
    // behind the other checks is built from its result. The list is moved out at the end, so a
    // Prover serves one run.
    std::vector<std::string> Run() {
        WalkZones();
        const auto final = FinalStage();
        const Grants grants = GrantsOf(final);
        const Reach reach = model_.Optimistic(grants);
        const auto sure = model_.Renewable(grants, reach);
        CheckGrades(reach);
        CheckGrayItems(reach);
        CheckFog(reach, sure);
        CheckRewardsReached(final);
        return std::move(problems_);
    }

private:
    using Stage = std::vector<char>;  // one flag per entry of steps_: fired

    // A line already in the list is dropped, so a problem met more than once is told once.
    void Problem(const std::string& file, const std::string& place, const std::string& what) {
        std::string line = file + ": " + (place.empty() ? "" : place + ": ") + what;
        if (std::find(problems_.begin(), problems_.end(), line) == problems_.end())
            problems_.push_back(std::move(line));
    }

    // The index shown is the zone's place in the zone file, not in zones_. It comes from a pointer
    // distance, so the pointers in zones_ have to point into zoneDb_.zones.
    std::string ZonePlace(size_t z) const {
        return "zones[" + std::to_string(zones_[z] - zoneDb_.zones.data()) + "] " + Quote(zones_[z]->zoneId);
    }
    std::string StepPlace(const StepRef& s) const {
        return ZonePlace(s.zone) + ".progression[" + std::to_string(s.index) + "] (atUpgrade " +
               std::to_string(s.atUpgrade) + ")";
    }
    // Rows are listed from the top while y grows upwards. On a board 7 wide and 5 high, cell 30 is
    // x = 2, y = 4, which is rows[0].
    std::string CellPlace(int cell) const {
        const int x = cell % model_.width, y = cell / model_.width;
        return "mergeLevelData.rows[" + std::to_string(model_.height - 1 - y) + "] (y = " + std::to_string(y) +
               "), x = " + std::to_string(x);
    }
    std::string KeyName(int key) const {
        return Quote(model_.ChainOf(key).typeId) + " grade " + std::to_string(model_.GradeOf(key));
    }
    const ZoneProgressionStep& StepData(const StepRef& s) const { return zones_[s.zone]->progression[s.index]; }

    // Target levels are absolute, so the highest one counts and a later step with a lower target
    // takes nothing away. A stage without any gives 1, the level a player starts at.
    int32_t LevelOf(const Stage& stage) const {
        int32_t level = 1;
        for (size_t i = 0; i < steps_.size(); ++i)
            if (stage[i] && StepData(steps_[i]).HasTargetLevel())
                level = std::max(level, StepData(steps_[i]).targetLevel->level);
        return level;
    }

    // The spawners the paid steps and the levels they raise the player to put on the board.
    Grants GrantsOf(const Stage& stage) const {
        Grants grants;
        const auto add = [&](const std::string& typeId, int32_t grade) {
            auto it = model_.chainById.find(typeId);
            if (it == model_.chainById.end()) return;
            const Chain& chain = model_.chains[static_cast<size_t>(it->second)];
            // The grade is brought into the chain's range, so grade 9 in a chain of 5 becomes 5.
            // std::clamp needs a top of at least 1, which holds because Build skips items without
            // grades.
            grants.emplace_back(model_.Key(it->second, std::clamp(grade, 1, chain.Top())), 1);
        };
        for (size_t i = 0; i < steps_.size(); ++i) {
            const auto& step = StepData(steps_[i]);
            if (!stage[i] || !step.reward) continue;
            for (const auto& slot : step.reward->rewards)
                if (slot && slot->kind == RewardDataKind::SpawnerQueue) add(slot->spawnerTypeId, slot->spawnerGrade);
        }
        // Level 1 is where a player begins, so the first level reward that can be paid is that of
        // level 2.
        for (int32_t level = 2; level <= LevelOf(stage); ++level)
            if (const RewardBundle* bundle = experience_.GetLevelReward(level))
                for (const auto& reward : bundle->GetRewards())
                    if (const auto* spawner = dynamic_cast<const SpawnerQueueReward*>(reward.get()))
                        add(spawner->spawnerTypeId, spawner->spawnerGrade);
        return grants;
    }

    // The level in from is left out and the one in to is included: from 3 to 5 adds the coins of
    // levels 4 and 5. Negative amounts count as 0.
    int64_t LevelCoins(int32_t from, int32_t to) const {
        int64_t coins = 0;
        for (int32_t level = from + 1; level <= to; ++level)
            if (const RewardBundle* bundle = experience_.GetLevelReward(level))
                for (const auto& reward : bundle->GetRewards())
                    if (const auto* money = dynamic_cast<const CurrencyReward*>(reward.get()))
                        coins += std::max(0, money->GetAmount(CurrencyType::Coins));
        return coins;
    }

    // The renewable set of a stage, worked out once per set of paid steps.
    const std::vector<char>& SureAt(const Stage& stage) {
        auto it = sureCache_.find(stage);
        if (it != sureCache_.end()) return it->second;
        const Grants grants = GrantsOf(stage);
        return sureCache_.emplace(stage, model_.Renewable(grants, model_.Optimistic(grants))).first->second;
    }

    // The steps paid when zone z has had `count` upgrades: those it needed to open, and its own.
    Stage StageAt(size_t z, int32_t count) const {
        // Paid steps of other zones that were not needed to open z are left out, as a player may
        // not have them yet. prerequisites_[z] must be filled in before this is called for z.
        Stage stage = prerequisites_[z];
        for (size_t i = 0; i < steps_.size(); ++i)
            if (steps_[i].zone == z && steps_[i].fires && steps_[i].atUpgrade <= count) stage[i] = 1;
        return stage;
    }

    // An item the catalogue lacks does not hold the order back, and an order without items counts
    // as fillable.
    bool Fillable(const ClientOrderTaskDefinition& order, const std::vector<char>& sure) const {
        for (const auto& item : order.items) {
            const int k = model_.KeyOf(item.typeId, item.grade);
            if (k >= 0 && !sure[static_cast<size_t>(k)]) return false;
        }
        return true;
    }

    // The fewest coins any n upgrades of the zone cost, each building's steps bought in order.
    static std::vector<int64_t> CheapestUpgrades(const ZoneData& zone) {
        // best[n] is the least cost of n upgrades over the buildings seen so far. With one
        // building costing 10 then 50 and another costing 20, it goes from {0} to {0, 10, 60} to
        // {0, 10, 30, 80}: two upgrades cost 10 + 20, not 10 + 50.
        std::vector<int64_t> best{0};
        if (!zone.zoneTemplate) return best;
        for (const auto& building : zone.zoneTemplate->buildings) {
            // A separate array keeps a building from being bought twice, since best still covers
            // only the buildings before it.
            std::vector<int64_t> next(best.size() + building.upgrades.size(), kMany);
            for (size_t have = 0; have < best.size(); ++have) {
                int64_t cost = best[have];
                next[have] = std::min(next[have], cost);
                for (size_t u = 0; u < building.upgrades.size(); ++u) {
                    cost = Plus(cost, std::max(0, building.upgrades[u].cost));
                    next[have + u + 1] = std::min(next[have + u + 1], cost);
                }
            }
            best = std::move(next);
        }
        return best;
    }

    // Zone by zone in the game's order: whether its level is reached, and how many of its
    // upgrades can be paid, which decides the steps that are ever paid.
    void WalkZones() {
        prerequisites_.assign(zones_.size(), Stage(steps_.size(), 0));
        reachedZone_.assign(zones_.size(), false);
        // -1 stands for a zone that never opens. It is below even the entry step's 0, so none of
        // the zone's steps counts as paid.
        paidUpgrades_.assign(zones_.size(), -1);
        // Gray and fogged items are added too, not only the free ones. Only the first zone is
        // given this sum, so the same coins are not counted for two zones.
        int64_t boardCoins = 0;
        for (const Cell& cell : model_.cells)
            if (cell.key >= 0) boardCoins += model_.InfoOf(cell.key).coins;
        for (size_t z = 0; z < zones_.size(); ++z) {
            const ZoneData& zone = *zones_[z];
            if (zone.minLevelToUnlock > 1) {
                // The level comes with the first paid step that grants it, in the zones before.
                const StepRef* opener = nullptr;
                int32_t best = 1;
                for (const StepRef& s : steps_) {
                    // A zone that never opened, or a step past its zone's last paid upgrade,
                    // cannot help to open this one. For the first zone no step gets through, so a
                    // minimum above 1 there is always reported.
                    if (s.zone >= z || !reachedZone_[s.zone] || !s.fires || s.atUpgrade > paidUpgrades_[s.zone])
                        continue;
                    if (!StepData(s).HasTargetLevel()) continue;
                    best = std::max(best, StepData(s).targetLevel->level);
                    if (!opener && StepData(s).targetLevel->level >= zone.minLevelToUnlock) opener = &s;
                }
                if (!opener) {
                    Problem(
                        files_.zones, ZonePlace(z),
                        "\"minLevelToUnlock\" " + std::to_string(zone.minLevelToUnlock) +
                            " is never reached: the steps a player can pay in the zones before it raise the level to " +
                            std::to_string(best) + " at most, so the zone never opens");
                    continue;
                }
                // Taking the opener's whole stage brings its own prerequisites along, so the chain
                // of zones that had to open first is carried forward. A zone with a minimum of 1
                // or less keeps an empty set.
                prerequisites_[z] = StageAt(opener->zone, opener->atUpgrade);
            }
            reachedZone_[z] = true;
            // CheckOrders reads the paid count that WalkUpgrades leaves behind, so the two cannot
            // be swapped.
            WalkUpgrades(z, z == 0 ? boardCoins : 0);
            CheckOrders(z);
        }
    }

    // Compares running totals, not single prices: all that is earned in the zone by n upgrades
    // against the least that n + 1 of them cost together. With cheapest {0, 10, 30}, 25 coins at
    // each count and no endless orders, the first upgrade passes and the second stops the walk,
    // leaving 1 paid.
    void WalkUpgrades(size_t z, int64_t startingCoins) {
        const ZoneData& zone = *zones_[z];
        const auto cheapest = CheapestUpgrades(zone);
        const int32_t total = zone.TotalUpgrades();
        const int32_t entryLevel = LevelOf(prerequisites_[z]);
        // Takes every upgrade as payable until the loop finds one that is not, which lowers this
        // and ends the walk.
        paidUpgrades_[z] = total;
        for (int32_t n = 0; n < total; ++n) {
            const Stage stage = StageAt(z, n);
            const auto& sure = SureAt(stage);
            // The zone's orders at this count: the scripted ones in turn, then the latest pool.
            int64_t coins = startingCoins + LevelCoins(entryLevel, LevelOf(stage));
            bool scriptedDone = true;
            const RandomProgressionTaskPool* pool = nullptr;
            int32_t poolAt = INT_MIN;
            for (const auto& step : zone.progression) {
                if (step.atUpgrade > n) continue;
                if (step.sequentialTasks)
                    for (const auto& entry : *step.sequentialTasks)
                        if (entry.task && scriptedDone) {
                            if (Fillable(*entry.task, sure))
                                coins += std::max(0, entry.task->coinsReward);
                            else
                                scriptedDone = false;  // it waits for ever, and every order after it
                        }
                // The test is strict, so of two pools at the same count the first one stays.
                // Orders are read from every step up to n, whether or not it fires; only the
                // rewards below depend on that.
                if (step.randomTasks && step.randomTasks->HasTasks() && step.atUpgrade > poolAt) {
                    pool = &*step.randomTasks;
                    poolAt = step.atUpgrade;
                }
            }
            // The stage also holds steps of earlier zones. They are skipped, so their coins do not
            // count again here.
            for (size_t i = 0; i < steps_.size(); ++i) {
                if (steps_[i].zone != z || !stage[i]) continue;
                const auto& step = StepData(steps_[i]);
                if (step.reward)
                    for (const auto& slot : step.reward->rewards)
                        if (slot && slot->kind == RewardDataKind::Currency)
                            for (const auto& a : slot->currencies)
                                if (a.currencyType == CurrencyType::Coins) coins += std::max(0, a.amount);
            }
            bool endless = false;
            // The pool matters only when no scripted order is stuck before it. One fillable entry
            // with a weight above 0 is enough, because random orders repeat.
            if (scriptedDone && pool)
                for (const auto& entry : pool->tasks)
                    endless = endless || (entry.task && entry.weight > 0 && Fillable(*entry.task, sure));
            // cheapest has one entry more than the upgrades in the zone's template, so n + 1 stays
            // inside it as long as TotalUpgrades counts the same ones.
            const int64_t needed = cheapest[static_cast<size_t>(n + 1)];
            if (endless || coins >= needed) continue;
            Problem(files_.zones, ZonePlace(z),
                    "upgrade " + std::to_string(n + 1) + " of " + std::to_string(total) +
                        " can never be paid: no order that can be made for sure repeats yet, and the orders, rewards "
                        "and sales before it give " +
                        std::to_string(coins) + " coins while the cheapest " + std::to_string(n + 1) +
                        " upgrades cost " + std::to_string(needed));
            paidUpgrades_[z] = n;
            return;
        }
    }

    // Tests each order at its step's own count, the earliest it can come, since a spawner won
    // later is no help at that point.
    void CheckOrders(size_t z) {
        const ZoneData& zone = *zones_[z];
        for (size_t s = 0; s < zone.progression.size(); ++s) {
            const auto& step = zone.progression[s];
            if (step.atUpgrade > paidUpgrades_[z]) continue;  // never reached: the upgrade walk said why
            const auto& sure = SureAt(StageAt(z, step.atUpgrade));
            // StepPlace does not read the last field, so the false here has no meaning.
            const std::string sp = StepPlace({z, s, step.atUpgrade, false});
            const auto check = [&](const std::string& place, const ClientOrderTaskDefinition& order) {
                for (size_t i = 0; i < order.items.size(); ++i) {
                    const int k = model_.KeyOf(order.items[i].typeId, order.items[i].grade);
                    if (k < 0 || sure[static_cast<size_t>(k)]) continue;
                    Problem(files_.zones, place + " " + Quote(order.id) + ".items[" + std::to_string(i) + "]",
                            KeyName(k) +
                                " cannot be made for sure when this order comes: no spawner the player is "
                                "sure to hold by then makes it (or a grade below it to merge up) at every "
                                "grade the spawner can reach");
                }
            };
            if (step.sequentialTasks)
                for (size_t t = 0; t < step.sequentialTasks->size(); ++t)
                    if (const auto& task = (*step.sequentialTasks)[t].task)
                        check(sp + ".sequentialTasks[" + std::to_string(t) + "]", *task);
            if (step.randomTasks)
                for (size_t t = 0; t < step.randomTasks->tasks.size(); ++t)
                    if (const auto& task = step.randomTasks->tasks[t].task)
                        check(sp + ".randomTasks.tasks[" + std::to_string(t) + "]", *task);
        }
    }

    // Unlike StageAt, this takes in every zone that opens and all the steps it can pay for, not
    // just those one zone depends on.
    Stage FinalStage() const {
        Stage stage(steps_.size(), 0);
        for (size_t i = 0; i < steps_.size(); ++i)
            stage[i] =
                steps_[i].fires && reachedZone_[steps_[i].zone] && steps_[i].atUpgrade <= paidUpgrades_[steps_[i].zone];
        return stage;
    }

    // Because have leaves gray copies out, a grade that is present only as a gray item is reported
    // as well.
    void CheckGrades(const Reach& reach) {
        for (const Chain& chain : model_.chains)
            for (int32_t g = 1; g <= chain.Top(); ++g) {
                const int k = chain.first + g - 1;
                if (reach.have[static_cast<size_t>(k)] > 0) continue;
                std::string why =
                    "can never be had: nothing the player can reach (board, spawners, chests, rewards) gives it";
                // Key k - 1 is the grade below only when g is above 1; for grade 1 it would belong
                // to another chain or be -1.
                if (g > 1 && reach.have[static_cast<size_t>(k - 1)] > 0)
                    why += ", and at most " + std::to_string(reach.have[static_cast<size_t>(k - 1)]) + " of grade " +
                           std::to_string(g - 1) + " can be had, too few to merge into it";
                Problem(files_.items,
                        "items[" + std::to_string(chain.index) + "] " + Quote(chain.typeId) + ", grade " +
                            std::to_string(g),
                        why);
            }
    }

    void CheckGrayItems(const Reach& reach) {
        for (size_t c = 0; c < model_.cells.size(); ++c) {
            const Cell& cell = model_.cells[c];
            const bool gray = cell.kind == CellKind::Gray;
            // An item under opened fog gets the same test as a gray one. Fog that stays closed is
            // left to CheckFog.
            if (cell.key < 0 || (!gray && !(cell.kind == CellKind::Fog && reach.open[c]))) continue;
            const std::string what =
                gray ? "the gray " + KeyName(cell.key) + " can never be freed"
                     : "the fog here hides " + KeyName(cell.key) + ", which comes out gray and can never be freed";
            // This comes before the site test, because site is 0 for such items too and the
            // message would then blame a lack of twins.
            if (!model_.Mergeable(cell.key))
                Problem(files_.level, CellPlace(static_cast<int>(c)),
                        what + ": nothing can be merged into it (a top grade, or an item that never moves)");
            else if (!reach.site[c])
                Problem(files_.level, CellPlace(static_cast<int>(c)),
                        what + ": no twin of it can be had while it is gray");
        }
    }

    // A fog cell opens when a merge happens next to it. It is safe for good only if one of its
    // neighbours will always be able to hold a merge: open from the start, or opened that way
    // itself and showing nothing, or a gray item the player can always make a twin for. A gray
    // item whose twins are finite can be walled in: the player may use those twins up first.
    void CheckFog(const Reach& reach, const std::vector<char>& sure) {
        const size_t n = model_.cells.size();
        bool anyPair = false;
        // Without a renewable grade that can be merged there is no lasting source of merges. The
        // loop below then does not run, and every fog cell ends up reported.
        for (size_t k = 0; k < sure.size() && !anyPair; ++k) anyPair = sure[k] && model_.Mergeable(static_cast<int>(k));
        // The same test as in Optimistic, but it asks for a twin supply that lasts instead of a
        // single copy that might be had.
        const auto holds = [&](int key) {
            return key < 0 || (sure[static_cast<size_t>(key)] && model_.Mergeable(key));
        };
        std::vector<char> safeSite(n, 0), opened(n, 0);
        for (size_t c = 0; c < n; ++c) {
            const Cell& cell = model_.cells[c];
            if (cell.kind == CellKind::Empty)
                safeSite[c] = 1;
            else if (cell.kind == CellKind::Item)
                safeSite[c] = model_.ChainOf(cell.key).draggable;
            else if (cell.kind == CellKind::Gray)
                safeSite[c] = holds(cell.key);
        }
        // A cell opened earlier in a pass can open a later one in the same pass, but not one
        // already gone by, so the passes repeat until one adds nothing. Each fog cell is opened at
        // most once, so this ends.
        for (bool grew = anyPair; grew;) {
            grew = false;
            for (size_t c = 0; c < n; ++c) {
                if (model_.cells[c].kind != CellKind::Fog || opened[c]) continue;
                for (int nb : model_.Neighbours(static_cast<int>(c)))
                    if (safeSite[static_cast<size_t>(nb)]) opened[c] = 1;
                if (!opened[c]) continue;
                safeSite[c] = holds(model_.cells[c].key);
                grew = true;
            }
        }
        for (size_t c = 0; c < n; ++c) {
            if (model_.cells[c].kind != CellKind::Fog || opened[c]) continue;
            // The optimistic bound tells the two messages apart: fog that stays shut however the
            // player plays, and fog that opens only if they play it right.
            if (!reach.open[c]) {
                Problem(files_.level, CellPlace(static_cast<int>(c)),
                        "this fog can never be opened: no merge can ever happen next to it");
                continue;
            }
            std::string walls;
            for (int nb : model_.Neighbours(static_cast<int>(c))) {
                const Cell& cell = model_.cells[static_cast<size_t>(nb)];
                // Only neighbours with an item that lacks a lasting twin supply are named; empty
                // cells, free items and fog that hides nothing are not walls.
                if (cell.key < 0 || (cell.kind != CellKind::Gray && cell.kind != CellKind::Fog) || holds(cell.key))
                    continue;
                walls += (walls.empty() ? "" : ", ") + KeyName(cell.key) +
                         " at x = " + std::to_string(nb % model_.width) + ", y = " + std::to_string(nb / model_.width);
            }
            Problem(files_.level, CellPlace(static_cast<int>(c)),
                    "this fog can be sealed for good: every way to it passes gray items whose twins the player may "
                    "use up first" +
                        (walls.empty() ? std::string() : " (next to it: " + walls + ")"));
        }
    }

    void CheckRewardsReached(const Stage& final) {
        for (size_t i = 0; i < steps_.size(); ++i) {
            const StepRef& s = steps_[i];
            const auto& step = StepData(s);
            if (final[i] || !step.reward) continue;
            for (size_t r = 0; r < step.reward->rewards.size(); ++r) {
                const auto& slot = step.reward->rewards[r];
                if (!slot || slot->kind != RewardDataKind::SpawnerQueue) continue;
                // The reasons are tested in this order, so a step that does not fire is explained
                // that way even when its zone never opens.
                Problem(files_.zones, StepPlace(s) + ".reward.rewards[" + std::to_string(r) + "].reward",
                        "the spawner " + Quote(slot->spawnerTypeId) + " is never given: " +
                            (!s.fires                ? "another step fires at this count"
                             : !reachedZone_[s.zone] ? "the zone never opens"
                                                     : "the zone's upgrades can never be paid up to this step"));
            }
        }
        const int32_t level = LevelOf(final);
        for (size_t i = 0; i < experience_.levels.size(); ++i) {
            // levels[0] belongs to level 2. When the final level is 3, levels[1] is passed over
            // and levels[2], for level 4, is the first to be reported.
            const int32_t at = static_cast<int32_t>(i) + 2;
            if (at <= level) continue;
            for (const auto& reward : experience_.levels[i].reward.GetRewards()) {
                if (const auto* spawner = dynamic_cast<const SpawnerQueueReward*>(reward.get()))
                    Problem(files_.experience,
                            "levels[" + std::to_string(i) + "] (level " + std::to_string(at) + ").reward",
                            "the spawner " + Quote(spawner->spawnerTypeId) +
                                " is never given: the steps a player can pay "
                                "raise the level to " +
                                std::to_string(level) + " at most");
            }
        }
    }

    Model model_;
    const ZoneDatabase& zoneDb_;
    const ExperienceDatabase& experience_;
    const ReachabilityFiles& files_;
    std::vector<const ZoneData*> zones_;
    std::vector<StepRef> steps_;
    std::vector<Stage> prerequisites_;
    std::vector<bool> reachedZone_;
    std::vector<int32_t> paidUpgrades_;
    std::map<Stage, std::vector<char>> sureCache_;
    std::vector<std::string> problems_;
};

}  // namespace

// The list is empty when no problem was found. The Prover lives only for this call, so the
// references it keeps need not last longer.
std::vector<std::string> CheckContentReachability(const MergeDatabase& items, const LevelDatabase& level,
                                                  const ZoneDatabase& zones, const ExperienceDatabase& experience,
                                                  const ReachabilityFiles& files) {
    return Prover(items, level, zones, experience, files).Run();
}

// An empty list from this overload can also mean that a file did not load. A caller that must tell
// the two apart has to load the databases itself and use the other overload.
std::vector<std::string> CheckContentReachability(const std::filesystem::path& assets) {
    ReachabilityFiles files{(assets / kMergeDatabaseFile).string(), (assets / kLevelDatabaseFile).string(),
                            (assets / kZoneDatabaseFile).string(), (assets / "config" / "experience.json").string()};
    MergeDatabase items;
    LevelDatabase level;
    ZoneDatabase zones;
    ExperienceDatabase experience;
    if (!LoadMergeDatabase(files.items, items, nullptr) || !LoadLevelDatabase(files.level, level, nullptr) ||
        !LoadZoneDatabase(files.zones, zones, nullptr) ||
        !ExperienceDatabase::Load(files.experience, experience, nullptr))
        return {};
    return CheckContentReachability(items, level, zones, experience, files);
}

}  // namespace game
