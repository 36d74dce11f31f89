#include "game/core/content_errors.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/core/log.h"

namespace game {

namespace {
std::vector<std::string>& Errors() {
    static std::vector<std::string> errors;
    return errors;
}
}  // namespace

void ContentErrors::Report(const std::string& message) {
    // The check before the start and the module that reads the file may both find it.
    if (std::find(Errors().begin(), Errors().end(), message) != Errors().end()) return;
    engine::PlatformLog::Error("[Content]: " + message);
    Errors().push_back(message);
}

bool ContentErrors::Any() { return !Errors().empty(); }

const std::vector<std::string>& ContentErrors::All() { return Errors(); }

std::string ContentErrors::Summary() {
    const auto& errors = Errors();
    if (errors.empty()) return {};
    std::string text = errors.front();
    if (errors.size() > 1) text += fmt::format(" (and {} more in the log)", errors.size() - 1);
    return text;
}

void ContentErrors::Reset() { Errors().clear(); }

}  // namespace game
