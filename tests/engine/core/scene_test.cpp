// Scene loading through the frame loop: background loads report progress and switch only
// when complete; loads by index or name; unknown scenes are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "support/headless_app.h"

namespace engine {
namespace {

class Counter : public Component {
public:
    int updates = 0;
    void Update() override { ++updates; }
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept for comparison by the tests that expect no switch, or none yet.
        first = app.LoadEmptyScene();
        // A fatal failure in SetUp makes the framework skip the test body, so the tests need not
        // check for null again.
        ASSERT_NE(first, nullptr);
    }

    // Scene definitions outlive a test, so each test registers its own names.
    static std::string Unique(const std::string& name) {
        // The suffix is the number of scenes registered so far: with 4 registered, "Town" becomes
        // "Town4". It changes only when a scene is registered, so asking twice for the same base
        // name without registering in between gives the same result.
        return name + std::to_string(SceneManager::Instance().SceneCountInBuildSettings());
    }

    test_support::HeadlessApp app;
    Scene* first = nullptr;
};

TEST_F(SceneTest, BackgroundLoadReportsProgressAndSwitchesOnlyWhenComplete) {
    auto& sm = SceneManager::Instance();
    auto* oldCounter = Node::Create("Loading screen")->AddComponent<Counter>();
    int stepsRun = 0;
    const std::string name = Unique("Town");
    int index = sm.Register(name, [&stepsRun](SceneBuilder& b) {
        b.CreateRoot("Board");
        // Each Step is a separate piece of work the loader can spread over frames; the root above
        // is built along with them but must not be findable until the switch.
        for (int i = 0; i < 3; ++i) b.Step([&stepsRun] { ++stepsRun; });
    });
    std::vector<std::string> loaded;
    sm.sceneLoaded.Subscribe([&](Scene* s) { loaded.push_back(s->name()); });

    auto op = sm.LoadSceneAsync(index);
    ASSERT_NE(op, nullptr);
    int completed = 0;
    // Counts calls instead of setting a flag, so a second completion signal would show up as 2.
    op->completed.Subscribe([&] { ++completed; });
    EXPECT_FALSE(op->isDone());
    EXPECT_LT(op->progress(), 0.9f);

    float last = op->progress();
    int frames = 0;
    int oldUpdates = 0;
    while (!op->isDone()) {
        // Stops a load that hangs from looping forever.
        ASSERT_LT(++frames, 20) << "never finished";
        EXPECT_EQ(sm.ActiveScene(), first) << "switched before the load was complete";
        EXPECT_EQ(sm.FindNode("Board"), nullptr);
        oldUpdates = oldCounter->updates;  // freed by the frame that switches
        app.RunFrames(1);
        if (!op->isDone()) {
            // Loading alone may bring progress to 0.9 at most; the rest is left for the switch,
            // after which it reads 1.0.
            EXPECT_LE(op->progress(), 0.9f);
            EXPECT_GE(op->progress(), last);
            last = op->progress();
        }
    }
    EXPECT_GT(last, 0.0f) << "progress never moved while loading";
    EXPECT_GE(frames, 4) << "three steps and the switch should take a frame each";
    EXPECT_EQ(stepsRun, 3);
    // The value is sampled before each frame, so it lags by one: when the fourth frame switches,
    // the old counter has been seen at 3.
    EXPECT_GE(oldUpdates, 3) << "the old scene kept running while loading";
    EXPECT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(loaded, (std::vector<std::string>{name}));
    ASSERT_NE(sm.ActiveScene(), nullptr);
    EXPECT_EQ(sm.ActiveScene()->name(), name);
    EXPECT_EQ(sm.ActiveScene()->buildIndex(), index);
    EXPECT_TRUE(sm.ActiveScene()->isLoaded());
    EXPECT_NE(sm.FindNode("Board"), nullptr);
    EXPECT_EQ(sm.FindNode("Loading screen"), nullptr);
}

TEST_F(SceneTest, LoadSceneByIndexOrByName) {
    auto& sm = SceneManager::Instance();
    for (bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "by name" : "by index");
        const std::string name = Unique("Meadow");
        // The second round registers another scene, since the count in the name has grown, and its
        // load replaces the scene loaded by the first.
        int index = sm.Register(name, [](SceneBuilder& b) { b.CreateRoot("Root")->AddComponent<Counter>(); });
        EXPECT_EQ(sm.BuildIndexOf(name), index);
        // True only means the request was accepted; the switch happens in the frame run next.
        ASSERT_TRUE(byName ? sm.LoadScene(name) : sm.LoadScene(index));
        app.RunFrames(1);
        ASSERT_NE(sm.ActiveScene(), nullptr);
        EXPECT_EQ(sm.ActiveScene()->name(), name);
        EXPECT_EQ(sm.ActiveScene()->buildIndex(), index);
        Node* root = sm.FindNode("Root");
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->activeInHierarchy());
        app.RunFrames(1);
        // Two frames have run but only one update is counted: the frame that switches gives the
        // new scene's components no Update.
        EXPECT_EQ(root->GetComponent<Counter>()->updates, 1);
    }
}

TEST_F(SceneTest, ALoadingStepMayQueueMoreWork) {
    auto& sm = SceneManager::Instance();
    int stepsRun = 0;
    const std::string afterName = Unique("After");
    const int after = sm.Register(afterName, [](SceneBuilder& b) { b.CreateRoot("AfterRoot"); });
    // Adds further steps from inside a step, the way a loader discovers work as it goes.
    const int growing = sm.Register(Unique("Growing"), [&stepsRun](SceneBuilder& b) {
        b.Step([&b, &stepsRun] {
            // Sixteen additions made while the outer step is still running: if the queue's storage
            // moves as it grows, the step being executed must not be pulled away with it.
            for (int i = 0; i < 16; ++i) b.Step([&stepsRun] { ++stepsRun; });
        });
    });
    // Queues the next scene from inside a step.
    const int chaining = sm.Register(Unique("Chaining"), [after](SceneBuilder& b) {
        b.Step([after] { SceneManager::Instance().LoadSceneAsync(after); });
    });

    auto op = sm.LoadSceneAsync(growing);
    // The outer step, the sixteen it adds and the switch come to 18 frames at one each, so 20
    // leave a little room.
    app.RunFrames(20);
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(stepsRun, 16);

    op = sm.LoadSceneAsync(chaining);
    app.RunFrames(5);
    // op belongs to the chaining scene: its own load has to finish as well, although the scene it
    // queued is the one active in the end.
    EXPECT_TRUE(op->isDone());
    ASSERT_NE(sm.ActiveScene(), nullptr);
    EXPECT_EQ(sm.ActiveScene()->name(), afterName);
}

TEST_F(SceneTest, UnknownSceneIsRefusedAndNothingChanges) {
    auto& sm = SceneManager::Instance();
    const int count = sm.SceneCountInBuildSettings();
    struct Case {
        const char* name;
        int index;          // used when byName is empty
        const char* byName;
    };
    const Case cases[] = {
        {"negative index", -1, nullptr},
        {"index past the end", count, nullptr},
        {"unknown name", 0, "No such scene"},
        {"empty name", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice is made by null, not by emptiness, so the "" case goes through the lookup by
        // name.
        if (c.byName) {
            EXPECT_EQ(sm.BuildIndexOf(c.byName), -1);
            EXPECT_FALSE(sm.LoadScene(std::string(c.byName)));
            EXPECT_EQ(sm.LoadSceneAsync(std::string(c.byName)), nullptr);
        } else {
            EXPECT_FALSE(sm.LoadScene(c.index));
            EXPECT_EQ(sm.LoadSceneAsync(c.index), nullptr);
        }
        // Accepted loads switch during a frame, so looking right after the call would miss one
        // that had been queued by mistake.
        app.RunFrames(1);
        EXPECT_EQ(sm.ActiveScene(), first);
    }
}

}  // namespace
}  // namespace engine
