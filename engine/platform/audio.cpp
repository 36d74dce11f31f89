/*
 * Turns short note descriptions into mono float clips and mixes the ones being played into the
 * device's buffer. Init settles the sample rate, synthesises a clip for each tone and only then
 * starts the device. Play queues a voice that points at a finished clip; Render, run by the device
 * callback, adds the voices together and drops those that have ended. The two threads share
 * voices_ under voicesMutex_ and read volumes_ as atomics. The tones, clips and recent plays have
 * no lock, so the calls that use them belong on one thread.
 */
#include "engine/platform/audio.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

namespace {

using Tone = Audio::Tone;
using Wave = Audio::Wave;

// What a key without a tone of its own plays.
const Tone& DefaultClick() {
    static const Tone click{AudioType::Sfx, {{660, 0, 0, 0.05f, Wave::Triangle, 1}}};
    return click;
}

// Interface blips sit a little under the game sounds.
float PeakFor(AudioType type) { return type == AudioType::Ui ? 0.22f : 0.28f; }

// The limit on a note's end also bounds the buffer Synthesise allocates: 5 s at 44100 Hz is 220500
// samples.
bool Usable(const Audio::Note& n) {
    for (float v : {n.freq, n.glideTo, n.start, n.length, n.gain})
        if (!std::isfinite(v)) return false;
    return n.freq > 0 && n.glideTo >= 0 && n.start >= 0 && n.length > 0 &&
           n.start + n.length <= Audio::kMaxToneSeconds;
}

// The latest end of a usable note sets the length, the notes are summed into that buffer, and the
// sum is scaled to a fixed peak. A tone without a usable note gives an empty clip, whose voice
// Render drops on its next pass.
std::vector<float> Synthesise(const Tone& tone, int rate) {
    if (rate <= 0) return {};
    float total = 0;
    for (auto& n : tone.notes)
        if (Usable(n)) total = std::max(total, n.start + n.length);
    std::vector<float> out(static_cast<size_t>(std::ceil(total * rate)), 0.0f);
    constexpr float kTwoPi = 6.28318531f;
    constexpr float kAttack = 0.005f;
    constexpr float kTail = 0.008f;  // a last linear fade so that no note ends in a click
    for (auto& n : tone.notes) {
        if (!Usable(n)) continue;
        size_t first = static_cast<size_t>(n.start * rate);
        size_t count = static_cast<size_t>(n.length * rate);
        double phase = 0;
        for (size_t i = 0; i < count && first + i < out.size(); ++i) {
            float t = static_cast<float>(i) / rate;
            float u = t / n.length;
            float freq = n.glideTo > 0 ? n.freq + (n.glideTo - n.freq) * u : n.freq;
            // The phase is summed step by step because freq * t would overshoot the pitch during a
            // glide. Keeping only the fraction of a cycle holds the precision over long notes.
            phase += static_cast<double>(freq) / rate;
            phase -= std::floor(phase);
            float p = static_cast<float>(phase);
            // The triangle rises from -1 at p = 0 through 0 at 0.25 to 1 at 0.5, then falls back.
            float wave = n.wave == Wave::Sine ? std::sin(kTwoPi * p) : 1.0f - 4.0f * std::abs(p - 0.5f);
            float env = std::min(1.0f, t / kAttack) * std::exp(-3.0f * u);
            float left = n.length - t;
            if (left < kTail) env *= std::max(0.0f, left / kTail);
            out[first + i] += wave * env * n.gain;
        }
    }
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::abs(s));
    // Overlapping notes can add up past 1: an Sfx tone peaking at 1.6 gets k = 0.28 / 1.6 = 0.175.
    // A silent tone would divide by zero, so it stays as it is.
    if (peak > 0) {
        float k = PeakFor(tone.type) / peak;
        for (float& s : out) s *= k;
    }
    return out;
}

}  // namespace

Audio::Audio() {
    // An atomic float starts at zero, which IsActive would take for muted.
    for (auto& v : volumes_) v.store(1.0f);
}

Audio::~Audio() {
    // At exit SDL may be gone already; only close what is still ours.
    if (device_ != 0 && SDL_WasInit(SDL_INIT_AUDIO)) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

Audio& Audio::Instance() {
    static Audio instance;
    return instance;
}

std::span<const AudioType> Audio::AllTypes() {
    static constexpr std::array<AudioType, 3> types{AudioType::Sfx, AudioType::Music, AudioType::Ui};
    return types;
}

// The default key counts as unknown even when the table replaces its tone, so it is recorded that
// way and plays as Sfx unless a type is given.
bool Audio::IsKnownKey(std::string_view key) const { return key != kDefaultKey && tones_.find(key) != tones_.end(); }

void Audio::SetTones(ToneTable tones) {
    tones_ = std::move(tones);
    // Voices already playing keep their clips; only what is played from now on changes.
    if (initialized_) MakeClips();
}

void Audio::MakeClips() {
    clips_.clear();
    auto make = [&](const std::string& key, const Tone& tone) {
        auto clip = std::make_shared<Clip>();
        clip->samples = Synthesise(tone, sampleRate_);
        clip->sampleRate = sampleRate_;
        clip->type = tone.type;
        clips_[key] = std::move(clip);
    };
    // The built-in click goes in first so that a table entry under the same key overwrites it.
    make(std::string(kDefaultKey), DefaultClick());
    for (const auto& [key, tone] : tones_) make(key, tone);
}

void Audio::Init(Options options) {
    if (initialized_) {
        // Shutdown sets the volumes back to 1, so they are carried across it here.
        float kept[3];
        for (int i = 0; i < 3; ++i) kept[i] = volumes_[i].load();
        Shutdown();
        for (int i = 0; i < 3; ++i) volumes_[i].store(kept[i]);
    }
    int rate = options.sampleRate > 0 ? options.sampleRate : 44100;

    if (options.openDevice) {
        if (!SDL_WasInit(SDL_INIT_AUDIO)) {
            // Remembered so that Shutdown only quits the audio subsystem if this player started
            // it.
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) ownsSubsystem_ = true;
        }
        if (SDL_WasInit(SDL_INIT_AUDIO)) {
            SDL_AudioSpec want{};
            want.freq = rate;
            want.format = AUDIO_F32SYS;
            want.channels = 1;
            want.samples = 512;
            want.callback = &Audio::Callback;
            want.userdata = this;
            SDL_AudioSpec got{};
            // Only the rate may differ from the request; SDL converts the rest, so Render can rely
            // on mono floats. If the device picks 48000, the clips are made at 48000 and keep
            // their pitch.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            if (device_ != 0) rate = got.freq;
        }
        if (device_ == 0) {
            PlatformLog::Warning(fmt::format("[Audio]: no audio device ({}); sounds stay silent.", SDL_GetError()));
            if (ownsSubsystem_) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                ownsSubsystem_ = false;
            }
        }
    }

    sampleRate_ = rate;
    MakeClips();
    initialized_ = true;
    // SDL opens devices paused, so the callback starts only once the clips and the rate are in
    // place.
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void Audio::Shutdown() {
    // The device closes first, so no callback is running when the subsystem and the voices go.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for a running callback
        device_ = 0;
    }
    if (ownsSubsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
    }
    {
        std::lock_guard lock(voicesMutex_);
        voices_.clear();
    }
    clips_.clear();
    recent_.clear();
    for (auto& v : volumes_) v.store(1.0f);
    initialized_ = false;
}

void Audio::Play(std::string_view key) {
    auto tone = IsKnownKey(key) ? tones_.find(key) : tones_.end();
    Play(key, tone != tones_.end() ? tone->second.type : AudioType::Sfx);
}

void Audio::Play(std::string_view key, AudioType type) {
    if (!Valid(type)) type = AudioType::Sfx;
    const bool known = IsKnownKey(key);
    const bool audible = IsActive(type);
    // Recorded before the early returns, so muted requests and those before Init show up too.
    Record(key, type, known, audible);
    if (!initialized_ || !audible) return;
    auto it = clips_.find(known ? key : kDefaultKey);
    if (it == clips_.end()) return;
    std::lock_guard lock(voicesMutex_);
    // A burst of requests (a row of coins landing) keeps the newest voices.
    if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
    // The voice shares ownership of the clip, so rebuilding clips_ cannot free samples in use. Its
    // volume follows the requested type, not the clip's own.
    voices_.push_back(Voice{it->second, 0, type});
}

void Audio::Record(std::string_view key, AudioType type, bool known, bool audible) {
    if (recent_.size() >= kRecentPlays) recent_.pop_front();
    recent_.push_back(PlayRecord{std::string(key), type, Time::realtimeSinceStartup(), known, audible});
}

void Audio::SetVolume(AudioType type, float volume) {
    if (!Valid(type)) {
        LogManager::LogWarning(fmt::format("[Audio]: unknown audio type {}; volume not set.", Index(type)),
                               LogCategory::Systems);
        return;
    }
    if (!std::isfinite(volume)) {
        LogManager::LogWarning(fmt::format("[Audio]: volume of type {} must be a number; kept.", Index(type)),
                               LogCategory::Systems);
        return;
    }
    volume = std::clamp(volume, 0.0f, 1.0f);
    // exchange hands back the old value: setting 1.5 when the volume is already 1 clamps to 1 and
    // raises nothing.
    if (volumes_[Index(type)].exchange(volume) == volume) return;
    onVolumeChanged.Invoke(type, volume);
}

float Audio::GetVolume(AudioType type) const { return Valid(type) ? volumes_[Index(type)].load() : 0.0f; }

std::vector<Audio::PlayRecord> Audio::RecentPlays() const { return {recent_.begin(), recent_.end()}; }

void Audio::ClearRecentPlays() { recent_.clear(); }

// The pointer is borrowed from clips_ and may dangle once SetTones, Init or Shutdown rebuilds or
// clears the clips.
const Audio::Clip* Audio::FindClip(std::string_view key) const {
    auto it = clips_.find(key);
    return it == clips_.end() ? nullptr : it->second.get();
}

size_t Audio::VoiceCount() const {
    std::lock_guard lock(voicesMutex_);
    return voices_.size();
}

void Audio::Render(float* out, int frames) {
    if (!out || frames <= 0) return;
    std::fill(out, out + frames, 0.0f);
    std::lock_guard lock(voicesMutex_);
    for (auto& v : voices_) {
        // Read anew for each block, so a volume change reaches voices already playing; a muted
        // voice still advances.
        const float gain = volumes_[Index(v.type)].load(std::memory_order_relaxed);
        const auto& s = v.clip->samples;
        // The subtraction cannot wrap, because finished voices are erased below. A clip of 2205
        // samples in blocks of 512 fills four blocks, gives 157 samples to the fifth and is then
        // dropped.
        size_t n = std::min(static_cast<size_t>(frames), s.size() - v.position);
        for (size_t i = 0; i < n; ++i) out[i] += s[v.position + i] * gain;
        v.position += n;
    }
    std::erase_if(voices_, [](const Voice& v) { return v.position >= v.clip->samples.size(); });
    // Several voices at a peak of 0.28 can add up past full scale.
    for (int i = 0; i < frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void Audio::Callback(void* user, uint8_t* stream, int length) {
    // SDL gives the length in bytes; in mono one float is one frame, so 2048 bytes are 512 frames.
    static_cast<Audio*>(user)->Render(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float)));
}

}  // namespace engine
