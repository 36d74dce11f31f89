/*
 * Checks that haptic requests are recorded with their real time only while haptics are enabled,
 * and that listeners hear of actual changes only. A manual clock makes the recorded times exact.
 */
#include <gtest/gtest.h>

#include "engine/core/time.h"
#include "engine/platform/haptics.h"

using engine::Haptics;
using engine::HapticType;

TEST(HapticsTest, RequestsAreRecordedOnlyWhileEnabledAndTheSwitchIsAnnouncedOnce) {
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Time::SetClock(clock);
    Haptics haptics;
    std::vector<bool> changes;
    haptics.onEnabledChanged.Subscribe([&](bool on) { changes.push_back(on); });

    clock->Advance(2);
    EXPECT_TRUE(haptics.Play(HapticType::Heavy));
    haptics.SetEnabled(false);
    // Repeating the same value must not announce again, so the two changes seen are false, then
    // true.
    haptics.SetEnabled(false);
    EXPECT_FALSE(haptics.Play(HapticType::Success));
    EXPECT_FALSE(haptics.Play(HapticType::Light));
    haptics.SetEnabled(true);
    EXPECT_TRUE(haptics.Play(HapticType::Selection));

    auto requests = haptics.RecentRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, HapticType::Heavy);
    EXPECT_EQ(requests[1].type, HapticType::Selection);
    EXPECT_DOUBLE_EQ(requests[0].realtime, 2.0);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));

    // Together with the two accepted above this makes 102 requests, and the history must stay at
    // its cap.
    for (int i = 0; i < 100; ++i) haptics.Play(HapticType::Medium);
    EXPECT_EQ(haptics.RecentRequests().size(), Haptics::kRecentRequests);
    // The clock is shared through Time, so a new one is installed to keep the advanced time out of
    // later tests.
    engine::Time::SetClock(std::make_shared<engine::ManualClock>());
}
