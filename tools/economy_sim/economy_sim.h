#pragma once
// The economy simulator: the game's own rules (board, spawners, energy, orders, town, levels,
// currencies) played in this process on a fresh save by a simple greedy player, with the clock
// moved by hand. It tells a designer how long each zone takes, where the coins come from and go,
// and where the content runs dry, long before anyone plays it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct SimOptions {
    std::filesystem::path assets;   // the assets folder the game reads
    uint64_t seed = 1;              // the gameplay random source; the same seed plays the same game
    int64_t maxActions = 200'000;   // a run that has not finished by then ends unfinished
    double secondsPerAction = 2.0;  // a casual player's pace: look, then drag or tap
    // Actions in a row without an order given, an upgrade bought or a zone entered: the player
    // is going round in circles and the content has a dead end.
    int64_t progressWindow = 3'000;
    bool playTutorialOrders = true;  // the first-start tutorial's three tea orders come first
};

// What happened while the player was in one zone, or at one level.
struct PhaseStats {
    int64_t actions = 0;
    double playSeconds = 0;
    double waitSeconds = 0;  // out of energy with nothing else to do
    int64_t coinsEarned = 0;
    int64_t coinsSpent = 0;
    int64_t energySpent = 0;
    int64_t stuck = 0;  // the board full with nothing to merge
    int64_t ordersGiven = 0;
    int64_t upgradesBought = 0;
    double Seconds() const { return playSeconds + waitSeconds; }
    void Add(const PhaseStats& other);
};

struct SimResult {
    uint64_t seed = 0;
    std::vector<std::pair<std::string, PhaseStats>> zones;  // in the order entered
    std::map<int32_t, PhaseStats> levels;
    std::vector<std::pair<std::string, double>> zoneEnteredAt;  // simulated seconds from the start
    std::map<int32_t, double> levelReachedAt;
    PhaseStats total;
    bool finished = false;  // every building of the last zone bought
    std::string deadEnd;    // the first dead end met (the run stops there); empty if none
    std::string error;      // the game did not start (content that does not read)
    std::string lastZone;   // the zone the run ended in
    int32_t lastLevel = 0;
    int64_t frames = 0;    // whole engine frames run
    int64_t landings = 0;  // waits for a product's flight to end
};

// One simulated game from a fresh save. Engine and game state are process-wide, so only one
// exists at a time; Run tears everything down again before it returns.
class EconomySim {
public:
    explicit EconomySim(SimOptions options);
    SimResult Run();

private:
    SimOptions options_;
};

}  // namespace tools
