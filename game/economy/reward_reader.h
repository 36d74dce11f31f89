#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "game/economy/reward.h"
#include "game/economy/reward_bundle.h"
#include "game/economy/rewards_set.h"

namespace game {

// Rewards as configuration files write them. A reward is an object naming its kind:
//
//   {"type": "CurrencyReward", "currencies": [{"currencyType": "Coins", "amount": 100}]}
//   {"type": "EnergyReward", "amount": 20}
//
// a bundle is {"rewards": [slot, ...]} where a slot is {"reward": reward-or-null} or null for a
// slot left empty, and a set is {"rewards": [reward-or-null, ...], "notes": "..."}. Reading is
// strict: the first thing that does not read throws StrictConfig::Failure naming its place
// ("zones[0].steps[2].reward.rewards[1].reward: \"amount\" must be ..."), an unknown member
// included, so a typo never pays the player the wrong amount.
class RewardReader {
public:
    // Reads the members of one kind's object (its "type" already checked) and names `place` in
    // any failure.
    using KindReader = std::function<std::shared_ptr<Reward>(const nlohmann::json& object, const std::string& place)>;

    // The economy's kinds are known from the start; a kind from another subsystem (the
    // spawner reward of the spawner queue) registers its reader from that subsystem's own
    // registration. A later registration of the same name replaces the earlier one.
    static void RegisterKind(const std::string& typeName, KindReader reader);
    static bool HasKind(std::string_view typeName);
    // Forgets a kind (tests that register their own).
    static void UnregisterKind(std::string_view typeName);

    // Null for a JSON null.
    static std::shared_ptr<Reward> ReadReward(const nlohmann::json& value, std::string_view place);
    static RewardBundle ReadBundle(const nlohmann::json& value, std::string_view place);
    static std::shared_ptr<RewardsSet> ReadSet(const nlohmann::json& value, std::string_view place);

    // The same without throwing: nothing, with `error` set to the failure.
    static std::optional<RewardBundle> TryReadBundle(const nlohmann::json& value, std::string_view place,
                                                     std::string* error);

    // A whole number in [min, 2147483647]; a missing member gives the fallback or, without
    // one, fails. For the kind readers.
    static int32_t Int(const nlohmann::json& object, std::string_view key, const std::string& place, int32_t min,
                       std::optional<int32_t> fallback = std::nullopt);
};

}  // namespace game
