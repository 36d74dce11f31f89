#pragma once
#include <string>
#include <vector>

namespace game {

// Problems with the packaged files the game reads at start (the module list, the configuration
// and content files). A game built on a half-read file would play wrong and could save that
// state over the player's progress, so any problem stops the start on the loading screen with
// the message, and each one is written to the platform log as it is found.
class ContentErrors {
public:
    // "<file>: <place>: <what is wrong>".
    static void Report(const std::string& message);
    static bool Any();
    static const std::vector<std::string>& All();
    // What the loading screen shows: the first problem, and how many more there are.
    static std::string Summary();
    // Process-wide state, for tests (part of ResetCoreForTests).
    static void Reset();
};

}  // namespace game
