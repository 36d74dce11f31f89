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

// The sound player. Every sound is a short tone made at start from a definition the game hands
// over (a few sine or triangle notes under an envelope), played by key:
//   audio.SetTones(tones);   // key -> Tone
//   audio.Play("chime");
// A key that has no tone plays a soft default click, the one tone the player knows by itself.
// Every request is recorded, also when nothing can be heard, so that tests and automation can
// see what was asked for.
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
    enum class Wave { Sine, Triangle };
    struct Note {
        float freq = 440;     // Hz at the start
        float glideTo = 0;    // Hz at the end, 0 for a steady pitch
        float start = 0;      // seconds into the tone
        float length = 0.1f;  // seconds
        Wave wave = Wave::Sine;
        float gain = 1;       // relative to the other notes of the tone; peaks are normalised
    };
    struct Tone {
        AudioType type = AudioType::Sfx;
        std::vector<Note> notes;
    };
    using ToneTable = std::map<std::string, Tone, std::less<>>;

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
    // Notes that are not finite, start before 0, have no length or a pitch of 0, or end later than
    // this are left out of their tone.
    static constexpr float kMaxToneSeconds = 5.0f;

    Audio();
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    static Audio& Instance();

    // The tones played by key. Taken at once for telling known keys from unknown ones; made into
    // sound at Init, or right away when the player is already running. An entry under kDefaultKey
    // replaces the built-in click.
    void SetTones(ToneTable tones);

    // Makes the tones and, when asked, opens the audio device. Without a device it stays silent
    // and logs why once. Calling it again restarts the player (volumes are kept).
    void Init(Options options);
    void Init() { Init(Options{}); }
    // Closes the device and forgets the voices and the recent plays; volumes go back to 1. The
    // tones are kept.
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
    // Whether a key has a tone of its own (before or after Init); the default click is not one.
    bool IsKnownKey(std::string_view key) const;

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
    void MakeClips();
    static int Index(AudioType type) { return static_cast<int>(type); }
    static bool Valid(AudioType type) { return Index(type) >= 0 && Index(type) < 3; }

    bool initialized_ = false;
    int sampleRate_ = 44100;
    uint32_t device_ = 0;
    bool ownsSubsystem_ = false;
    ToneTable tones_;
    std::map<std::string, std::shared_ptr<const Clip>, std::less<>> clips_;
    std::array<std::atomic<float>, 3> volumes_;
    mutable std::mutex voicesMutex_;
    std::vector<Voice> voices_;
    std::deque<PlayRecord> recent_;
};

}  // namespace engine
