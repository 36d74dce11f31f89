// Fly-clouds: when the callback runs, the end of the scene, the registry, the counter's pulse,
// and crediting at once while the counter catches up with each landing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/node.h"
#include "engine/core/random.h"
#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/currency_cloud_automation.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/theme.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using engine::Node;
using engine::ui::RectTransform;
using game::CurrencyCloud;

namespace {

// 1/64 s frames: binary-exact times, so the pulse's 80 % mark (0.2 s) never falls on a frame.
constexpr double kStep = 1.0 / 64.0;

class CurrencyCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Random::Seed(20260101);
        app.LoadEmptyScene();
        Node* pages = engine::ui::CreateCanvas("Pages", 0);
        source = RectTransform::Of(engine::ui::CreateUINode("Board", pages));
        source->Anchor({0.5f, 0.5f}, {0, 300}, {120, 120});
        target = RectTransform::Of(engine::ui::CreateUINode("CoinCounter", pages));
        target->Anchor({0, 0}, {150, 120}, {200, 80});
        cloud = Node::Create("CurrencyCloud")->AddComponent<CurrencyCloud>();
        cloud->RegisterCase({.name = "Coins", .emoji = "🪙", .appearSound = "coin_appear", .collectSound = "coin_collect"});
        CurrencyCloud::playSound = [this](const std::string& key) { sounds.push_back(key); };
        app.RunFrames(1);  // lays the pages out
    }
    void TearDown() override {
        engine::Time::timeScale = 1;
        CurrencyCloud::playSound = nullptr;
        engine::automation::AutomationState::Unregister("flyClouds");
    }

    int Count(const std::string& sound) const { return static_cast<int>(std::count(sounds.begin(), sounds.end(), sound)); }
    size_t PooledNodes() { return cloud->OverlayNode()->Find("Pool")->childCount(); }

    test_support::HeadlessApp app{{.fixedStep = kStep}};
    test_support::LogCapture log;
    RectTransform* source = nullptr;
    RectTransform* target = nullptr;
    CurrencyCloud* cloud = nullptr;
    std::vector<std::string> sounds;
};

class CurrencyCloudTimeScaleTest : public CurrencyCloudTest, public ::testing::WithParamInterface<float> {};

// The callback comes with the first arrival, 1.2 to 1.4 s in (plus at most the frame that
// crosses it), on real time whatever the time scale; then the cloud cleans up after itself.
TEST_P(CurrencyCloudTimeScaleTest, CallsBackOnceWithTheFirstArrival) {
    engine::Time::timeScale = GetParam();
    game::RegisterCurrencyCloudAutomation();
    int calls = 0;
    double calledAt = -1;
    int arrivedWhenCalled = -1;
    const double start = engine::Time::unscaledTime;
    cloud->SpawnCurrency("Coins", source, target, 6, "+6", [&] {
        ++calls;
        calledAt = engine::Time::unscaledTime - start;
        arrivedWhenCalled = cloud->ActiveClouds().at(0)->finishedCount;
    });
    EXPECT_EQ(Count("coin_appear"), 1);

    app.RunSeconds(0.5);
    auto state = engine::automation::AutomationState::Snapshot()["flyClouds"];
    ASSERT_EQ(state["active"].size(), 1u);
    EXPECT_EQ(state["active"][0], (nlohmann::json{{"kind", "Coins"}, {"elements", 6}, {"arrived", 0}, {"hit", false}}));

    double firstArrival = -1;
    while (!cloud->ActiveClouds().empty() && engine::Time::unscaledTime - start < 3) {
        app.RunFrames(1);
        if (firstArrival < 0 && (cloud->ActiveClouds().empty() || cloud->ActiveClouds()[0]->finishedCount > 0))
            firstArrival = engine::Time::unscaledTime - start;
    }
    app.RunSeconds(1);

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(arrivedWhenCalled, 0);
    EXPECT_DOUBLE_EQ(calledAt, firstArrival);
    EXPECT_GE(calledAt, 1.2);
    EXPECT_LE(calledAt, 1.4 + kStep);
    EXPECT_TRUE(cloud->ActiveClouds().empty());
    EXPECT_EQ(cloud->OverlayNode()->childCount(), 1u) << "only the pool is left, the helper point is gone";
    EXPECT_EQ(PooledNodes(), 6u);
    EXPECT_EQ(target->localScale, (engine::Vec2{1, 1}));

    // A second cloud reuses the pooled elements.
    cloud->SpawnCurrency("Coins", source, target, 6, "", [&] { ++calls; });
    app.RunSeconds(2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(PooledNodes(), 6u);
}

INSTANTIATE_TEST_SUITE_P(CurrencyCloud, CurrencyCloudTimeScaleTest, ::testing::Values(1.0f, 0.0f),
                         [](const auto& p) { return p.param > 0 ? "Running" : "Paused"; });

TEST_F(CurrencyCloudTest, UnregisteredNameLogsAndNeverCallsBack) {
    int calls = 0;
    cloud->SpawnCurrency("Gems", source, target, 3, "", [&] { ++calls; });
    EXPECT_TRUE(log.Has("Cloud with hash " + std::to_string(CurrencyCloud::HashOf("Gems")) + " isn't registered!"));
    EXPECT_TRUE(cloud->ActiveClouds().empty());
    app.RunSeconds(2);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(CurrencyCloudTest, RegisteringANameTwiceKeepsTheFirstKind) {
    cloud->RegisterCase({.name = "Coins", .emoji = "💎"});
    EXPECT_EQ(log.PlatformErrors(), std::vector<std::string>{"Cloud Coins already registered!"});
    EXPECT_TRUE(cloud->IsRegistered("Coins"));
    EXPECT_FALSE(cloud->IsRegistered("Gems"));

    cloud->SpawnCurrency("Coins", source, target, 2, "", nullptr);
    Node* helper = cloud->ActiveClouds().at(0)->helperPoint;
    ASSERT_EQ(helper->childCount(), 2u);
    for (auto& element : helper->children()) EXPECT_EQ(element->GetComponent<engine::ui::Image>()->emoji, "🪙");
}

// Ending the scene mid-flight pays out every cloud that has not called back yet, at once,
// and leaves nothing running.
TEST_F(CurrencyCloudTest, EndingTheSceneCallsBackCloudsStillInFlight) {
    int early = 0, late = 0;
    cloud->SpawnCurrency("Coins", source, target, 5, "", [&] { ++early; });
    app.RunSeconds(1.0);
    cloud->SpawnCurrency("Coins", source, target, 5, "", [&] { ++late; });
    app.RunSeconds(0.5);
    ASSERT_EQ(early, 1);
    ASSERT_EQ(late, 0);

    auto& scenes = engine::SceneManager::Instance();
    scenes.LoadScene(scenes.Register("NextScene", [](engine::SceneBuilder&) {}));
    app.RunFrames(1);  // the switch happens in this frame, 0.5 s into the second cloud
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(CurrencyCloud::instance, nullptr);
    EXPECT_EQ(engine::tween::TweenManager::Instance().ActiveCount(), 0u);

    app.RunSeconds(2);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
}

// Credit first, animate after: the balance moves with the call, the counter shows each credit
// when its first icon lands (two overlapping clouds catch up one after the other), and nothing
// is held back when there is nothing to fly to or the scene ends under the flight.
TEST_F(CurrencyCloudTest, CreditThenFlyPaysAtOnceAndTheCounterCatchesUpAsEachCloudLands) {
    auto* counter = game::CounterWidget::Create("Coins", source->node()->parent(), "🪙", {1, 0.8f, 0.2f, 1}, false);
    app.RunFrames(1);
    int balance = 100;
    counter->SetValue("100");
    auto pay = [&](int n) {
        return [&balance, counter, n] {
            balance += n;
            counter->SetValue(std::to_string(balance));
        };
    };
    auto landed = [&](const CurrencyCloud::Animation* a) {
        for (const auto& c : cloud->ActiveClouds())
            if (c.get() == a) return a->hit;
        return true;  // finished and gone
    };
    auto runUntilLanded = [&](const CurrencyCloud::Animation* a) {
        for (int i = 0; i < 400 && !landed(a); ++i) app.RunFrames(1);
        ASSERT_TRUE(landed(a));
    };

    CurrencyCloud::CreditThenFly("Coins", source, counter, 5, pay(5));
    const auto* first = cloud->ActiveClouds().back().get();
    EXPECT_EQ(balance, 105);
    EXPECT_EQ(counter->Value(), "100");
    app.RunSeconds(0.5);
    CurrencyCloud::CreditThenFly("Coins", source, counter, 3, pay(3));
    const auto* second = cloud->ActiveClouds().back().get();
    EXPECT_EQ(balance, 108);
    EXPECT_EQ(counter->Value(), "100");
    runUntilLanded(first);
    EXPECT_EQ(counter->Value(), "105") << "the first credit shows, the second still flies";
    runUntilLanded(second);
    EXPECT_EQ(counter->Value(), "108");

    CurrencyCloud::CreditThenFly("Gems", source, counter, 5, pay(1));  // no such kind
    CurrencyCloud::CreditThenFly("Coins", source, nullptr, 5, pay(1));   // no counter
    EXPECT_EQ(balance, 110);
    EXPECT_EQ(counter->Value(), "110");
    EXPECT_FALSE(counter->IsHeld());

    CurrencyCloud::CreditThenFly("Coins", source, counter, 5, pay(10));
    EXPECT_EQ(counter->Value(), "110");
    Node::Destroy(cloud->node());
    app.RunFrames(1);
    EXPECT_EQ(counter->Value(), "120") << "a cloud cut short lets the counter catch up";
    EXPECT_FALSE(counter->IsHeld());

    // A hold may outlive its counter.
    auto hold = counter->HoldValue();
    Node::Destroy(counter->node());
    app.RunFrames(1);
    hold.reset();
}

// A callback may take the whole service down (the scene goes away on a reward); the clouds
// still in flight are paid out there and then, and nothing touches the freed cloud.
TEST_F(CurrencyCloudTest, CallbackThatDestroysTheServiceIsSafe) {
    int later = 0;
    cloud->SpawnCurrency("Coins", source, target, 4, "", [&] { Node::Destroy(cloud->node()); });
    app.RunSeconds(0.3);
    cloud->SpawnCurrency("Coins", source, target, 4, "", [&] { ++later; });
    app.RunSeconds(1.5);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(CurrencyCloud::instance, nullptr);
    EXPECT_EQ(engine::tween::TweenManager::Instance().ActiveCount(), 0u);
}

// Arrivals during the first 80 % of the counter's pulse neither restart it nor play the
// collect sound; later ones do. Two clouds share the one counter.
TEST_F(CurrencyCloudTest, PulseIsNotRestartedInItsFirstEightyPercent) {
    cloud->SpawnCurrency("Coins", source, target, 20, "", nullptr);
    app.RunSeconds(0.3);
    cloud->SpawnCurrency("Coins", source, target, 20, "", nullptr);

    auto arrived = [&] {
        int n = 0;
        for (auto& c : cloud->ActiveClouds()) n += c->finishedCount;
        return n + (2 - static_cast<int>(cloud->ActiveClouds().size())) * 20;
    };
    double lastStart = -1;
    int starts = 0, suppressed = 0, arrivedBefore = arrived();
    float peak = 1;
    for (int frame = 0; frame < 200; ++frame) {
        int collectsBefore = Count("coin_collect");
        app.RunFrames(1);
        double now = engine::Time::unscaledTime;
        int arrivals = arrived() - arrivedBefore;
        arrivedBefore += arrivals;
        int pulses = Count("coin_collect") - collectsBefore;
        peak = std::max(peak, target->localScale.x);
        if (arrivals == 0) {
            EXPECT_EQ(pulses, 0);
            continue;
        }
        bool due = lastStart < 0 || now - lastStart >= 0.2;
        EXPECT_EQ(pulses, due ? 1 : 0) << "at " << now - lastStart << " s into the pulse";
        if (pulses > 0) {
            lastStart = now;
            ++starts;
        }
        suppressed += arrivals - pulses;
    }
    EXPECT_EQ(arrived(), 40);
    EXPECT_GE(starts, 2);
    EXPECT_GT(suppressed, 0);
    EXPECT_GT(peak, 1.15f);  // sampled at frame ends, so just short of the top
    EXPECT_LE(peak, 1.2f);
    EXPECT_EQ(target->localScale, (engine::Vec2{1, 1}));
}

// A frame mid-flight: coins bursting out of the board on their way to the coin counter.
TEST(CurrencyCloudPicture, CoinsFlyTowardsTheCounter) {
    test_support::HeadlessApp app{{.width = 540, .height = 960}};
    engine::Random::Seed(5);
    app.LoadEmptyScene();
    Node* pages = engine::ui::CreateCanvas("Pages", 0);
    engine::ui::CreatePanel("Backdrop", pages, game::Theme::Cream);
    RectTransform::Of(pages->GetChild(0))->Stretch();
    Node* header = engine::ui::CreatePanel("CoinCounter", pages, game::Theme::Panel, 40, 8);
    RectTransform::Of(header)->Anchor({0, 0}, {60, 80}, {340, 110});
    auto* icon = engine::ui::CreateEmoji("Icon", header, "🪙");
    RectTransform::Of(icon->node())->Anchor({0, 0.5f}, {20, 0}, {90, 90});
    auto* amount = engine::ui::CreateText("Amount", header, "1 250", 60, game::Theme::Ink, true);
    RectTransform::Of(amount->node())->Anchor({0, 0.5f}, {130, 0}, {200, 90});
    Node* board = engine::ui::CreatePanel("Board", pages, game::Theme::CreamDark, 30);
    RectTransform::Of(board)->Anchor({0.5f, 0.5f}, {0, 250}, {160, 160});

    auto* cloud = Node::Create("CurrencyCloud")->AddComponent<CurrencyCloud>();
    cloud->RegisterCase({.name = "Coins", .emoji = "🪙"});
    app.RunFrames(1);
    cloud->SpawnCurrency("Coins", RectTransform::Of(board), RectTransform::Of(icon->node()), 8, "", nullptr);
    app.RunSeconds(1.18);  // the burst is over and the coins are on their way in

    int visible = 0;
    for (auto& element : cloud->ActiveClouds().at(0)->helperPoint->children())
        visible += engine::ui::UISystem::IsVisible(element.get());
    EXPECT_EQ(visible, 8);

    test_support::TempDir dir("cloud");
    const char* wanted = std::getenv("CURRENCY_CLOUD_PNG");
    std::filesystem::path path = wanted ? std::filesystem::path(wanted) : dir / "cloud.png";
    std::string error;
    ASSERT_TRUE(app.app().Screenshot(path, &error)) << error;
    EXPECT_GT(std::filesystem::file_size(path), 0u);
}

}  // namespace
