#pragma once
#include <filesystem>
#include <string>

#include "engine/platform/audio.h"

namespace game {

// The game's sounds, "config/audio.json" in the assets: every key the game plays and the notes of
// its tone. Read strictly: the first value that does not read fails the whole file, named in
// `error` ("<file>: tones[\"item_merge\"].notes[1]: \"length\" must be ..."), and `out` is left
// as it was.
bool ReadAudioTones(const std::filesystem::path& file, engine::Audio::ToneTable& out, std::string* error);

}  // namespace game
