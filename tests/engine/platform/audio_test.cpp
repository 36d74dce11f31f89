// The sound player without a device: what it records, the tones it makes, how it mixes them and
// how volume changes are announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "engine/core/time.h"
#include "engine/platform/audio.h"

using engine::Audio;
using engine::AudioType;

namespace {

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<engine::ManualClock>();
        engine::Time::SetClock(clock);
    }
    void TearDown() override { engine::Time::SetClock(std::make_shared<engine::ManualClock>()); }

    // Everything the voices would send to the device, until they have all ended.
    std::vector<float> Drain(Audio& audio) {
        std::vector<float> all;
        float block[256];
        for (int guard = 0; audio.VoiceCount() > 0 && guard < 10000; ++guard) {
            audio.Render(block, 256);
            all.insert(all.end(), block, block + 256);
        }
        return all;
    }
    static float Peak(const std::vector<float>& s) {
        float p = 0;
        for (float v : s) p = std::max(p, std::abs(v));
        return p;
    }

    std::shared_ptr<engine::ManualClock> clock;
};

}  // namespace

TEST_F(AudioTest, EveryRequestIsRecordedWithItsRealTimeAlsoWithoutADevice) {
    Audio audio;
    audio.Play("item_merge");  // before Init: recorded, nothing queued
    EXPECT_EQ(audio.VoiceCount(), 0u);

    audio.Init({.openDevice = false});
    EXPECT_FALSE(audio.deviceOpen());
    clock->Advance(1.5);
    audio.Play("button_sound");
    audio.Play("no_such_sound");
    audio.SetVolume(AudioType::Sfx, 0);
    audio.Play("coins_collect");

    struct Expected {
        const char* key;
        AudioType type;
        bool known;
        bool audible;
        double realtime;
    };
    const Expected expected[] = {
        {"item_merge", AudioType::Sfx, true, true, 0.0},
        {"button_sound", AudioType::Ui, true, true, 1.5},
        {"no_such_sound", AudioType::Sfx, false, true, 1.5},
        {"coins_collect", AudioType::Sfx, true, false, 1.5},
    };
    auto plays = audio.RecentPlays();
    ASSERT_EQ(plays.size(), std::size(expected));
    for (size_t i = 0; i < plays.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(plays[i].key, expected[i].key);
        EXPECT_EQ(plays[i].type, expected[i].type);
        EXPECT_EQ(plays[i].known, expected[i].known);
        EXPECT_EQ(plays[i].audible, expected[i].audible);
        EXPECT_DOUBLE_EQ(plays[i].realtime, expected[i].realtime);
    }
    // The muted one never became a voice.
    EXPECT_EQ(audio.VoiceCount(), 2u);

    // Only the newest requests are kept.
    for (int i = 0; i < 70; ++i) audio.Play(i % 2 ? "item_spawn" : "item_sell");
    plays = audio.RecentPlays();
    ASSERT_EQ(plays.size(), Audio::kRecentPlays);
    EXPECT_EQ(plays.back().key, "item_spawn");
    EXPECT_LE(audio.VoiceCount(), Audio::kMaxVoices);
}

TEST_F(AudioTest, TonesAreShortQuietAndStartAndEndAtSilence) {
    Audio audio;
    audio.Init({.openDevice = false, .sampleRate = 22050});
    const char* keys[] = {"button_sound", "item_merge",     "level_up",     "item_spawn",       "coins_collect",
                          "gems_collect", "energy_collect", "item_sell",    "item_delete",      "error",
                          "popup_open",   "popup_close",    "new_item",     "building_upgrade", "reward"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(Audio::IsKnownKey(key));
        const Audio::Clip* clip = audio.FindClip(key);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->sampleRate, 22050);
        EXPECT_GE(clip->Seconds(), 0.05);
        EXPECT_LE(clip->Seconds(), 0.4);
        float peak = Peak(clip->samples);
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(peak, 0.3f);
        EXPECT_LT(std::abs(clip->samples.front()), 0.02f);
        EXPECT_LT(std::abs(clip->samples.back()), 0.02f);
    }
    EXPECT_FALSE(Audio::IsKnownKey("no_such_sound"));
    EXPECT_FALSE(Audio::IsKnownKey(Audio::kDefaultKey));  // the stand-in is not a key of the game
}

TEST_F(AudioTest, MixingScalesByTheTypeVolumeAndUnknownKeysPlayTheDefaultClick) {
    Audio audio;
    audio.Init({.openDevice = false});
    const auto& merge = audio.FindClip("item_merge")->samples;

    audio.SetVolume(AudioType::Sfx, 0.5f);
    audio.Play("item_merge");
    auto mixed = Drain(audio);
    ASSERT_GE(mixed.size(), merge.size());
    for (size_t i = 0; i < merge.size(); i += 97) ASSERT_FLOAT_EQ(mixed[i], merge[i] * 0.5f) << i;
    EXPECT_EQ(Peak({mixed.begin() + merge.size(), mixed.end()}), 0.0f);

    // Muting a type silences its voices that are already playing.
    audio.Play("item_merge");
    float block[256];
    audio.Render(block, 256);
    audio.SetVolume(AudioType::Sfx, 0);
    EXPECT_EQ(Peak(Drain(audio)), 0.0f);

    audio.SetVolume(AudioType::Sfx, 1);
    audio.Play("mystery_key");
    auto click = Drain(audio);
    const auto& expected = audio.FindClip(Audio::kDefaultKey)->samples;
    ASSERT_GE(click.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), click.begin()));
}

TEST_F(AudioTest, AVolumeChangeIsAnnouncedOnceAndBadValuesAreRefused) {
    Audio audio;
    std::vector<std::pair<AudioType, float>> events;
    audio.onVolumeChanged.Subscribe([&](AudioType t, float v) { events.emplace_back(t, v); });

    audio.SetVolume(AudioType::Music, 0.25f);
    audio.SetVolume(AudioType::Music, 0.25f);  // unchanged: no event
    audio.SetVolume(AudioType::Ui, 3.0f);      // already 1 after clamping: no event
    audio.SetVolume(AudioType::Ui, -1.0f);     // clamped to 0
    audio.SetVolume(AudioType::Sfx, std::numeric_limits<float>::quiet_NaN());
    audio.SetVolume(static_cast<AudioType>(9), 0.5f);

    using P = std::pair<AudioType, float>;
    EXPECT_EQ(events, (std::vector<P>{{AudioType::Music, 0.25f}, {AudioType::Ui, 0.0f}}));
    EXPECT_FLOAT_EQ(audio.GetVolume(AudioType::Sfx), 1.0f);
    EXPECT_FALSE(audio.IsActive(AudioType::Ui));
    EXPECT_TRUE(audio.IsActive(AudioType::Music));
    EXPECT_EQ(audio.AllTypes().size(), 3u);
}

// The device callback mixes on its own thread while the game plays and changes volumes; run
// under ThreadSanitizer this shows the voice list and the volumes are guarded.
TEST_F(AudioTest, MixingOnAnotherThreadWhilePlayingAndChangingVolumes) {
    Audio audio;
    audio.Init({.openDevice = false});
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread device([&] {
        float block[128];
        while (!stop.load()) {
            audio.Render(block, 128);
            blocks.fetch_add(1);
        }
    });
    // Keeps going until the other thread has really mixed alongside.
    for (int i = 0; i < 2000 || blocks.load() < 50; ++i) {
        audio.Play(i % 2 ? "item_merge" : "button_sound");
        audio.SetVolume(i % 3 ? AudioType::Sfx : AudioType::Ui, static_cast<float>(i % 5) / 4.0f);
        if (i % 100 == 0) audio.RecentPlays();
    }
    stop = true;
    device.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_LE(audio.VoiceCount(), Audio::kMaxVoices);
}
