// The tutorials' rules over a real save controller on a temp folder: a tutorial runs at most
// once per player, its end is saved under its own class name, and the controller answers only
// once it is initialised.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/file_system.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "game/core/reset_for_tests.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/tutorial/base_tutorial.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/tutorial/tutorial_registration.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

// Counts the calls the tutorial base class makes to its hooks, so that the tests can tell a hook
// that ran once from one that ran twice or not at all. The fixture puts a real save controller on
// a temp folder: StartSave and StopSave mark the beginning and end of a run, and since the folder
// lasts for the whole test, a second StartSave reads what the first run wrote. Scene hands
// tutorials to a controller and initialises it. The class name has to be set before that, because
// the saved record is found by it.
class ProbeTutorial : public BaseTutorial {
public:
    std::string className = "FirstStartTutorial";
    int initialised = 0, started = 0, finished = 0, unloaded = 0;
    std::string ClassName() const override { return className; }

protected:
    void OnInitialised() override { ++initialised; }
    void OnStarted() override { ++started; }
    void OnFinished() override { ++finished; }
    void OnUnloaded() override { ++unloaded; }
};
// Adds nothing but a type of its own, for the lookup by type.
class OtherTutorial : public ProbeTutorial {};

// An empty component whose only use is to run the save module's start-up routine.
struct Host : engine::Component {};

class BaseTutorialTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSaveKeys();
        RegisterTutorial();
        auto folder = dir.Path();
        // The lambda keeps its own copy of the path. The factory is static and outlives the
        // fixture unless it is cleared, which TearDown does.
        SaveController::wrapperFactory = [folder] { return std::make_unique<DefaultSaveWrapper>(folder); };
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner);
        host = owner->AddComponent<Host>();
    }
    void TearDown() override {
        // Comes first because it still writes through the save controller, which the resets below
        // take down.
        StopSave();
        SaveController::wrapperFactory = nullptr;
        engine::SceneManager::Instance().ClearRegistrations();
        ResetTutorialForTests();
        ResetCoreForTests();
    }

    void StartSave() {
        saveModule = std::make_unique<SaveInitModule>();
        saveModule->autoSaveDelay = 0;
        host->StartRoutine(saveModule->InitAsync(owner));
        // The instance is dereferenced before any frame has run, so the module must have created
        // it by the time StartRoutine returns. The limit of 30 frames turns a load that never ends
        // into a failed assertion instead of a hang.
        for (int i = 0; i < 30 && !SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        ASSERT_TRUE(SaveController::instance->manager->IsSaveLoaded);
    }
    void StopSave() {
        // Lets TearDown call this after a test that never started a save, or one that has already
        // stopped it.
        if (!saveModule) return;
        // Written before the unload, so that the next StartSave finds this run's state on disk.
        SaveController::Save(true, false);
        saveModule->Unload();
        saveModule.reset();
        app.RunFrames(1);
    }
    // A scene's controller with these tutorials, initialised.
    TutorialController* Scene(std::initializer_list<BaseTutorial*> tutorials) {
        auto* controller = engine::Node::Create("Tutorials")->AddComponent<TutorialController>();
        // The list is filled before Init, which initialises the tutorials it finds there.
        for (auto* t : tutorials) controller->tutorials.emplace_back(t);
        controller->Init();
        return controller;
    }
    ProbeTutorial* NewTutorial(const std::string& className) {
        auto* t = engine::Node::Create(className)->AddComponent<ProbeTutorial>();
        t->className = className;
        return t;
    }

    test_support::HeadlessApp app;
    test_support::TempDir dir{"tutorial"};
    test_support::LogCapture logs;
    engine::Node* owner = nullptr;
    Host* host = nullptr;
    std::unique_ptr<SaveInitModule> saveModule;
};

TEST_F(BaseTutorialTest, AFinishedTutorialIsSavedUnderItsClassNameAndNeverStartsAgain) {
    StartSave();
    ProbeTutorial* first = NewTutorial("FirstStartTutorial");
    ProbeTutorial* other = NewTutorial("SpawnerRewardTutorial");
    Scene({first, other});
    EXPECT_EQ(first->initialised, 1);
    EXPECT_TRUE(first->IsInitialised());
    EXPECT_FALSE(first->IsFinished());

    // Both tutorials are of the probe type; the one earlier in the list is returned.
    EXPECT_EQ(TutorialController::ActivateTutorial<ProbeTutorial>(), first);
    TutorialController::ActivateTutorial<ProbeTutorial>();  // running already
    EXPECT_EQ(first->started, 1);
    EXPECT_TRUE(first->IsActive());
    EXPECT_EQ(TutorialController::instance->ActiveTutorial(), first);
    EXPECT_EQ(logs.Count("Tutorial started: FirstStartTutorial"), 1);

    first->FinishTutorial();
    // The second call changes nothing: the hook's count and the log line both stay at one.
    first->FinishTutorial();
    EXPECT_EQ(first->finished, 1);
    EXPECT_FALSE(first->IsActive());
    EXPECT_TRUE(first->IsFinished());
    EXPECT_EQ(logs.Count("Tutorial finished: FirstStartTutorial"), 1);
    // Finishing only marks the save file as changed; the explicit save below writes it.
    EXPECT_TRUE(SaveController::instance->manager->defaultFile->IsDirty());
    first->StartTutorial();
    EXPECT_EQ(first->started, 1);

    // On disk under its own key; the other tutorial's record stays unfinished.
    SaveController::Save(true, false);
    std::string text;
    ASSERT_TRUE(engine::FileSystem::Real()->ReadAll(dir / "save.save", text).Ok());
    EXPECT_NE(text.find("TUTORIAL:FirstStartTutorial"), std::string::npos) << text;

    // The next run reads it back: the finished one never calls OnStarted again.
    StopSave();
    engine::Node::Destroy(TutorialController::instance->node());
    app.RunFrames(1);
    EXPECT_EQ(TutorialController::instance, nullptr);
    StartSave();
    // The first run logged the same start message, which would spoil the check that it is absent
    // now.
    logs.Clear();
    ProbeTutorial* again = NewTutorial("FirstStartTutorial");
    ProbeTutorial* otherAgain = NewTutorial("SpawnerRewardTutorial");
    Scene({again, otherAgain});
    EXPECT_TRUE(again->IsFinished());
    EXPECT_FALSE(otherAgain->IsFinished());
    again->StartTutorial();
    EXPECT_EQ(again->started, 0);
    EXPECT_FALSE(again->IsActive());
    EXPECT_FALSE(logs.Has("Tutorial started: FirstStartTutorial"));
    // The counterpart: an unfinished record read from the same save does not stop its tutorial
    // from starting.
    otherAgain->StartTutorial();
    EXPECT_EQ(otherAgain->started, 1);
}

TEST_F(BaseTutorialTest, StartingInitialisesOnceAndUnloadReachesOnlyInitialisedOnes) {
    StartSave();
    ProbeTutorial* loose = NewTutorial("BuildingUpgradeHintTutorial");
    // Not initialised yet, so the unload hook must not be reached.
    loose->Unload();
    EXPECT_EQ(loose->unloaded, 0);
    loose->StartTutorial();  // never given to a controller: starting reads its save first
    // Starting has already initialised it, so this call must leave the count at 1.
    loose->Init();
    EXPECT_EQ(loose->initialised, 1);
    EXPECT_EQ(loose->started, 1);
    loose->Unload();
    EXPECT_EQ(loose->unloaded, 1);

    ProbeTutorial* a = NewTutorial("FirstStartTutorial");
    auto* controller = Scene({a});
    // The controller passes the unload on to the tutorials in its list.
    controller->Unload();
    EXPECT_EQ(a->unloaded, 1);
}

TEST_F(BaseTutorialTest, TheControllerWarnsWhenAskedBeforeInitAndFindsByTypeAfter) {
    EXPECT_EQ(TutorialController::GetTutorial<ProbeTutorial>(), nullptr);
    EXPECT_EQ(TutorialController::ActivateTutorial<ProbeTutorial>(), nullptr);
    auto* controller = engine::Node::Create("Tutorials")->AddComponent<TutorialController>();
    // Set by hand, so that the refusal below rests on the missing Init and not on a null instance.
    TutorialController::instance = controller;  // present but not initialised yet
    EXPECT_EQ(TutorialController::GetTutorial<ProbeTutorial>(), nullptr);
    // Two calls to GetTutorial, one without an instance and one before Init. ActivateTutorial
    // gives only its own warning; if it also set off this one, the count would be 3.
    EXPECT_EQ(logs.Count("[TutorialController] GetTutorial called before Init."), 2);
    EXPECT_EQ(logs.Count("[TutorialController] ActivateTutorial called before Init."), 1);

    // Without a save the tutorial still runs; it only cannot keep its end.
    auto* other = engine::Node::Create("Other")->AddComponent<OtherTutorial>();
    other->className = "SpawnerRewardTutorial";
    controller->tutorials.emplace_back(other);
    controller->Init();
    EXPECT_EQ(TutorialController::GetTutorial<OtherTutorial>(), other);
    EXPECT_EQ(TutorialController::ActivateTutorial<OtherTutorial>(), other);
    EXPECT_EQ(other->started, 1);
    other->FinishTutorial();
    EXPECT_TRUE(other->IsFinished());

    // No frame runs before the check, so the controller has to clear its static instance during
    // Destroy itself.
    engine::Node::Destroy(controller->node());
    EXPECT_EQ(TutorialController::instance, nullptr);
}

}  // namespace
}  // namespace game
