// The engine knows no sprite names of its own; the render suites draw the ones a game registers,
// so every test of them starts with these in the registry.
#include <gtest/gtest.h>

#include "engine/render/rich_text.h"

namespace {

class TestSprites : public ::testing::Environment {
public:
    void SetUp() override {
        const char* sprites[][2] = {
            {"Coins", "\U0001FA99"}, {"Gems", "\U0001F48E"}, {"Energy", "\u26A1"}, {"Exp", "\u2B50"},
            {"Star", "\u2B50"},      {"Lock", "\U0001F512"}, {"Heart", "\u2764\uFE0F"},
        };
        for (const auto& [name, emoji] : sprites) engine::render::RegisterSprite(name, emoji);
    }
};

[[maybe_unused]] ::testing::Environment* const kTestSprites = ::testing::AddGlobalTestEnvironment(new TestSprites);

}  // namespace
