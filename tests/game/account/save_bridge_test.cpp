// The save bridge against the fake host and a real save: a completed save becomes one dirty notice
// on the next frame, remembered while the host is not ready; milestones and commerce ask for an
// immediate upload only while it is ready.
#include "game/sdk/sdk_save_bridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../sdk/fake_host.h"
#include "engine/core/node.h"
#include "game/account/cloud_save_milestones.h"
#include "game/core/main_thread_queue.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_runtime.h"
#include "game/tasks/task_controller.h"
#include "game/town/building_controller.h"
#include "game/town/data/zone_data.h"
#include "game/town/zone_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

// Drives the bridge between the game's save events and the host SDK, and reads the fake host's
// calls back as lines of text. The fixture starts the SDK and loads a save from a temp folder, but
// leaves the host not ready and the bridge detached, so each test picks its own order of ready,
// attach and save. Dirty notices go through the main-thread queue, and draining it stands in for
// the next frame. The SDK, the save controller and that queue are shared between tests, so
// teardown detaches, drains and resets them.
class SaveBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        RegisterSaveKeys();
        app.LoadEmptyScene();
        runtimeNode = engine::Node::Create("SdkRuntime");
        SdkRuntime::Ensure(*runtimeNode);
        host->userId = "u-0001";
        // Hands out the same shared object on each call, so the recorded calls carry on across a
        // Stop and a new Start.
        PellumSdkVantor::SetHostFactory([this] { return host; });
        ASSERT_TRUE(SdkBridge::Initialize("{}"));
        const auto folder = dir.Path();
        SaveController::wrapperFactory = [folder] { return std::make_unique<DefaultSaveWrapper>(folder); };
        owner = engine::Node::Create("[Initializer]");
        auto* runner = owner->AddComponent<Runner>();
        save = std::make_unique<SaveInitModule>();
        runner->StartRoutine(save->InitAsync(owner));
        // No frame runs after StartRoutine, so the load has to finish inside that call.
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
        CloudSaveMilestones::Register();
    }
    void TearDown() override {
        SdkSaveBridge::Detach();
        SdkSaveBridge::SetMilestoneHook(nullptr, nullptr);
        // SetUp can stop at its first ASSERT before the module exists, and gtest still runs
        // TearDown then.
        if (save) save->Unload();
        save.reset();
        app.RunFrames(1);
        // Runs whatever is still queued before the save and SDK state it may use is reset.
        MainThread().Drain();
        ResetSaveForTests();
        ResetSdkForTests();
    }

    // Leaves the queue undrained, so work that readiness posts waits for the test's own Drain. A
    // failed ASSERT here returns from this helper only, not from the calling test.
    static void BecomeReady() {
        SdkHost::Start();
        SdkHost::OnRawEvent("BootstrapReady", R"({"userId":"u-0001"})");
        ASSERT_TRUE(SdkHost::IsReady());
    }
    // A save that completes, as the auto-save or a verified commit makes one.
    static void SaveOnce() {
        SaveController::MarkAsSaveIsRequired();
        SaveController::Save(true, false);
    }
    // Matches by prefix and keeps call order, so a JSON tail after the event name need not be
    // spelled out.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& call : host->calls)
            if (call.starts_with(prefix)) found.push_back(call);
        return found;
    }
    std::vector<std::string> Dirty() const { return Calls("dirty"); }

    struct Runner : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir{"save-bridge"};
    test_support::HeadlessApp app;
    std::shared_ptr<test_sdk::FakeHost> host = std::make_shared<test_sdk::FakeHost>();
    engine::Node* runtimeNode = nullptr;
    engine::Node* owner = nullptr;
    std::unique_ptr<SaveInitModule> save;
};

const std::vector<std::string> kOneNotice = {"dirty host_local_save"};

TEST_F(SaveBridgeTest, ACompletedSaveTellsTheHostOnceOnTheNextFrame) {
    BecomeReady();
    SdkSaveBridge::Attach();
    SdkSaveBridge::Attach();  // a second attach replaces the first
    std::vector<std::string> seenInsideSave;
    // The host's list only grows, so the copy taken at the second save would also show a notice
    // sent during the first.
    const auto token = SaveController::OnSaved.Subscribe([&] { seenInsideSave = Dirty(); });

    SaveOnce();
    SaveOnce();
    EXPECT_TRUE(seenInsideSave.empty());
    EXPECT_TRUE(Dirty().empty());
    // Two attaches and two saves still give one notice: the saves share a frame and the first
    // subscription is gone.
    MainThread().Drain();
    EXPECT_EQ(Dirty(), kOneNotice);
    MainThread().Drain();
    EXPECT_EQ(Dirty(), kOneNotice);

    SaveOnce();
    MainThread().Drain();
    EXPECT_EQ(Dirty().size(), 2u);
    // The handler captures a local by reference and the event outlives this test, so it must be
    // removed here.
    SaveController::OnSaved.Unsubscribe(token);
}

TEST_F(SaveBridgeTest, ANoticeWhileTheHostIsNotReadyIsSentWhenItBecomesReady) {
    SdkSaveBridge::Attach();
    SaveOnce();
    SaveOnce();
    MainThread().Drain();
    EXPECT_TRUE(Dirty().empty());

    BecomeReady();
    // Becoming ready does not send by itself; the remembered notice goes out with this drain.
    MainThread().Drain();
    EXPECT_EQ(Dirty(), kOneNotice);
    // Remembered once, sent once.
    SdkHost::Stop();
    BecomeReady();
    MainThread().Drain();
    EXPECT_EQ(Dirty(), kOneNotice);
}

TEST_F(SaveBridgeTest, ADetachedBridgeSendsNothingQueuedOrRemembered) {
    SdkSaveBridge::Attach();
    SaveOnce();
    MainThread().Drain();  // remembered: not ready
    BecomeReady();         // queued for the next frame
    SdkSaveBridge::Detach();
    MainThread().Drain();
    SaveOnce();
    MainThread().Drain();
    EXPECT_TRUE(Dirty().empty());
    EXPECT_FALSE(SdkSaveBridge::IsAttached());
}

TEST_F(SaveBridgeTest, SaveNowUploadsAndTracksOnlyWhileTheHostIsReady) {
    SdkSaveBridge::SaveNow("purchase_result");
    EXPECT_TRUE(Calls("save").empty());
    EXPECT_TRUE(Calls("track host_cloud_save_requested").empty());

    BecomeReady();
    // Nothing is attached or drained here: SaveNow reaches the host directly, without the queue.
    SdkSaveBridge::SaveNow("purchase_result");
    EXPECT_EQ(Calls("save"), std::vector<std::string>{"save purchase_result"});
    EXPECT_EQ(Calls("track host_cloud_save_requested"),
              std::vector<std::string>{R"(track host_cloud_save_requested {"reason":"purchase_result"})"});
}

TEST_F(SaveBridgeTest, MilestonesAskForAnUploadWhileTheBridgeIsAttached) {
    BecomeReady();
    const ZoneData zone;
    const std::function<void()> raise[] = {
        [&] { BuildingController::OnUpgradeCompleted.Invoke(zone, "inn", 1); },
        [&] { BuildingController::OnZoneCompleted.Invoke(zone); },
        [] { TaskController::OnAllTasksComplete.Invoke(); },
        [&] { ZoneController::OnZoneChanged.Invoke(zone); },
    };
    // Same order as the raise list above, since the whole list is compared.
    const std::vector<std::string> expected = {"save building_upgrade", "save zone_completed", "save tasks_complete",
                                               "save zone_changed"};

    for (const auto& r : raise) r();
    EXPECT_TRUE(Calls("save").empty());

    SdkSaveBridge::Attach();
    EXPECT_TRUE(CloudSaveMilestones::IsAttached());
    SdkSaveBridge::Attach();
    for (const auto& r : raise) r();
    // Four events after two attaches give four uploads, not eight.
    EXPECT_EQ(Calls("save"), expected);

    SdkSaveBridge::Detach();
    EXPECT_FALSE(CloudSaveMilestones::IsAttached());
    for (const auto& r : raise) r();
    // The list still holds the same four entries, so the events raised after Detach added none.
    EXPECT_EQ(Calls("save"), expected);
}

}  // namespace
}  // namespace game
