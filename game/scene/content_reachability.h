#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "game/economy/experience_database.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/town/data/zone_database.h"

namespace game {

// The names the problems give the four files (normally the paths they were read from).
struct ReachabilityFiles {
    std::string items = "merge_database.json";
    std::string level = "level_database.json";
    std::string zones = "zones.json";
    std::string experience = "experience.json";
};

// Proves from the content alone that the game can be played to its end: every grade of every
// chain can be had, every spawner and chest on the board or in a reward is reached, every gray
// item has a twin while it is gray, no fog cell can be sealed for good, every order can be made
// for sure when it comes, every zone's upgrades can be paid and every zone's level is reached.
// Each problem is "<file>: <place>: <what is wrong>". The files are taken as read; what their
// own checkers report (unknown ids, grades out of range) is skipped here, not reported twice.
//
// The proofs work on what the player may hold, not on single games: "can be had" is an upper
// bound (a chest is counted as if every charge gave the one product wanted), while "for sure"
// counts only spawners nothing can take away and the products every grade they can reach makes.
std::vector<std::string> CheckContentReachability(const MergeDatabase& items, const LevelDatabase& level,
                                                  const ZoneDatabase& zones, const ExperienceDatabase& experience,
                                                  const ReachabilityFiles& files = {});

// Reads the four files under an asset folder and checks them; a file that does not read is left
// to the checks that report it, and nothing is proved then.
std::vector<std::string> CheckContentReachability(const std::filesystem::path& assets);

}  // namespace game
