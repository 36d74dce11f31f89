#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"

namespace engine {

// Volume groups of the audio player. The integer values are persisted; never renumber.
enum class AudioType : int32_t { Sfx = 0, Music = 1, Ui = 2 };

// The game's sound player. Every sound is a short tone made at start (a few sine or triangle
// notes under an envelope), played by key:
//   Audio::Instance().Play("item_merge");
// A key that has no tone plays a soft default click. Every request is recorded, also when
// nothing can be heard, so that tests and automation can see what the game asked for.
//
// Mixing happens on the audio device's thread: Play queues a voice under a lock and the device
// callback mixes the voices, scaled by the volume of their type. Without a device (headless runs,
// machines without sound) the player is silent but works the same.
class Audio {
public:
    struct Options {
        bool openDevice = true;
        int sampleRate = 44100;  // when no device decides otherwise
    };
    struct Clip {
        std::vector<float> samples;  // mono, -1..1
        int sampleRate = 44100;
        AudioType type = AudioType::Sfx;
        double Seconds() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0; }
    };
    struct PlayRecord {
        std::string key;
        AudioType type = AudioType::Sfx;
        double realtime = 0;  // Time::realtimeSinceStartup() of the request
        bool known = true;    // false: the default click stood in
        bool audible = true;  // false: its type was muted
    };

    static constexpr size_t kRecentPlays = 64;
    static constexpr size_t kMaxVoices = 24;
    static constexpr std::string_view kDefaultKey = "default_click";

    Audio();
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    static Audio& Instance();

    // Makes the tones and, when asked, opens the audio device. Without a device it stays silent
    // and logs why once. Calling it again restarts the player (volumes are kept).
    void Init(Options options);
    void Init() { Init(Options{}); }
    // Closes the device and forgets the voices and the recent plays; volumes go back to 1.
    void Shutdown();
    bool initialized() const { return initialized_; }
    bool deviceOpen() const { return device_ != 0; }

    // Plays under the type the key was made for; a key without a tone plays the default click
    // as Sfx. Before Init the request is only recorded.
    void Play(std::string_view key);
    void Play(std::string_view key, AudioType type);

    static std::span<const AudioType> AllTypes();
    // Clamped to 0..1; a non-finite value or an unknown type is refused with a warning. Raises
    // onVolumeChanged once when the value changed.
    void SetVolume(AudioType type, float volume);
    float GetVolume(AudioType type) const;
    bool IsActive(AudioType type) const { return GetVolume(type) > 0; }
    Event<AudioType, float> onVolumeChanged;

    // The last kRecentPlays requests, oldest first.
    std::vector<PlayRecord> RecentPlays() const;
    void ClearRecentPlays();
    // The tone of a key (after Init), or null.
    const Clip* FindClip(std::string_view key) const;
    // Whether a key has a tone of its own (before or after Init).
    static bool IsKnownKey(std::string_view key);

    // Mixes the next frames of every playing voice into out (mono floats, overwritten). The
    // device callback calls it; without a device a test may call it to hear what would play.
    void Render(float* out, int frames);
    size_t VoiceCount() const;

private:
    struct Voice {
        std::shared_ptr<const Clip> clip;
        size_t position = 0;
        AudioType type = AudioType::Sfx;
    };
    static void Callback(void* user, uint8_t* stream, int length);
    void Record(std::string_view key, AudioType type, bool known, bool audible);
    static int Index(AudioType type) { return static_cast<int>(type); }
    static bool Valid(AudioType type) { return Index(type) >= 0 && Index(type) < 3; }

    bool initialized_ = false;
    uint32_t device_ = 0;
    bool ownsSubsystem_ = false;
    std::map<std::string, std::shared_ptr<const Clip>, std::less<>> clips_;
    std::array<std::atomic<float>, 3> volumes_;
    mutable std::mutex voicesMutex_;
    std::vector<Voice> voices_;
    std::deque<PlayRecord> recent_;
};

}  // namespace engine
