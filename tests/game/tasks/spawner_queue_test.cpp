// The spawner reward queue: its order, the reward that fills it, and the claim that empties it
// onto the board.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/core/strict_config.h"
#include "game/economy/reward_reader.h"
#include "game/merge/board_fixture.h"
#include "game/tasks/spawner_claim.h"
#include "game/tasks/spawner_queue_reward.h"
#include "game/tasks/spawner_reward_queue.h"
#include "game/tasks/task_controller.h"
#include "game/ui/ui_queue_controller.h"

namespace {

using game::ClaimResult;
using game::SpawnerQueueEntry;
using game::SpawnerQueueReward;
using game::SpawnerRewardQueue;
using game::GridPosition;
using merge_test::Cell;
using merge_test::Layout;
using Status = ClaimResult::Status;

// A bare braced list cannot stand as an operand of EXPECT_EQ, so this turns one into a vector that
// Entries() of the queue can be compared with.
std::vector<SpawnerQueueEntry> Entries(std::initializer_list<SpawnerQueueEntry> e) { return e; }

// Push appends at the back, and Peek and Pop work from the same end, so the queue behaves as a
// stack: after mill 1 and oven 3, oven 3 comes out first and mill 1 second.
TEST(SpawnerRewardQueue, OffersTheNewestFirstAndRaisesOnlyForChanges) {
    SpawnerRewardQueue queue;
    int changes = 0;
    queue.OnChanged.Subscribe([&] { ++changes; });

    EXPECT_EQ(queue.Pop(), std::nullopt);
    EXPECT_EQ(changes, 0) << "popping an empty queue is no change";

    queue.Push("mill", 1);
    queue.Push("oven", 3);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(queue.Peek(), (SpawnerQueueEntry{"oven", 3}));
    EXPECT_EQ(queue.Entries(), Entries({{"mill", 1}, {"oven", 3}})) << "kept oldest first, as saved";

    EXPECT_EQ(queue.Pop(), (SpawnerQueueEntry{"oven", 3}));
    EXPECT_EQ(queue.Peek(), (SpawnerQueueEntry{"mill", 1}));
    EXPECT_EQ(queue.Pop(), (SpawnerQueueEntry{"mill", 1}));
    // Two pushes and two pops that returned an entry make 4. The pop on the empty queue and the
    // peeks add nothing.
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(queue.HasPending());
    EXPECT_EQ(queue.Peek(), std::nullopt);
}

TEST(SpawnerRewardQueue, RestoreReplacesTheEntriesSilently) {
    SpawnerRewardQueue queue;
    queue.Push("stale", 1);
    int changes = 0;
    // Subscribed after the push, so the counter starts at 0 and can only move if Restore itself
    // raises the event.
    queue.OnChanged.Subscribe([&] { ++changes; });

    queue.Restore({{"mill", 1}, {"oven", 2}});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.Peek(), (SpawnerQueueEntry{"oven", 2})) << "the last saved entry is offered first";

    // An empty list is a valid restore: it clears what was there and is as silent as a filled one.
    queue.Restore({});
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(queue.HasPending());
}

class SpawnerRewardTest : public ::testing::Test {
protected:
    // The kind registration and the controller state are static and outlive a test, so they are
    // undone here; otherwise the next test would start with them in place.
    ~SpawnerRewardTest() override {
        SpawnerQueueReward::ResetForTests();
        game::RewardReader::UnregisterKind(SpawnerQueueReward::kTypeName);
        game::TaskController::ResetForTests();
    }
    nlohmann::json Parse(const char* text) { return nlohmann::json::parse(text); }
};

TEST_F(SpawnerRewardTest, ReadsStrictlyFromConfiguration) {
    // The reader resolves "type" through registered kinds, so this has to come before the first
    // ReadReward.
    game::RegisterSpawnerReward();
    auto full = game::RewardReader::ReadReward(
        Parse(R"({"type": "SpawnerQueueReward", "spawnerTypeId": "oven", "spawnerGrade": 2, "spawnFloatingImage": false})"),
        "reward");
    auto* spawner = dynamic_cast<const SpawnerQueueReward*>(full.get());
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->spawnerTypeId, "oven");
    EXPECT_EQ(spawner->spawnerGrade, 2);
    EXPECT_FALSE(spawner->spawnFloatingImage);

    // Only the type id is required. A missing grade reads as 0, which is kept as it is here and
    // raised to 1 only when the reward is queued.
    auto bare = game::RewardReader::ReadReward(Parse(R"({"type": "SpawnerQueueReward", "spawnerTypeId": "oven"})"),
                                               "reward");
    spawner = dynamic_cast<const SpawnerQueueReward*>(bare.get());
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->spawnerGrade, 0);
    EXPECT_TRUE(spawner->spawnFloatingImage);

    // Each row breaks one rule: an unknown key, a missing required key, a wrong JSON type, a
    // negative grade or a fractional one. The second field is the quoted key that the failure
    // message has to mention.
    struct Bad {
        const char* json;
        const char* names;
    };
    const Bad bad[] = {
        {R"({"type": "SpawnerQueueReward", "spawnerTypeId": "oven", "grade": 2})", "\"grade\""},
        {R"({"type": "SpawnerQueueReward", "spawnerGrade": 2})", "\"spawnerTypeId\""},
        {R"({"type": "SpawnerQueueReward", "spawnerTypeId": 7})", "\"spawnerTypeId\""},
        {R"({"type": "SpawnerQueueReward", "spawnerTypeId": "oven", "spawnerGrade": -1})", "\"spawnerGrade\""},
        {R"({"type": "SpawnerQueueReward", "spawnerTypeId": "oven", "spawnerGrade": 1.5})", "\"spawnerGrade\""},
        {R"({"type": "SpawnerQueueReward", "spawnerTypeId": "oven", "spawnFloatingImage": "yes"})",
         "\"spawnFloatingImage\""},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.json);
        try {
            // Reading has to throw, so the line after it is reached only when bad input was
            // accepted. The nested path is passed in to check that the message carries it, which
            // lets a config author find the faulty reward.
            game::RewardReader::ReadReward(Parse(b.json), "zones[0].steps[1].reward");
            ADD_FAILURE() << "read";
        } catch (const game::StrictConfig::Failure& failure) {
            EXPECT_NE(failure.message.find("zones[0].steps[1].reward"), std::string::npos) << failure.message;
            EXPECT_NE(failure.message.find(b.names), std::string::npos) << failure.message;
        }
    }
}

class SpawnerBoardTest : public merge_test::BoardTest {
protected:
    ~SpawnerBoardTest() override {
        // A derived destructor runs before the base one, so the static reward and task state is
        // reset while the board fixture still exists.
        SpawnerQueueReward::ResetForTests();
        game::TaskController::ResetForTests();
    }
    // A task controller as far as the queue goes: rewards push into its queue.
    game::TaskController* StartTaskController() {
        auto* tasks = engine::Node::Create("[Tasks]")->AddComponent<game::TaskController>();
        // ApplyReward takes no queue argument, so the static instance is what leads a reward to
        // this controller's queue.
        game::TaskController::Instance = tasks;
        return tasks;
    }
    ClaimResult Claim(SpawnerRewardQueue& queue) { return game::ClaimTopSpawner(queue, grid, controller->database); }
};

TEST_F(SpawnerBoardTest, RewardQueuesAtLeastGradeOneAndFliesTheConfiguredGradeInItsTurn) {
    Build(Layout(1, 1));
    auto* tasks = StartTaskController();
    game::UIQueueController popups;
    struct Flight {
        std::string typeId;
        int32_t grade;
        std::function<void()> land;
    };
    std::vector<Flight> flights;
    // Stands in for the real flight: it records the request and keeps the landing callback, so the
    // test decides when the flight ends. It captures a local by reference and must not be called
    // after the test body.
    SpawnerQueueReward::FlySpawner = [&](const std::string& typeId, int32_t grade, std::function<void()> onDone) {
        flights.push_back({typeId, grade, std::move(onDone)});
    };

    SpawnerQueueReward reward;
    reward.spawnerTypeId = "mill";
    reward.ApplyReward();
    EXPECT_EQ(tasks->SpawnerQueue().Entries(), Entries({{"mill", 1}})) << "queued in the frame it was paid";
    EXPECT_TRUE(flights.empty()) << "the picture waits for its popup turn";

    app.RunFrames(1);
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(flights[0].typeId, "mill");
    // The queue raised the unset grade to 1, but the flight still receives the configured 0.
    EXPECT_EQ(flights[0].grade, 0);
    EXPECT_TRUE(popups.isBusy) << "the turn lasts until the spawner lands";
    flights[0].land();
    // Landing a second time is deliberate: the callback has to tolerate a repeat once the turn is
    // over.
    flights[0].land();
    EXPECT_FALSE(popups.isBusy);

    SpawnerQueueReward quiet;
    quiet.spawnerTypeId = "mill";
    quiet.spawnerGrade = 3;
    quiet.spawnFloatingImage = false;
    quiet.ApplyReward();
    app.RunFrames(1);
    EXPECT_EQ(tasks->SpawnerQueue().Peek(), (SpawnerQueueEntry{"mill", 3}));
    EXPECT_EQ(flights.size(), 1u);
    EXPECT_FALSE(popups.isBusy);

    SpawnerQueueReward::FlySpawner = nullptr;
    reward.ApplyReward();
    app.RunFrames(1);
    EXPECT_FALSE(popups.isBusy) << "with nothing to fly it the turn ends at once";
    // Rewards applied were mill 1, mill 3 and mill 1 again; equal entries are kept apart, not
    // merged.
    EXPECT_EQ(tasks->SpawnerQueue().Count(), 3u);
}

TEST_F(SpawnerBoardTest, PreviewShowsTheCataloguePictureAndTheNewItemLabel) {
    Build(Layout(1, 1));
    struct Case {
        const char* typeId;
        int32_t grade;
        const char* icon;
        const char* label;
    };
    // The label follows the kind of item and the icon its grade. An unknown type still gives one
    // preview, with an empty icon and the spawner label.
    const Case cases[] = {
        {"mill", 0, "🌾", "New Spawner"},  // grade 0 is placed as grade 1
        {"mill", 2, "🏭", "New Spawner"},
        {"mill", 9, "🏚️", "New Spawner"},  // beyond the chain: its top
        {"chest", 1, "🧰", "New Chest"},
        {"ghost", 1, "", "New Spawner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typeId) + " " + std::to_string(c.grade));
        SpawnerQueueReward reward;
        reward.spawnerTypeId = c.typeId;
        reward.spawnerGrade = c.grade;
        auto previews = reward.GetRewardPreviews();
        ASSERT_EQ(previews.size(), 1u);
        EXPECT_EQ(previews[0]->Icon(), c.icon);
        EXPECT_EQ(previews[0]->Text(), c.label);
        EXPECT_EQ(previews[0]->SortingOrder(), 0);
    }
    EXPECT_TRUE(log.PlatformErrors().empty() && log.Find(false, 2).empty()) << "a preview only probes the catalogue";
}

TEST_F(SpawnerBoardTest, FullBoardKeepsTheEntryUntilACellIsFree) {
    StartSaveController();
    Build(Layout(2, 1, {{0, 0, Cell("tea", 1)}, {1, 0, Cell("cake", 1)}}));
    SpawnerRewardQueue queue;
    // Restored before subscribing, so the only change counted below is the pop made by the
    // successful claim.
    queue.Restore({{"mill", 2}});
    int changes = 0;
    queue.OnChanged.Subscribe([&] { ++changes; });

    EXPECT_EQ(Claim(queue).status, Status::NoSpace);
    EXPECT_EQ(game::ClaimTopSpawner(queue, nullptr, controller->database).status, Status::NoSpace)
        << "no board is a full board";
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_EQ(changes, 0);

    // This leaves exactly one free cell, which fixes where the claim must place the spawner.
    controller->RemoveFromGrid(At(1, 0));
    // Writes the removal out first, so the save request checked below comes from the claim.
    WriteSave();
    const ClaimResult placed = Claim(queue);
    ASSERT_EQ(placed.status, Status::Placed);
    EXPECT_EQ(placed.cell, (GridPosition{1, 0}));
    ASSERT_EQ(placed.spawned, At(1, 0));
    EXPECT_EQ(Describe(1, 0), "mill 2");
    EXPECT_FALSE(placed.spawned->IsVisualVisible()) << "it shows when the card's flight lands";
    EXPECT_FALSE(queue.HasPending());
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(SaveRequested());
    bool saved = false;
    for (const auto& c : SavedBoard()->Cells)
        saved |= c.X == 1 && c.Y == 0 && c.TypeId == "mill" && c.Grade == 2 && !c.IsHalfLocked;
    EXPECT_TRUE(saved) << "the board is saved before anything flies";
}

TEST_F(SpawnerBoardTest, UnknownTypeIsDroppedAndTheNextEntryOffered) {
    Build(Layout(2, 1));
    SpawnerRewardQueue queue;
    queue.Restore({{"mill", 1}, {"ghost", 1}});

    // One claim handles one entry: dropping the ghost removes it and stops there, and mill 1 waits
    // for the next call.
    const ClaimResult dropped = Claim(queue);
    EXPECT_EQ(dropped.status, Status::Dropped);
    EXPECT_EQ(dropped.spawned, nullptr);
    EXPECT_TRUE(log.Has("[UISpawnerRewardCard] Unknown spawner typeId 'ghost' — dropping queue entry, check the "
                        "reward config."));
    EXPECT_EQ(Rows(), std::vector<std::string>{"|"});
    EXPECT_EQ(queue.Peek(), (SpawnerQueueEntry{"mill", 1}));

    EXPECT_EQ(Claim(queue).status, Status::Placed);
    EXPECT_EQ(Describe(0, 0), "mill 1");
    // The second cell is still free, so this result comes from the empty queue and not from the
    // board.
    EXPECT_EQ(Claim(queue).status, Status::Nothing);
}

TEST_F(SpawnerBoardTest, GradeIsHeldToTheChain) {
    Build(Layout(3, 1));
    SpawnerRewardQueue queue;
    // A restored save may hold any grade: the chain got shorter, or the file was edited.
    queue.Restore({{"mill", -4}, {"mill", 2}, {"mill", 9}});
    std::vector<int32_t> grades;
    // Claims run from the back of the list: 9 is lowered to the top grade 3, 2 stays, and -4 is
    // raised to 1. The result reports the grade placed, not the one stored.
    for (int i = 0; i < 3; ++i) grades.push_back(Claim(queue).grade);
    EXPECT_EQ(grades, (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(Rows(), std::vector<std::string>{"mill 3|mill 2|mill 1"});
    EXPECT_TRUE(log.DevWarnings("MergeGrid").empty()) << "the claim places a grade the chain has";
}

}  // namespace
