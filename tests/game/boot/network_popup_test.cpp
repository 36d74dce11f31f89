// The no-connection popup during play.
#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "engine/core/node.h"
#include "engine/ui/button.h"
#include "game/core/app_settings.h"
#include "game/boot/network_check_popup.h"
#include "game/boot/screen_init_module.h"
#include "support/loopback_http_server.h"

using namespace boottest;

namespace {

// Plays the no-connection popup in an empty scene, with reachability forced and a local server as
// the endpoint, and checks the popup, the time scale and the requests made. StartPopup fills the
// global settings with that endpoint and a half-second time-out, so the popup tests clear them at
// their end. They create their HeadlessRun before calling it and force the reachability after. The
// last test stands apart and checks how a frame rate is chosen from a display's rate.
game::NetworkCheckPopup* StartPopup(const std::string& url) {
    game::AppSettings::Current() = game::AppSettings{url, 0.5};
    engine::SceneManager::Instance().Register("Play", [](engine::SceneBuilder&) {});
    engine::SceneManager::Instance().LoadScene(0);
    engine::SceneManager::Instance().Tick();
    auto* popup = game::NetworkCheckPopup::CreateFromTemplate();
    popup->Init();
    return popup;
}

}  // namespace

TEST(NetworkCheckPopup, OfflinePlayStopsGameTimeUntilARetrySucceedsThenRestoresTheTimeScale) {
    HeadlessRun run;
    test::LoopbackHttpServer server;
    auto* popup = StartPopup(server.Url());
    engine::Time::timeScale = 0.5f;  // whatever the game had, not necessarily 1
    engine::net::SetReachabilityOverride(engine::net::Reachability::NotReachable);

    // The check comes at five seconds and the offline wait adds 0.5, so the popup is due at about
    // 5.5: absent at 5.45, shown at 5.55.
    run.Seconds(5.0);
    EXPECT_FALSE(popup->IsShown());
    run.Seconds(0.45);
    EXPECT_FALSE(popup->IsShown());  // the offline probe waits half a second first
    run.Seconds(0.1);
    ASSERT_TRUE(popup->IsShown());
    EXPECT_EQ(engine::Time::timeScale, 0.0f);
    const double gameTime = engine::Time::time;

    // Still offline: the retry fails and the text comes back.
    popup->retryButton->onClick.Invoke();
    // No frame has run since the click, so the handler itself must set this state.
    EXPECT_TRUE(popup->isLoading);
    EXPECT_TRUE(popup->loadingIndicator->activeSelf());
    popup->retryButton->onClick.Invoke();  // ignored while a retry runs
    run.Seconds(0.6);
    EXPECT_TRUE(popup->IsShown());
    EXPECT_FALSE(popup->isLoading);
    EXPECT_TRUE(popup->textObject->activeSelf());
    EXPECT_EQ(engine::Time::time, gameTime);

    // Back online: the retry probes the endpoint and the game goes on.
    engine::net::SetReachabilityOverride(engine::net::Reachability::ReachableViaLocalArea);
    popup->retryButton->onClick.Invoke();
    ASSERT_TRUE(run.FramesUntil([&] { return !popup->IsShown(); }, 600));
    // Game time needs frames after the scale is restored before it can pass the saved value.
    run.Frames(2);
    EXPECT_EQ(engine::Time::timeScale, 0.5f);
    EXPECT_GT(engine::Time::time, gameTime);
    // The offline checks and the failed retry sent nothing; the one request is the last retry's.
    EXPECT_EQ(server.RequestCount(), 1);
    game::AppSettings::Current() = {};
}

TEST(NetworkCheckPopup, OnlinePlayProbesOnlyWhenForced) {
    HeadlessRun run;
    // With a 500 answer, a probe that did run would bring the popup up.
    test::LoopbackHttpServer server(test::HttpReply{500});
    auto* popup = StartPopup(server.Url());
    engine::net::SetReachabilityOverride(engine::net::Reachability::ReachableViaLocalArea);
    // Eleven seconds cover two of the five-second checks.
    run.Seconds(11);
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_FALSE(popup->IsShown());
    game::NetworkCheckPopup::forceCheck = true;
    ASSERT_TRUE(run.FramesUntil([&] { return popup->IsShown(); }, 600));
    EXPECT_GE(server.RequestCount(), 1);
    // The flag is static, so left on it would force probes in later tests.
    game::NetworkCheckPopup::forceCheck = false;
    game::AppSettings::Current() = {};
}

TEST(ScreenInitModule, PicksTheDisplayRateOnlyWhenAskedAndKnown) {
    struct Case {
        bool automatic;
        uint32_t num, den;
        int expected;
    };
    // The rate is num over den in whole numbers: 59940 / 1000 gives 59, not 60. A zero on either
    // side means unknown and falls back to 60, which also avoids dividing by zero.
    const Case cases[] = {{false, 120, 1, 60}, {true, 120, 1, 120}, {true, 59940, 1000, 59},
                          {true, 0, 1, 60},     {true, 60, 0, 60}};
    for (auto c : cases) {
        game::ScreenInitModule m;
        m.setFrameRateAutomatically = c.automatic;
        EXPECT_EQ(m.ChooseFrameRate(c.num, c.den), c.expected) << c.num << "/" << c.den;
    }
}
