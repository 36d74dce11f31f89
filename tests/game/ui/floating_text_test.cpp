// Named floating texts: the shipped cases, look-up, placement inside the screen, the animations
// of each kind on real time, the pools, and configuration errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/random.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "floating_text_fixture.h"
#include "game/ui/floating_text_automation.h"
#include "game/ui/floating_text_behavior.h"
#include "game/ui/floating_text_config.h"
#include "game/ui/floating_text_following_behavior.h"
#include "game/ui/floating_text_hit_behavior.h"
#include "game/ui/floating_text_label.h"
#include "support/temp_dir.h"

using engine::Vec2;
using engine::ui::RectTransform;
using game::FloatingTextBehavior;
using game::FloatingTextController;

namespace {

// The path starts at the source tree's assets, a macro the build has to define. Because the tests
// read the real config, a change to a shipped text, size or colour there can fail the checks
// below.
std::filesystem::path ShippedConfig() {
    return std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" / "floating_texts.json";
}

// Each test starts with the shipped cases loaded and their pools filled. A test that needs other
// cases edits floatingTextCases and calls Init again.
class FloatingTextTest : public ft_test::FloatingTextFixture {
protected:
    // The order matters: the base creates the scene and the controller, LoadConfig fills the case
    // list, and Init turns that list into cases that can be looked up and spawned. A failed load
    // is fatal here, so gtest skips the test body instead of running it against an empty
    // controller.
    void SetUp() override {
        FloatingTextFixture::SetUp();
        std::string error;
        ASSERT_TRUE(controller->LoadConfig(ShippedConfig(), &error)) << error;
        controller->Init();
        app.RunFrames(1);
    }

    RectTransform* Rect(FloatingTextBehavior* b) { return RectTransform::Of(b->node()); }
};

TEST_F(FloatingTextTest, TheShippedCasesLoadCleanly) {
    struct Expected {
        const char* name;
        const char* kind;
        const char* text;
    };
    // Passing an empty text to the spawn asks for the case's own wording, which is why e.text can
    // be compared with what the bubble-free call returns.
    for (const Expected& e : {Expected{"new_item", "ui", "New Item!"}, Expected{"spawner_hint", "ui", "No Space!"},
                              Expected{"spawner_great", "hit", "Great!"}}) {
        SCOPED_TRACE(e.name);
        FloatingTextBehavior* b = controller->SpawnFloatingText(e.name, "", {540, 900});
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->Kind(), e.kind);
        EXPECT_EQ(b->CurrentText(), e.text);
        EXPECT_TRUE(b->node()->activeInHierarchy());
    }
    // The streamed front() is evaluated only when the check fails, that is when there is at least
    // one line, so an empty log is never indexed.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front().text;
    // Notices read like the "No Space!" text.
    EXPECT_EQ(controller->noticeStyle.fontSize, 52);
    EXPECT_TRUE(controller->noticeStyle.bold);
}

// Lookup works by name or by the name's hash. A miss gives null rather than a fallback text, so
// callers have to check the result.
TEST_F(FloatingTextTest, UnknownNamesGiveNothingAndHashesFindKnownOnes) {
    EXPECT_EQ(controller->SpawnFloatingText("no_such_text", "?", {100, 100}), nullptr);
    EXPECT_EQ(controller->GetFloatingText("no_such_text"), nullptr);
    EXPECT_EQ(controller->SpawnFloatingText(FloatingTextController::NameHash(""), "?", {100, 100}), nullptr);
    FloatingTextBehavior* b =
        controller->SpawnFloatingText(FloatingTextController::NameHash("spawner_hint"), "", {100, 100});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->CurrentText(), "No Space!");
}

TEST_F(FloatingTextTest, SpawnedTextsStayInsideTheScreenMargin) {
    // "New Item!" measures 9 x 32 by 76.8 at size 64; the canvas is 1080 x 1920, the margin 24.
    struct Case {
        Vec2 position;
        float scale;
        Vec2 expected;
    };
    // The position is the text's centre, so each limit is half the scaled size plus the margin. At
    // scale 1 the left limit is 288 / 2 + 24 = 168 and the bottom one 1920 - 38.4 - 24 = 1857.6.
    // At scale 2 the halves double: the right limit is 1080 - 288 - 24 = 768, the top one 76.8 +
    // 24 = 100.8. A NaN coordinate becomes the middle of its axis, while the other one is kept.
    const Case cases[] = {
        {{540, 960}, 1, {540, 960}},
        {{-500, 5000}, 1, {144 + 24, 1920 - 38.4f - 24}},
        {{2000, -10}, 2, {1080 - 288 - 24, 76.8f + 24}},
        {{NAN, 700}, 1, {540, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << ", " << c.position.y << " x" << c.scale);
        FloatingTextBehavior* b = controller->SpawnFloatingText("new_item", "", c.position, std::nullopt, c.scale);
        ASSERT_NE(b, nullptr);
        // No frame runs between the spawn and these checks, so the clamping has to be done within
        // the spawn call.
        EXPECT_NEAR(b->CanvasPosition().x, c.expected.x, 0.05);
        EXPECT_NEAR(b->CanvasPosition().y, c.expected.y, 0.05);
    }
}

TEST_F(FloatingTextTest, TheUITextPopsUpDriftsAndHidesOnRealTime) {
    // With game time stopped, the text can only move if its animation runs on unscaled time.
    engine::Time::timeScale = 0;
    int completed = 0;
    FloatingTextBehavior* b = controller->SpawnFloatingText("new_item", "", {540, 960}, std::nullopt, 1.0f,
                                                            engine::Color{1, 1, 1, 0.2f});
    ASSERT_NE(b, nullptr);
    b->OnAnimationCompleted.Subscribe([&](FloatingTextBehavior*) { ++completed; });
    EXPECT_EQ(Rect(b)->localScale, (Vec2{0, 0}));
    // White keeps the case's gold; the alpha is forced opaque.
    EXPECT_EQ(b->text->color, (engine::Color{1, 0xC9 / 255.0f, 0x3C / 255.0f, 1}));

    // Half a second is 32 frames of 1/64 s: the pop has reached full size while the drift, which
    // ends 160 higher at y = 800, is already past 860.
    Run(0.5);
    EXPECT_NEAR(Rect(b)->localScale.x, 1, 1e-4);
    EXPECT_LT(b->CanvasPosition().y, 960 - 100);  // on its way up
    Run(0.8);
    EXPECT_FALSE(b->node()->activeSelf());
    EXPECT_NEAR(b->CanvasPosition().y, 960 - 160, 0.05);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(b->InPool());
}

TEST_F(FloatingTextTest, TheHitTextLandsTiltedAndStraightensUp) {
    // The seed makes the twelve random tilts repeatable, so the check that both sides turned up
    // gives the same answer on each run.
    engine::Random::Seed(7);
    std::set<float> sides;
    for (int i = 0; i < 12; ++i) {
        FloatingTextBehavior* b = controller->SpawnFloatingText("spawner_great", "", {540, 960}, std::nullopt, 0.5f);
        ASSERT_NE(b, nullptr);
        // The spawn scale multiplies the landing size: 1.8 * 0.5 = 0.9.
        EXPECT_FLOAT_EQ(Rect(b)->localScale.x, 1.8f * 0.5f);
        EXPECT_EQ(b->rotation.x, 70);
        sides.insert(b->rotation.z);
        Run(1.0);
        EXPECT_FALSE(b->node()->activeSelf());
        // Back in the pool the sideways tilt is zero and the scale is 1, so the 0.5 of this round
        // doesn't leak into the next use. The 70 degrees about x stay.
        EXPECT_EQ(b->rotation, (engine::Vec3{70, 0, 0}));
        EXPECT_FLOAT_EQ(Rect(b)->localScale.x, 1);
        EXPECT_TRUE(b->InPool());
    }
    EXPECT_EQ(sides, (std::set<float>{-18, 18}));
}

TEST_F(FloatingTextTest, PoolsGrowWhenBusyAndReuseFinishedTexts) {
    game::RegisterFloatingTextAutomation();
    const game::FloatingTextCase* c = controller->FindCase("new_item");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Instances().size(), 3u);
    // A set of pointers: four entries after four spawns prove that no text still on screen was
    // handed out again. The pool starts with three, so the fourth spawn has to add one.
    std::set<FloatingTextBehavior*> used;
    for (int i = 0; i < 4; ++i) used.insert(controller->SpawnFloatingText("new_item", "Item " + std::to_string(i), {540, 900}));
    EXPECT_EQ(used.size(), 4u);
    EXPECT_EQ(c->Instances().size(), 4u);
    auto texts = engine::automation::AutomationState::Snapshot()["floatingTexts"];
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], (nlohmann::json{{"name", "new_item"}, {"text", "Item 0"}}));

    Run(1.5);
    EXPECT_EQ(engine::automation::AutomationState::Snapshot()["floatingTexts"], nlohmann::json::array());
    // All four have finished by now, so the spawn must return one of them and the pool stays at
    // four.
    EXPECT_TRUE(used.count(controller->SpawnFloatingText("new_item", "", {540, 900})));
    EXPECT_EQ(c->Instances().size(), 4u);
    // The registry is reached through static calls and isn't part of the fixture, so the entries
    // are removed by hand before the controller goes away.
    engine::automation::AutomationState::Unregister("notices");
    engine::automation::AutomationState::Unregister("floatingTexts");
}

TEST_F(FloatingTextTest, UnloadReturnsEverythingAndClearsNotices) {
    FloatingTextBehavior* a = controller->SpawnFloatingText("new_item", "", {540, 900});
    FloatingTextBehavior* b = controller->SpawnFloatingText("spawner_great", "", {540, 900});
    FloatingTextController::Show("bye", {});
    controller->Unload();
    EXPECT_TRUE(controller->notices().empty());
    // Both texts are still mid-animation, so Unload itself has to hide them and hand them back.
    for (FloatingTextBehavior* t : {a, b}) {
        EXPECT_FALSE(t->node()->activeSelf());
        EXPECT_TRUE(t->InPool());
    }
}

TEST_F(FloatingTextTest, AFollowingTextStaysWithItsTargetUntilItGoes) {
    game::FloatingTextTemplate t;
    t.kind = "following";
    t.text = "Drag me";
    controller->floatingTextCases.emplace_back("follow", game::MakeFloatingTextFactory(t));
    // A case added to the list can't be spawned until Init has run over it.
    controller->Init();

    engine::Node* canvas = engine::ui::CreateCanvas("Board", 0);
    auto* target = RectTransform::Of(engine::ui::CreateUINode("Item", canvas));
    target->Anchor({0, 0}, {300, 800}, {100, 100});
    app.RunFrames(1);

    // The spawn returns the base type, and Follow exists on the following kind. The cast also
    // gives null if the factory built another kind.
    auto* b = dynamic_cast<game::FloatingTextFollowingBehavior*>(controller->SpawnFloatingText("follow", "", {0, 0}));
    ASSERT_NE(b, nullptr);
    int completed = 0;
    b->OnAnimationCompleted.Subscribe([&](FloatingTextBehavior*) { ++completed; });
    b->Follow(target, {0, -90});
    // The target moves after Follow was called, so a text that read the position just once would
    // fail here.
    target->anchoredPosition = {600, 400};
    app.RunFrames(2);
    // The item's centre is at (650, 450).
    EXPECT_NEAR(b->CanvasPosition().x, 650, 0.05);
    EXPECT_NEAR(b->CanvasPosition().y, 450 - 90, 0.05);

    // Losing the target ends the text as a normal completion: it hides and reports once, without
    // needing a call from its owner.
    engine::Node::Destroy(target->node());
    app.RunFrames(1);
    EXPECT_FALSE(b->node()->activeSelf());
    EXPECT_EQ(completed, 1);
}

TEST_F(FloatingTextTest, InitNamesCasesWithoutANameOrATemplate) {
    log.Clear();
    game::FloatingTextTemplate t;
    controller->floatingTextCases.clear();
    controller->floatingTextCases.emplace_back("", game::MakeFloatingTextFactory(t));
    controller->floatingTextCases.emplace_back("lonely", nullptr);
    controller->floatingTextCases.emplace_back("fine", game::MakeFloatingTextFactory(t));
    controller->Init();
    // The whole list is compared, so the order counts and the valid third case must add no error.
    // The spawn below shows that the bad entries before it don't stop it from being set up.
    EXPECT_EQ(log.PlatformErrors(),
              (std::vector<std::string>{
                  "[Floating Text]: Floating Text initialization failed. A unique name (ID) must be provided. Please "
                  "ensure the 'name' field is not empty before proceeding.",
                  "Floating Text (lonely) initialization failed. No Floating Text Behavior linked. Please assign a "
                  "valid Floating Text Behavior before proceeding."}));
    EXPECT_EQ(controller->FindCase("lonely"), nullptr);
    EXPECT_NE(controller->SpawnFloatingText("fine", "ok", {540, 900}), nullptr);
}

TEST_F(FloatingTextTest, BadConfigurationIsReportedAndKeepsDefaults) {
    std::vector<std::string> problems;
    const auto config = nlohmann::json::parse(R"({
        "maxNotifications": "three",
        "notificationInterval": 0.2,
        "floatingTextCases": [
            {"name": "odd", "behavior": "wobble"},
            5,
            {"name": "slow", "behavior": "ui", "time": "slow", "easing": "Sideways", "color": "red"}
        ]})");
    // Bad values don't make the call fail: it returns true, reports each one and still applies the
    // good ones, such as the interval of 0.2.
    ASSERT_TRUE(game::ApplyFloatingTextConfig(*controller, config, &problems));
    EXPECT_EQ(controller->maxNotifications, 3);
    EXPECT_FLOAT_EQ(controller->notificationInterval, 0.2f);
    EXPECT_EQ(problems.size(), 6u);
    for (const char* part : {"settings.maxNotifications", "floatingTextCases[0].behavior", "floatingTextCases[1]",
                             "floatingTextCases[2].time", "floatingTextCases[2].easing", "floatingTextCases[2].color"})
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](auto& p) { return p.starts_with(part); }))
            << part;
    // The new list replaces the shipped cases. The bare 5 is dropped, while "odd" keeps its entry
    // without a usable behavior, and it is Init that leaves it out of the lookup.
    ASSERT_EQ(controller->floatingTextCases.size(), 2u);
    controller->Init();
    EXPECT_EQ(controller->FindCase("odd"), nullptr);
    EXPECT_NE(controller->SpawnFloatingText("slow", "still works", {540, 900}), nullptr);

    // Only the wrong overall shape is refused: an array where an object is expected.
    EXPECT_FALSE(game::ApplyFloatingTextConfig(*controller, nlohmann::json::array(), &problems));
    test_support::TempDir dir("floating-texts");
    std::string error;
    EXPECT_FALSE(controller->LoadConfig(dir / "missing.json", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // LoadConfig opens the file.
    std::ofstream(dir / "broken.json") << "{ not json";
    EXPECT_FALSE(controller->LoadConfig(dir / "broken.json", &error));
    EXPECT_NE(error.find("not valid JSON"), std::string::npos);
}

}  // namespace
