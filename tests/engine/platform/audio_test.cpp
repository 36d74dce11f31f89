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

// A few tones of the kinds a game hands over: an interface blip, a chord, a glide.
Audio::ToneTable TestTones() {
    using W = Audio::Wave;
    return {
        {"button_sound", {AudioType::Ui, {{880, 0, 0, 0.06f, W::Triangle, 1}, {1318.51f, 0, 0, 0.04f, W::Sine, 0.3f}}}},
        {"item_merge",
         {AudioType::Sfx,
          {{523.25f, 0, 0, 0.1f, W::Sine, 1}, {783.99f, 0, 0.07f, 0.14f, W::Sine, 1}, {1046.5f, 0, 0.1f, 0.13f, W::Triangle, 0.35f}}}},
        {"item_spawn", {AudioType::Sfx, {{600, 900, 0, 0.12f, W::Sine, 1}}}},
        {"item_sell", {AudioType::Sfx, {{783.99f, 0, 0, 0.08f, W::Sine, 1}, {1046.5f, 0, 0.06f, 0.14f, W::Sine, 1}}}},
        {"coins_collect", {AudioType::Sfx, {{987.77f, 0, 0, 0.07f, W::Sine, 1}, {1318.51f, 0, 0.05f, 0.13f, W::Sine, 1}}}},
    };
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<engine::ManualClock>();
        engine::Time::SetClock(clock);
        audio.SetTones(TestTones());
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
    Audio audio;
};

}  // namespace

TEST_F(AudioTest, EveryRequestIsRecordedWithItsRealTimeAlsoWithoutADevice) {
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
    audio.Init({.openDevice = false, .sampleRate = 22050});
    for (const auto& [key, tone] : TestTones()) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(audio.IsKnownKey(key));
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
    EXPECT_FALSE(audio.IsKnownKey("no_such_sound"));
    EXPECT_FALSE(audio.IsKnownKey(Audio::kDefaultKey));  // the stand-in is not a key of the game
}

// The table can change while the player runs, a bad note costs only itself, and the table's own
// click stands in for unknown keys.
TEST_F(AudioTest, TonesHandedOverWhileRunningAreMadeAtOnceAndUnusableNotesAreLeftOut) {
    audio.Init({.openDevice = false, .sampleRate = 22050});
    EXPECT_FALSE(audio.IsKnownKey("chime"));
    using W = Audio::Wave;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto tones = TestTones();
    tones["chime"] = {AudioType::Ui,
                      {{1000, 0, 0, 0.1f, W::Sine, 1},
                       {nan, 0, 0, 0.1f, W::Sine, 1},
                       {500, 0, -1, 0.5f, W::Sine, 1},
                       {500, 0, 0, Audio::kMaxToneSeconds + 1, W::Sine, 1}}};
    tones["hush"] = {AudioType::Sfx, {{0, 0, 0, 0.1f, W::Sine, 1}}};
    audio.SetTones(tones);

    const Audio::Clip* chime = audio.FindClip("chime");
    ASSERT_NE(chime, nullptr);
    EXPECT_TRUE(audio.IsKnownKey("chime"));
    EXPECT_EQ(chime->sampleRate, 22050);
    EXPECT_EQ(chime->type, AudioType::Ui);
    EXPECT_NEAR(chime->Seconds(), 0.1, 0.001);  // only the usable note
    EXPECT_NEAR(Peak(chime->samples), 0.22f, 0.001f);
    ASSERT_NE(audio.FindClip("hush"), nullptr);
    EXPECT_TRUE(audio.FindClip("hush")->samples.empty());
    audio.Play("hush");
    audio.Play("chime");
    EXPECT_GT(Peak(Drain(audio)), 0.1f);

    tones[std::string(Audio::kDefaultKey)] = {AudioType::Sfx, {{300, 0, 0, 0.2f, W::Sine, 1}}};
    audio.SetTones(tones);
    EXPECT_NEAR(audio.FindClip(Audio::kDefaultKey)->Seconds(), 0.2, 0.001);
    EXPECT_FALSE(audio.IsKnownKey(Audio::kDefaultKey));
    audio.Shutdown();
    EXPECT_TRUE(audio.IsKnownKey("chime"));  // the table outlives a restart of the player
}

TEST_F(AudioTest, MixingScalesByTheTypeVolumeAndUnknownKeysPlayTheDefaultClick) {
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
