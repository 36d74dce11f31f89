#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace game {

// Reads every configuration and content file the game reads from an asset folder, the way the
// game reads it, and returns each problem as "<file>: <place>: <what is wrong>". The start runs
// it before anything loads, so a damaged file stops the game on the loading screen instead of
// leaving a subsystem out; the content checker runs it on the packaged assets. The module
// types must be registered first (the module list names them).
std::vector<std::string> CheckPackagedFiles(const std::filesystem::path& assets);

}  // namespace game
