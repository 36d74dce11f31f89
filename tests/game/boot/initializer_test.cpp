// The start-up object and the module runner.
#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "engine/core/node.h"
#include "game/boot/boot_scenes.h"
#include "game/boot/initializer.h"
#include "game/core/pre_initializable.h"
#include "game/boot/project_init_settings.h"
#include "game/boot/sdk_initializer.h"

using namespace boottest;

namespace {

// Stands in for any component with work to do before the modules; the count shows whether a
// repeated Init() runs that work again.
struct CountingPreInit : engine::Component, game::IPreInitializable {
    int calls = 0;
    void PreInit() override { ++calls; }
};

struct ConsentProbe : game::SDKBehavior {
    int inits = 0, consents = 0;
    // Stays at -1 until consent arrives, so a probe that was never told cannot match a real frame
    // number.
    int64_t consentFrame = -1;
    void Init() override { ++inits; }
    void OnUserConsentReceived() override {
        ++consents;
        consentFrame = engine::Time::frameCount;
    }
};

// Activation does nothing, so the task stays open until the test calls CompleteTask itself.
struct HoldingTask : game::LoadingTask {
    void OnTaskActivated() override {}
};

// Task() hands out the address of its own member, so the pointer is valid only while this
// component lives.
struct TaskBehavior : engine::Component, game::ISDKTaskBehavior {
    HoldingTask task;
    game::LoadingTask* Task() override { return &task; }
    void Init(game::SDKInitializer*) override {}
};

// Owns the settings, and through them the modules, while the initializer holds just a plain
// pointer to them. A Boot must therefore be declared before the HeadlessRun, so that it is
// destroyed after the run's shutdown.
struct Boot {
    engine::Node* node = nullptr;
    game::Initializer* initializer = nullptr;
    game::ProjectInitSettings settings;
};

// A start-up object in the active scene, as the loading scene makes it.
void MakeBoot(Boot& b) {
    engine::SceneManager::Instance().Register("Boot", [](engine::SceneBuilder&) {});
    engine::SceneManager::Instance().LoadScene(0);
    // The scene is loaded and ticked before the node is created, so that the node belongs to that
    // scene.
    engine::SceneManager::Instance().Tick();
    b.node = engine::Node::Create("[Initializer]");
    b.initializer = b.node->AddComponent<game::Initializer>();
    b.initializer->initSettings = &b.settings;
}

}  // namespace

TEST(Initializer, SecondInitDoesNothingWhileTheStartUpObjectLives) {
    LogCapture log;
    Boot b;  // outlives the run, whose shutdown unloads its modules
    HeadlessRun run;
    MakeBoot(b);
    auto* pre = b.node->AddComponent<CountingPreInit>();
    b.initializer->Init();
    auto* firstRegistry = game::ConsentData::instance;
    // The second call must leave everything as it was: the pre-init count stays at 1, the consent
    // registry is the same object, and the "Found 1" line is logged once.
    b.initializer->Init();
    EXPECT_EQ(pre->calls, 1);
    EXPECT_EQ(game::ConsentData::instance, firstRegistry);
    EXPECT_EQ(log.Count("[Initializer]: Found 1 pre-initializable component(s)."), 1);
    // Missing references are reported but do not stop anything.
    EXPECT_TRUE(log.Has("[Initializer]: EventSystem is not assigned — input may not work."));
    EXPECT_TRUE(log.Has("[Initializer]: SDKInitializer is not assigned — consent providers will not be registered."));
    // Destroying the start-up object lets a new one initialise again.
    engine::Node::Destroy(b.node);
    // The checks on the static state come one frame after Destroy, which gives the destruction
    // time to run.
    run.Frames(1);
    EXPECT_FALSE(game::Initializer::isInitialized);
    EXPECT_EQ(game::ConsentData::instance, nullptr);
}

TEST(Initializer, ModulesRunOneAfterAnotherSkippingEmptySlotsAndUnloadInListOrder) {
    LogCapture log;
    // The modules keep a raw pointer to this journal and write to it when unloaded, so it is
    // declared before both the Boot that owns them and the run.
    std::vector<std::string> journal;
    Boot b;
    HeadlessRun run;
    MakeBoot(b);
    // First takes three frames and Second none. If they ran side by side, "init:Second" would land
    // before "ready:First" in the journal.
    b.settings.modules.push_back(std::make_unique<RecordingModule>("First", &journal, 3));
    b.settings.modules.push_back(nullptr);
    b.settings.modules.push_back(std::make_unique<RecordingModule>("Second", &journal, 0));
    b.initializer->Init();
    auto routine = b.initializer->StartRoutine(b.initializer->InitModulesAsync());
    ASSERT_TRUE(run.FramesUntil([&] { return routine.IsDone(); }, 20));
    EXPECT_EQ(journal, (std::vector<std::string>{"init:First", "ready:First", "init:Second", "ready:Second"}));
    EXPECT_TRUE(log.Has("[ProjectInitSettings]: Module at index 1 is null — slot is empty."));
    EXPECT_TRUE(log.Has("[ProjectInitSettings]: Initializing module \"First\"."));
    EXPECT_TRUE(log.Has("[ProjectInitSettings]: Module \"Second\" initialized."));
    // The total counts slots, not modules: two modules and one empty slot make 3.
    EXPECT_TRUE(log.Has("[ProjectInitSettings]: All 3 modules initialized."));
    // Two modules have this type, and the lookup gives the one that comes first in the list.
    EXPECT_EQ(b.settings.GetModule<RecordingModule>()->ModuleName(), "First");

    // Both records are emptied so that the null-slot message checked below can come only from the
    // unload pass, not from the earlier initialization.
    journal.clear();
    log.Clear();
    engine::Node::Destroy(b.node);
    run.Frames(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"unload:First", "unload:Second"}));
    EXPECT_TRUE(log.Has("[ProjectInitSettings]: Module at index 1 is null — slot is empty."));
}

TEST(Initializer, EmptyOrMissingModuleListEndsAtOnceWithAnError) {
    LogCapture log;
    Boot b;  // outlives the run, whose shutdown unloads its modules
    HeadlessRun run;
    MakeBoot(b);
    b.initializer->Init();
    auto routine = b.initializer->StartRoutine(b.initializer->InitModulesAsync());
    // No frame is run between starting the routine and this check, so it must finish inside
    // StartRoutine without waiting once.
    EXPECT_TRUE(routine.IsDone());
    EXPECT_TRUE(log.Has("[ProjectInitSettings]: Modules list is empty."));

    b.initializer->initSettings = nullptr;
    routine = b.initializer->StartRoutine(b.initializer->InitModulesAsync());
    EXPECT_TRUE(routine.IsDone());
    EXPECT_TRUE(log.Has("[Initializer]: InitSettings is not assigned — modules will not be initialized."));
}

TEST(Initializer, ConsentReachesEverySdkBehaviourOnceOneFrameAfterInitSdks) {
    Boot b;  // outlives the run, whose shutdown unloads its modules
    HeadlessRun run;
    MakeBoot(b);
    engine::Node* sdkNode = engine::Node::Create("[SDK]", b.node);
    auto* sdk = sdkNode->AddComponent<game::SDKInitializer>();
    auto* first = sdkNode->AddComponent<ConsentProbe>();
    auto* second = sdkNode->AddComponent<ConsentProbe>();
    // Set before Init(), which reports a missing SDKInitializer and then registers no consent
    // providers.
    b.initializer->sdkInitializer = sdk;
    b.initializer->Init();
    run.Frames(1);
    // Taken just before InitSDKs() as the base for the timing check: if it is 7, both probes must
    // record 8.
    const int64_t frame = engine::Time::frameCount;
    b.initializer->InitSDKs();
    EXPECT_EQ(first->inits, 1);
    EXPECT_EQ(first->consents, 0);
    // Consent is due on the first of these frames; the other four give a wrongly repeated delivery
    // time to raise the count to 2.
    run.Frames(5);
    for (auto* p : {first, second}) {
        EXPECT_EQ(p->consents, 1);
        EXPECT_EQ(p->consentFrame, frame + 1);
    }
    EXPECT_TRUE(sdk->isCompleted);
}

// Set against the previous test, where consent came after one frame: here the open task keeps it
// away for five, and completing the task releases it once.
TEST(Initializer, ATaskBehaviourHoldsConsentBackUntilItsTaskIsFinished) {
    Boot b;  // outlives the run, whose shutdown unloads its modules
    HeadlessRun run;
    MakeBoot(b);
    engine::Node* sdkNode = engine::Node::Create("[SDK]", b.node);
    auto* sdk = sdkNode->AddComponent<game::SDKInitializer>();
    auto* probe = sdkNode->AddComponent<ConsentProbe>();
    auto* task = sdkNode->AddComponent<TaskBehavior>();
    b.initializer->sdkInitializer = sdk;
    b.initializer->Init();
    b.initializer->InitSDKs();
    run.Frames(5);
    EXPECT_EQ(probe->consents, 0);
    task->task.CompleteTask(game::CompleteStatus::Completed);
    run.Frames(2);
    EXPECT_EQ(probe->consents, 1);
}

TEST(ProjectInitSettings, ReadsTheModuleListFile) {
    // The type names in the list are looked up among registered modules, so without this call even
    // "Tweens" would be unknown.
    game::RegisterBootModules();
    struct Case {
        const char* json;
        bool ok;
        size_t slots;
        const char* error;
    };
    // An entry may be null, a bare type name or an object with a "type". A null still takes up a
    // slot, so the second row gives 3. A refused entry fails the whole list, as with the valid
    // "Tweens" before the frame rate of 75.
    const Case cases[] = {
        {R"({"modules":[]})", true, 0, ""},
        {R"({"modules":[null,{"type":"Tweens"},"Screen Settings"]})", true, 3, ""},
        {R"({"modules":[{"type":"Screen Settings","defaultFrameRate":120,"sleepTimeout":30}]})", true, 1, ""},
        {R"({"modules":[{"type":"Nope"}]})", false, 0, "modules[0] has the unknown type \"Nope\""},
        {R"({"modules":[{"size":3}]})", false, 0, "modules[0] has no \"type\""},
        // The error names the member that is wrong, not just the entry.
        {R"({"modules":["Tweens",{"type":"Screen Settings","sleepTimeout":30,"defaultFrameRate":75}]})", false, 0,
         "modules[1] (\"Screen Settings\"): \"defaultFrameRate\" has a value this module cannot use"},
        {R"([1,2])", false, 0, "the module list must be an object with a \"modules\" array"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto s = game::ProjectInitSettings::FromJson(nlohmann::json::parse(c.json), &error);
        EXPECT_EQ(s != nullptr, c.ok) << c.json;
        // The error text is compared only when no settings come back, so the empty strings in the
        // accepted rows are never checked.
        if (s) EXPECT_EQ(s->modules.size(), c.slots) << c.json;
        else EXPECT_EQ(error, c.error) << c.json;
    }
    std::string error;
    EXPECT_EQ(game::ProjectInitSettings::Load("/nonexistent/init_settings.json", &error), nullptr);
    // Only part of the message is matched, which leaves its remaining wording free to change.
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}
