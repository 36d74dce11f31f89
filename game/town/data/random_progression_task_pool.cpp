/*
 * Draws order templates by weight and characters evenly from a pool. PickTask remembers its last
 * result in a mutable member, so calls on the same const pool influence each other, while
 * PickCharacter keeps no state and relies on the caller's exclude list. Both take their numbers
 * from an IPoolRandom, by default the shared one that Game returns.
 */
#include "game/town/data/random_progression_task_pool.h"

#include <algorithm>

#include "engine/core/random.h"

namespace game {

namespace {

class GameRandom final : public IPoolRandom {
public:
    float Range(float min, float max) override { return engine::Random::Range(min, max); }
    int Range(int min, int maxExclusive) override { return engine::Random::Range(min, maxExclusive); }
};

}  // namespace

IPoolRandom& IPoolRandom::Game() {
    static GameRandom random;
    return random;
}

const ClientOrderTaskDefinition* RandomProgressionTaskPool::PickTask(IPoolRandom& random) const {
    if (tasks.empty()) return nullptr;
    bool exclude = tasks.size() >= 2;
    // Compares templates, not entries, so two entries sharing one template both sit out after
    // either is drawn. `exclude` is captured by reference: clearing it below changes this test for
    // the second sum and the draw.
    const auto skipped = [&](const WeightedProgressionTaskEntry& e) {
        return exclude && lastPickedTask_ != nullptr && e.task.get() == lastPickedTask_;
    };
    // An entry without weight can never come up: a negative one would only eat into the others'.
    const auto eligible = [&](const WeightedProgressionTaskEntry& e) { return e.weight > 0 && !skipped(e); };
    float sum = 0;
    for (const auto& e : tasks)
        if (eligible(e)) sum += e.weight;
    if (!(sum > 0)) {
        // Only the previous pick carries weight: it may come again rather than nothing at all.
        exclude = false;
        for (const auto& e : tasks)
            if (eligible(e)) sum += e.weight;
        // With no positive weight at all the first task is returned, and the remembered pick stays
        // as it was.
        if (!(sum > 0)) return tasks.front().task.get();
    }
    // Weights 1 and 3 sum to 4: r = 0.5 stops at the first entry, r = 2 passes the running total 1
    // and stops at 4, the second.
    const float r = random.Range(0.0f, sum);
    const WeightedProgressionTaskEntry* chosen = nullptr;
    const WeightedProgressionTaskEntry* lastEligible = nullptr;
    float running = 0;
    for (const auto& e : tasks) {
        if (!eligible(e)) continue;
        lastEligible = &e;
        running += e.weight;
        if (running >= r) {
            chosen = &e;
            break;
        }
    }
    // Rounding can leave the running total just short of r.
    if (!chosen) chosen = lastEligible;
    lastPickedTask_ = chosen->task.get();
    return lastPickedTask_;
}

std::optional<std::string> RandomProgressionTaskPool::PickCharacter(const std::vector<std::string>& exclude,
                                                                    IPoolRandom& random) const {
    if (characters.empty()) return std::nullopt;
    std::vector<const std::string*> candidates;
    for (const auto& c : characters)
        if (std::find(exclude.begin(), exclude.end(), c) == exclude.end()) candidates.push_back(&c);
    if (candidates.empty())
        for (const auto& c : characters) candidates.push_back(&c);
    const int count = static_cast<int>(candidates.size());
    // The clamp keeps the index inside the list even if a handed-in source returns its upper end.
    const int index = std::clamp(random.Range(0, count), 0, count - 1);
    return *candidates[static_cast<size_t>(index)];
}

}  // namespace game
