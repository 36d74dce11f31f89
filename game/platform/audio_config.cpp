/*
 * Turns the tone file into a table of tones by key, or into one message that names the first bad
 * value. ReadAudioTones walks the document and hands each entry to ReadTone, which hands each note
 * to ReadNote, and the place text grows on the way down. A failed check leaves through
 * StrictConfig::Failure, caught only in ReadAudioTones, so the helpers return nothing but complete
 * values.
 */
#include "game/platform/audio_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "game/core/strict_config.h"

namespace game {

using engine::Audio;
using engine::AudioType;
using nlohmann::json;
using StrictConfig::Fail;
using StrictConfig::Number;
using StrictConfig::OnlyKnown;
using StrictConfig::Range;

namespace {

Audio::Note ReadNote(const json& j, const std::string& place) {
    if (!j.is_object()) Fail(place, "a note must be an object");
    OnlyKnown(j, {"freq", "glideTo", "start", "length", "wave", "gain"}, place);
    const double longest = Audio::kMaxToneSeconds;
    Audio::Note n;
    n.freq = Number(j, "freq", place, {0, 20000, true, "a pitch in Hz above 0 and at most 20000"});
    n.glideTo = Number(j, "glideTo", place, {0, 20000, false, "a pitch in Hz from 0 (steady) to 20000"}, 0.0f);
    n.start = Number(j, "start", place, {0, longest, false, "seconds from 0"}, 0.0f);
    n.length = Number(j, "length", place, {0, longest, true, "seconds above 0"});
    n.gain = Number(j, "gain", place, {0, 100, true, "a number above 0 and at most 100"}, 1.0f);
    // Each range alone is not enough: a start at the limit passes, but with a length of half the
    // limit the note would end at one and a half times the limit.
    if (n.start + n.length > Audio::kMaxToneSeconds)
        Fail(place, fmt::format("the note must end within {} seconds", Audio::kMaxToneSeconds));
    // Without "wave" the note keeps the default of Audio::Note. A value that is not a string
    // equals neither name and fails like an unknown name.
    if (auto it = j.find("wave"); it != j.end()) {
        if (*it == "sine") n.wave = Audio::Wave::Sine;
        else if (*it == "triangle") n.wave = Audio::Wave::Triangle;
        else Fail(place, "\"wave\" must be \"sine\" or \"triangle\"");
    }
    return n;
}

Audio::Tone ReadTone(const json& j, const std::string& place) {
    if (!j.is_object()) Fail(place, "a tone must be an object with \"type\" and \"notes\"");
    OnlyKnown(j, {"type", "notes"}, place);
    Audio::Tone tone;
    auto type = j.find("type");
    if (type == j.end()) Fail(place, "\"type\" is missing");
    if (*type == "Sfx") tone.type = AudioType::Sfx;
    else if (*type == "Music") tone.type = AudioType::Music;
    else if (*type == "Ui") tone.type = AudioType::Ui;
    else Fail(place, "\"type\" must be \"Sfx\", \"Music\" or \"Ui\"");
    auto notes = j.find("notes");
    // The missing key must be tested first, since the end iterator may not be dereferenced.
    if (notes == j.end() || !notes->is_array() || notes->empty())
        Fail(place, "\"notes\" must be a list of at least one note");
    for (size_t i = 0; i < notes->size(); ++i)
        tone.notes.push_back(ReadNote((*notes)[i], fmt::format("{}.notes[{}]", place, i)));
    return tone;
}

}  // namespace

bool ReadAudioTones(const std::filesystem::path& file, Audio::ToneTable& out, std::string* error) {
    auto doc = StrictConfig::ReadObject(file, error);
    if (!doc) return false;
    try {
        OnlyKnown(*doc, {"tones"}, "");
        auto tones = doc->find("tones");
        if (tones == doc->end() || !tones->is_object()) Fail("", "\"tones\" must be an object of tones by key");
        // Filled aside and moved to `out` only after the last tone has been read, so a failure
        // halfway leaves no partial table behind.
        Audio::ToneTable table;
        for (auto it = tones->begin(); it != tones->end(); ++it) {
            if (it.key().empty()) Fail("tones", "a tone needs a key");
            table.emplace(it.key(), ReadTone(it.value(), fmt::format("tones[\"{}\"]", it.key())));
        }
        out = std::move(table);
        return true;
    } catch (const StrictConfig::Failure& f) {
        if (error) *error = file.string() + ": " + f.message;
        return false;
    }
}

}  // namespace game
