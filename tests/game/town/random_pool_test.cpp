// The two random choices over an order pool: the weighted pick that avoids repeating itself and
// the pick of the character who places the order.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "engine/core/random.h"
#include "game/town/data/random_progression_task_pool.h"

using namespace game;

namespace {

// Hands out the draws a test asks for and records the ranges it was asked about.
class ScriptedRandom final : public IPoolRandom {
public:
    std::deque<float> floats;
    std::deque<int> ints;
    std::vector<std::pair<float, float>> floatRanges;
    std::vector<std::pair<int, int>> intRanges;

    float Range(float min, float max) override {
        floatRanges.emplace_back(min, max);
        const float r = floats.empty() ? min : floats.front();
        if (!floats.empty()) floats.pop_front();
        return r;
    }
    int Range(int min, int maxExclusive) override {
        intRanges.emplace_back(min, maxExclusive);
        const int r = ints.empty() ? min : ints.front();
        if (!ints.empty()) ints.pop_front();
        return r;
    }
};

RandomProgressionTaskPool Pool(std::initializer_list<float> weights) {
    RandomProgressionTaskPool pool;
    int n = 0;
    for (float w : weights) {
        auto def = std::make_shared<ClientOrderTaskDefinition>();
        def->id = "t" + std::to_string(n++);
        pool.tasks.push_back({w, def});
    }
    return pool;
}

const ClientOrderTaskDefinition* Task(const RandomProgressionTaskPool& pool, size_t i) { return pool.tasks[i].task.get(); }

TEST(RandomPoolPickTask, WalksTheWeightsAndLeavesThePreviousPickOut) {
    auto pool = Pool({1, 2, 3});
    ScriptedRandom random;
    // First pick: nothing excluded, sum 6; r = 3 is reached exactly by the second entry (1 + 2).
    random.floats = {3.0f};
    EXPECT_EQ(pool.PickTask(random), Task(pool, 1));
    EXPECT_EQ(random.floatRanges.back(), (std::pair{0.0f, 6.0f}));
    EXPECT_EQ(pool.LastPickedTask(), Task(pool, 1));
    // Second pick: the second entry is out, sum 1 + 3; r = 1 stops at the first.
    random.floats = {1.0f};
    EXPECT_EQ(pool.PickTask(random), Task(pool, 0));
    EXPECT_EQ(random.floatRanges.back(), (std::pair{0.0f, 4.0f}));
    // Third: now the first is out, sum 2 + 3; r = 2.5 walks past the second to the third.
    random.floats = {2.5f};
    EXPECT_EQ(pool.PickTask(random), Task(pool, 2));
    EXPECT_EQ(random.floatRanges.back(), (std::pair{0.0f, 5.0f}));
}

TEST(RandomPoolPickTask, EdgeCasesOfTheSums) {
    ScriptedRandom random;
    {
        // [1, 0] after picking the first: the other weighs nothing, so the full sum is used and
        // the first comes again.
        auto pool = Pool({1, 0});
        random.floats = {0.5f, 0.5f};
        EXPECT_EQ(pool.PickTask(random), Task(pool, 0));
        EXPECT_EQ(pool.PickTask(random), Task(pool, 0));
        EXPECT_EQ(random.floatRanges.back(), (std::pair{0.0f, 1.0f}));
    }
    {
        // One entry: no exclusion, always that one.
        auto pool = Pool({2});
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.PickTask(random), Task(pool, 0));
    }
    {
        // Nothing weighs anything: the first, without a draw and without remembering it.
        auto pool = Pool({0, 0});
        random.floatRanges.clear();
        EXPECT_EQ(pool.PickTask(random), Task(pool, 0));
        EXPECT_TRUE(random.floatRanges.empty());
        EXPECT_EQ(pool.LastPickedTask(), nullptr);
    }
    {
        // A draw past the running total (rounding) falls to the last entry.
        auto pool = Pool({1, 1});
        random.floats = {2.5f};
        EXPECT_EQ(pool.PickTask(random), Task(pool, 1));
    }
    {
        RandomProgressionTaskPool pool;
        EXPECT_EQ(pool.PickTask(random), nullptr);
        EXPECT_FALSE(pool.HasTasks());
    }
}

// An entry weighing 0 or less is never drawn: not at a draw of 0, not as the rounding fallback,
// and a negative weight takes nothing away from the others.
TEST(RandomPoolPickTask, EntriesWithoutWeightAreNeverDrawn) {
    struct Case {
        std::vector<float> weights;
        float draw;
        size_t expected;
        float sum;
    };
    const std::vector<Case> cases = {
        {{0, 1}, 0.0f, 1, 1.0f}, {{1, -5, 1}, 1.5f, 2, 2.0f}, {{1, 0}, 3.0f, 0, 1.0f}, {{2, 1, -1}, 9.0f, 1, 3.0f}};
    for (const Case& c : cases) {
        RandomProgressionTaskPool pool;
        for (float w : c.weights) pool.tasks.push_back({w, std::make_shared<ClientOrderTaskDefinition>()});
        ScriptedRandom random;
        random.floats = {c.draw};
        EXPECT_EQ(pool.PickTask(random), Task(pool, c.expected)) << c.draw;
        EXPECT_EQ(random.floatRanges.back(), (std::pair{0.0f, c.sum})) << c.draw;
    }
}

// With the game's seeded source: never the same definition twice in a row, and the others in
// proportion to their weights. Weights 1, 1, 2: after an A the choice is B or C at 1 : 2.
TEST(RandomPoolPickTask, DistributionWithTheSeededSource) {
    engine::Random::Seed(1234);
    auto pool = Pool({1, 1, 2});
    std::map<std::pair<const void*, const void*>, int> follows;
    const ClientOrderTaskDefinition* previous = pool.PickTask();
    constexpr int kDraws = 30000;
    for (int i = 0; i < kDraws; ++i) {
        const auto* next = pool.PickTask();
        ASSERT_NE(next, previous);
        ++follows[{previous, next}];
        previous = next;
    }
    const auto* a = Task(pool, 0);
    const auto* b = Task(pool, 1);
    const auto* c = Task(pool, 2);
    const auto count = [&](const void* from, const void* to) { return static_cast<double>(follows[{from, to}]); };
    const double afterA = count(a, b) + count(a, c);
    ASSERT_GT(afterA, 1000);
    EXPECT_NEAR(count(a, c) / afterA, 2.0 / 3.0, 0.03);
    const double afterC = count(c, a) + count(c, b);
    EXPECT_NEAR(count(c, a) / afterC, 0.5, 0.03);
}

TEST(RandomPoolPickCharacter, ExcludesWhatIsGivenUnlessThatLeavesNobody) {
    RandomProgressionTaskPool pool;
    ScriptedRandom random;
    EXPECT_EQ(pool.PickCharacter({}, random), std::nullopt);

    pool.characters = {"nan", "basil", "pip"};
    random.ints = {1};
    EXPECT_EQ(pool.PickCharacter({}, random), "basil");
    EXPECT_EQ(random.intRanges.back(), (std::pair{0, 3}));

    // Candidates keep the configured order: [nan, pip] without basil.
    random.ints = {1};
    EXPECT_EQ(pool.PickCharacter({"basil"}, random), "pip");
    EXPECT_EQ(random.intRanges.back(), (std::pair{0, 2}));

    // Everyone excluded: everyone is a candidate again.
    random.ints = {2};
    EXPECT_EQ(pool.PickCharacter({"nan", "basil", "pip"}, random), "pip");
    EXPECT_EQ(random.intRanges.back(), (std::pair{0, 3}));

    // With the game's source each candidate comes up.
    engine::Random::Seed(99);
    std::map<std::string, int> seen;
    for (int i = 0; i < 300; ++i) ++seen[*pool.PickCharacter({"nan"})];
    EXPECT_EQ(seen.count("nan"), 0u);
    EXPECT_GT(seen["basil"], 100);
    EXPECT_GT(seen["pip"], 100);
}

TEST(RandomPool, MaxSimultaneousRandomTasksIsAtLeastOne) {
    RandomProgressionTaskPool pool;
    for (auto [configured, expected] : {std::pair{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 5}}) {
        pool.maxSimultaneousRandomTasks = configured;
        EXPECT_EQ(pool.MaxSimultaneousRandomTasks(), expected) << configured;
    }
}

}  // namespace
