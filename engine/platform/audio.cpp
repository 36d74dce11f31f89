#include "engine/platform/audio.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

namespace {

enum class Wave { Sine, Triangle };

struct Note {
    float freq;      // Hz at the start
    float glideTo;   // Hz at the end, 0 for a steady pitch
    float start;     // seconds into the tone
    float length;    // seconds
    Wave wave;
    float gain;      // relative to the other notes of the tone
};

struct Tone {
    std::string_view key;
    AudioType type;
    std::vector<Note> notes;
};

// Pitches of the few notes the tones use.
constexpr float A3 = 220.00f, C4 = 261.63f, G4 = 392.00f, A4 = 440.00f, Cs5 = 554.37f, C5 = 523.25f, D5 = 587.33f,
                E5 = 659.25f, G5 = 783.99f, A5 = 880.00f, B5 = 987.77f, C6 = 1046.50f, D6 = 1174.66f,
                E6 = 1318.51f, Gs6 = 1661.22f, B6 = 1975.53f;
constexpr Wave S = Wave::Sine, T = Wave::Triangle;

// Bright major steps for good news, falling ones for losses, short single blips for the
// interface. Peaks are normalised afterwards, so gains only balance the notes of one tone.
const std::vector<Tone>& Tones() {
    static const std::vector<Tone> tones{
        {Audio::kDefaultKey, AudioType::Sfx, {{660, 0, 0, 0.05f, T, 1}}},
        {"button_sound", AudioType::Ui, {{A5, 0, 0, 0.06f, T, 1}, {E6, 0, 0, 0.04f, S, 0.3f}}},
        {"popup_open", AudioType::Ui, {{E5, 0, 0, 0.08f, S, 1}, {A5, 0, 0.05f, 0.1f, S, 1}}},
        {"popup_close", AudioType::Ui, {{A5, 0, 0, 0.08f, S, 1}, {E5, 0, 0.05f, 0.1f, S, 1}}},
        {"error", AudioType::Ui, {{A3, 200, 0, 0.09f, T, 1}, {A3, 200, 0.12f, 0.11f, T, 1}}},
        {"message_appear", AudioType::Ui, {{D6, 0, 0, 0.07f, S, 1}}},
        {"item_merge", AudioType::Sfx, {{C5, 0, 0, 0.1f, S, 1}, {G5, 0, 0.07f, 0.14f, S, 1}, {C6, 0, 0.1f, 0.13f, T, 0.35f}}},
        {"item_spawn", AudioType::Sfx, {{600, 900, 0, 0.12f, S, 1}}},
        {"item_pickup", AudioType::Sfx, {{500, 700, 0, 0.07f, T, 1}}},
        {"item_flying", AudioType::Sfx, {{700, 1000, 0, 0.15f, S, 0.7f}}},
        {"item_sell", AudioType::Sfx, {{G5, 0, 0, 0.08f, S, 1}, {C6, 0, 0.06f, 0.14f, S, 1}}},
        {"item_delete", AudioType::Sfx, {{G4, C4, 0, 0.2f, T, 1}}},
        {"new_item", AudioType::Sfx, {{G5, 0, 0, 0.1f, S, 1}, {B5, 0, 0.08f, 0.1f, S, 1}, {D6, 0, 0.16f, 0.14f, S, 1}}},
        {"level_up", AudioType::Sfx,
         {{C5, 0, 0, 0.1f, S, 1}, {E5, 0, 0.08f, 0.1f, S, 1}, {G5, 0, 0.16f, 0.1f, S, 1}, {C6, 0, 0.24f, 0.16f, S, 1}}},
        {"level_sparks", AudioType::Sfx, {{E6, 0, 0, 0.05f, T, 1}, {Gs6, 0, 0.04f, 0.05f, T, 1}, {B6, 0, 0.08f, 0.07f, T, 1}}},
        {"coins_collect", AudioType::Sfx, {{B5, 0, 0, 0.07f, S, 1}, {E6, 0, 0.05f, 0.13f, S, 1}}},
        {"gems_collect", AudioType::Sfx, {{E6, 0, 0, 0.08f, T, 1}, {Gs6, 0, 0.06f, 0.14f, T, 1}}},
        {"energy_collect", AudioType::Sfx, {{A4, 0, 0, 0.08f, T, 1}, {E5, 0, 0.06f, 0.12f, T, 1}}},
        {"energy_pick_up", AudioType::Sfx, {{E5, A5, 0, 0.12f, S, 1}}},
        {"energy_restore", AudioType::Sfx,
         {{A4, 0, 0, 0.09f, S, 1}, {Cs5, 0, 0.07f, 0.09f, S, 1}, {E5, 0, 0.14f, 0.09f, S, 1}, {A5, 0, 0.21f, 0.11f, S, 1}}},
        {"building_upgrade", AudioType::Sfx,
         {{C4, 0, 0, 0.1f, T, 1}, {G4, 0, 0.08f, 0.1f, T, 1}, {C5, 0, 0.16f, 0.1f, S, 1}, {E5, 0, 0.24f, 0.12f, S, 1}}},
        {"building_hammer", AudioType::Sfx, {{180, 120, 0, 0.06f, T, 1}, {180, 120, 0.12f, 0.07f, T, 1}}},
        {"spawner_activate", AudioType::Sfx, {{400, 650, 0, 0.12f, S, 1}}},
        {"task_complete", AudioType::Sfx, {{E5, 0, 0, 0.1f, S, 1}, {A5, 0, 0.08f, 0.17f, S, 1}}},
        {"reward", AudioType::Sfx,
         {{C5, 0, 0, 0.12f, S, 1}, {E5, 0, 0.06f, 0.12f, S, 1}, {G5, 0, 0.12f, 0.14f, S, 1}, {E6, 0, 0.2f, 0.18f, T, 0.4f}}},
    };
    return tones;
}

const Tone* FindTone(std::string_view key) {
    for (auto& t : Tones())
        if (t.key == key) return &t;
    return nullptr;
}

// Interface blips sit a little under the game sounds.
float PeakFor(AudioType type) { return type == AudioType::Ui ? 0.22f : 0.28f; }

std::vector<float> Synthesise(const Tone& tone, int rate) {
    float total = 0;
    for (auto& n : tone.notes) total = std::max(total, n.start + n.length);
    std::vector<float> out(static_cast<size_t>(std::ceil(total * rate)), 0.0f);
    constexpr float kTwoPi = 6.28318531f;
    constexpr float kAttack = 0.005f;
    constexpr float kTail = 0.008f;  // a last linear fade so that no note ends in a click
    for (auto& n : tone.notes) {
        size_t first = static_cast<size_t>(n.start * rate);
        size_t count = static_cast<size_t>(n.length * rate);
        double phase = 0;
        for (size_t i = 0; i < count && first + i < out.size(); ++i) {
            float t = static_cast<float>(i) / rate;
            float u = t / n.length;
            float freq = n.glideTo > 0 ? n.freq + (n.glideTo - n.freq) * u : n.freq;
            phase += static_cast<double>(freq) / rate;
            phase -= std::floor(phase);
            float p = static_cast<float>(phase);
            float wave = n.wave == Wave::Sine ? std::sin(kTwoPi * p) : 1.0f - 4.0f * std::abs(p - 0.5f);
            float env = std::min(1.0f, t / kAttack) * std::exp(-3.0f * u);
            float left = n.length - t;
            if (left < kTail) env *= std::max(0.0f, left / kTail);
            out[first + i] += wave * env * n.gain;
        }
    }
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::abs(s));
    if (peak > 0) {
        float k = PeakFor(tone.type) / peak;
        for (float& s : out) s *= k;
    }
    return out;
}

}  // namespace

Audio::Audio() {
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

bool Audio::IsKnownKey(std::string_view key) { return key != kDefaultKey && FindTone(key) != nullptr; }

void Audio::Init(Options options) {
    if (initialized_) {
        float kept[3];
        for (int i = 0; i < 3; ++i) kept[i] = volumes_[i].load();
        Shutdown();
        for (int i = 0; i < 3; ++i) volumes_[i].store(kept[i]);
    }
    int rate = options.sampleRate > 0 ? options.sampleRate : 44100;

    if (options.openDevice) {
        if (!SDL_WasInit(SDL_INIT_AUDIO)) {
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

    for (auto& tone : Tones()) {
        auto clip = std::make_shared<Clip>();
        clip->samples = Synthesise(tone, rate);
        clip->sampleRate = rate;
        clip->type = tone.type;
        clips_[std::string(tone.key)] = std::move(clip);
    }
    initialized_ = true;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void Audio::Shutdown() {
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
    const Tone* tone = IsKnownKey(key) ? FindTone(key) : nullptr;
    Play(key, tone ? tone->type : AudioType::Sfx);
}

void Audio::Play(std::string_view key, AudioType type) {
    if (!Valid(type)) type = AudioType::Sfx;
    const bool known = IsKnownKey(key);
    const bool audible = IsActive(type);
    Record(key, type, known, audible);
    if (!initialized_ || !audible) return;
    auto it = clips_.find(known ? key : kDefaultKey);
    if (it == clips_.end()) return;
    std::lock_guard lock(voicesMutex_);
    // A burst of requests (a row of coins landing) keeps the newest voices.
    if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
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
    if (volumes_[Index(type)].exchange(volume) == volume) return;
    onVolumeChanged.Invoke(type, volume);
}

float Audio::GetVolume(AudioType type) const { return Valid(type) ? volumes_[Index(type)].load() : 0.0f; }

std::vector<Audio::PlayRecord> Audio::RecentPlays() const { return {recent_.begin(), recent_.end()}; }

void Audio::ClearRecentPlays() { recent_.clear(); }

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
        const float gain = volumes_[Index(v.type)].load(std::memory_order_relaxed);
        const auto& s = v.clip->samples;
        size_t n = std::min(static_cast<size_t>(frames), s.size() - v.position);
        for (size_t i = 0; i < n; ++i) out[i] += s[v.position + i] * gain;
        v.position += n;
    }
    std::erase_if(voices_, [](const Voice& v) { return v.position >= v.clip->samples.size(); });
    for (int i = 0; i < frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void Audio::Callback(void* user, uint8_t* stream, int length) {
    static_cast<Audio*>(user)->Render(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float)));
}

}  // namespace engine
