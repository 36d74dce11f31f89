#pragma once
// Helpers for reading packaged configuration files strictly: the first value that does
// not read throws a StrictConfig::Failure naming its place, and the reader turns it into
// "<file>: <place>: <what is wrong>".
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace game::StrictConfig {

struct Failure {
    std::string message;
};

[[noreturn]] void Fail(std::string_view place, std::string_view what);

// The file as a JSON object, or nothing with `error` set.
std::optional<nlohmann::json> ReadObject(const std::filesystem::path& file, std::string* error);

// Refuses members outside `known`, so that a misspelt one is not silently ignored; members
// starting with '_' are notes for whoever edits the file.
void OnlyKnown(const nlohmann::json& object, std::initializer_list<std::string_view> known, std::string_view place);

struct Range {
    double min = 0;
    double max = 0;
    bool aboveMin = false;  // min itself is refused
    std::string what;       // "seconds above 0", for the message
};
bool InRange(const nlohmann::json& value, const Range& range);
// A finite number in the range; a missing member gives the fallback or, without one, fails.
float Number(const nlohmann::json& object, std::string_view key, std::string_view place, const Range& range,
             std::optional<float> fallback = std::nullopt);

}  // namespace game::StrictConfig
