#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace game {

// One requested item of an order template. Live orders copy the kind and grade into their own
// items, which also track the board object bound to each (the board lives above the town).
struct OrderItem {
    std::string typeId;
    int32_t grade = 1;
    bool operator==(const OrderItem&) const = default;
};

// An order template. `character` is a character id; empty = none.
struct ClientOrderTaskDefinition {
    std::string id;  // the template's name in the content file (not persisted anywhere)
    std::string character;
    std::vector<OrderItem> items;
    int32_t coinsReward = 0;
};

struct WeightedProgressionTaskEntry {
    float weight = 1;
    std::shared_ptr<const ClientOrderTaskDefinition> task;
};

// The draws a pool makes. The game uses its seeded gameplay source; tests hand in their own.
class IPoolRandom {
public:
    virtual ~IPoolRandom() = default;
    // Uniform in [min, max], both ends included.
    virtual float Range(float min, float max) = 0;
    // Uniform in [min, maxExclusive).
    virtual int Range(int min, int maxExclusive) = 0;
    // engine::Random.
    static IPoolRandom& Game();
};

class RandomProgressionTaskPool {
public:
    std::vector<WeightedProgressionTaskEntry> tasks;
    std::vector<std::string> characters;  // character ids
    float stopSpawnCoinMultiplier = 0;
    int32_t maxSimultaneousRandomTasks = 1;

    bool HasTasks() const { return !tasks.empty(); }
    int32_t MaxSimultaneousRandomTasks() const { return maxSimultaneousRandomTasks < 2 ? 1 : maxSimultaneousRandomTasks; }
    float StopSpawnCoinMultiplier() const { return stopSpawnCoinMultiplier; }

    // Weighted pick; with two or more entries the previous pick is left out unless every other
    // weight is 0. Null when the pool has no task.
    const ClientOrderTaskDefinition* PickTask(IPoolRandom& random = IPoolRandom::Game()) const;
    // A character uniformly from those not in `exclude` (all of them when that leaves none);
    // none without characters.
    std::optional<std::string> PickCharacter(const std::vector<std::string>& exclude = {},
                                             IPoolRandom& random = IPoolRandom::Game()) const;
    const ClientOrderTaskDefinition* LastPickedTask() const { return lastPickedTask_; }

private:
    // Memory of the previous pick, not content: lives until the application ends, never saved.
    mutable const ClientOrderTaskDefinition* lastPickedTask_ = nullptr;
};

}  // namespace game
