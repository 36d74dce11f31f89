// Particle bursts: where they appear, that they end on real time and go back to the pool, and
// that a layer destroyed under a flying burst harms nothing.
#include <gtest/gtest.h>

#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/particles.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "support/headless_app.h"

using engine::Node;
using engine::ui::ParticlePreset;
using engine::ui::Particles;
using engine::ui::RectTransform;

namespace {

// A few bursts of the kinds a game hands over; "Sparkle" is the one unknown keys play.
Particles::Presets TestPresets() {
    const engine::Color gold = engine::Color::FromRgb(0xF2B233), white{1, 1, 1, 1};
    return {
        {"Sparkle", {6, 1.0f, {"\u2728", ""}, {white, gold, white}, 120, 260, 40, 56, 0, 0.45f, 0.6f}},
        {"Merge", {12, 0.4f, {"\u2728", "\u2B50"}, {gold, white, white}, 260, 520, 22, 44, 200, 0.45f, 0.6f}},
        {"Appear", {8, 0.0f, {"", ""}, {white, white, gold}, 180, 320, 22, 36, 0, 0.4f, 0.55f}},
        {"Building Upgrade", {14, 0.5f, {"\u2B50", "\u2728"}, {gold, white, white}, 320, 620, 34, 60, 300, 0.5f, 0.6f}},
        {"Collect", {8, 0.0f, {"", ""}, {gold, gold, white}, 160, 300, 16, 28, 0, 0.35f, 0.5f}},
    };
}

class ParticlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.LoadEmptyScene();
        particles.SetPresets(TestPresets(), "Sparkle");
    }

    static int ActivePieces(Node* burst) {
        int n = 0;
        for (auto& ch : burst->children()) n += ch->activeSelf();
        return n;
    }

    test_support::HeadlessApp app;
    Particles particles;
};

}  // namespace

TEST_F(ParticlesTest, ABurstEndsOnRealTimeEvenWhilePausedAndIsReused) {
    engine::Time::timeScale = 0;
    Node* burst = particles.Play("Merge", {540, 960});
    ASSERT_NE(burst, nullptr);
    Node* overlay = particles.OverlayLayer();
    EXPECT_EQ(burst->parent(), overlay);
    EXPECT_EQ(overlay->GetComponent<engine::ui::Canvas>()->sortingOrder, Particles::kOverlaySortingOrder);
    EXPECT_EQ(particles.ActiveCount(), 1u);
    int pieces = ActivePieces(burst);
    EXPECT_GE(pieces, 6);
    EXPECT_LE(pieces, 14);

    app.RunSeconds(0.3);
    EXPECT_EQ(particles.ActiveCount(), 1u);
    app.RunSeconds(Particles::kMaxLifetime);
    EXPECT_EQ(particles.ActiveCount(), 0u);
    EXPECT_EQ(burst->parent(), particles.pool().Holder());
    EXPECT_FALSE(burst->activeSelf());
    EXPECT_EQ(particles.pool().IdleCount(), 1u);

    // The next effect, of another kind and unknown at that, flies on the same node.
    EXPECT_EQ(particles.Play("No Such Effect", {100, 100}), burst);
    EXPECT_EQ(ActivePieces(burst), 6);  // the generic sparkle
    EXPECT_EQ(particles.pool().CreatedCount(), 1u);
}

TEST_F(ParticlesTest, TheBurstCentreIsTheCanvasPointOnAnOffsetLayer) {
    Node* canvas = engine::ui::CreateCanvas("Board", 10);
    Node* layer = engine::ui::CreateUINode("Layer", canvas);
    RectTransform::Of(layer)->Anchor({0, 0}, {200, 300}, {400, 400});
    engine::ui::UISystem::Layout();

    Node* burst = particles.Play("Appear", {250, 420}, layer);
    ASSERT_EQ(burst->parent(), layer);
    engine::ui::UISystem::Layout();
    engine::Vec2 centre = RectTransform::Of(burst)->worldRect().Center();
    EXPECT_NEAR(centre.x, 250, 0.01);
    EXPECT_NEAR(centre.y, 420, 0.01);

    // A point that is not a point plays nothing.
    EXPECT_EQ(particles.Play("Appear", {NAN, 0}, layer), nullptr);
}

TEST_F(ParticlesTest, ALayerDestroyedMidFlightTakesItsBurstWithoutLeavingItInThePool) {
    Node* canvas = engine::ui::CreateCanvas("Board", 10);
    Node* doomed = particles.Play("Building Upgrade", {10, 10}, canvas);
    app.RunFrames(3);
    Node::Destroy(canvas);
    EXPECT_EQ(particles.ActiveCount(), 0u);
    app.RunSeconds(1.0);
    EXPECT_EQ(particles.pool().IdleCount(), 0u);

    Node* next = particles.Play("Collect", {10, 10});
    EXPECT_FALSE(next->IsDestroyed());
    EXPECT_EQ(particles.pool().CreatedCount(), 2u);
    (void)doomed;
}

// Without presets every key still plays, the plain burst; a preset asking for no pieces or for more
// than a burst holds still flies, ends and goes back to the pool.
TEST_F(ParticlesTest, WithoutAPresetThePlainBurstPlaysAndEveryBurstEnds) {
    Particles bare;
    Node* plain = bare.Play("Merge", {100, 100});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->name(), "Particles default");
    EXPECT_EQ(ActivePieces(plain), 6);
    for (auto& piece : plain->children()) {
        if (piece->activeSelf()) {
            EXPECT_TRUE(piece->GetComponent<engine::ui::Image>()->emoji.empty());
        }
    }

    ParticlePreset none, many;
    none.count = 0;
    many.count = 99;
    bare.SetPresets({{"None", none}, {"Many", many}});
    EXPECT_TRUE(bare.IsKnownKey("None"));
    EXPECT_FALSE(bare.IsKnownKey("Merge"));
    Node* one = bare.Play("None", {100, 100});
    Node* all = bare.Play("Many", {100, 100});
    EXPECT_EQ(ActivePieces(one), 1);
    EXPECT_EQ(ActivePieces(all), Particles::kMaxPieces);
    app.RunSeconds(Particles::kMaxLifetime + 0.1);
    EXPECT_EQ(bare.ActiveCount(), 0u);
    EXPECT_EQ(bare.pool().IdleCount(), 3u);
    bare.Clear();
}
