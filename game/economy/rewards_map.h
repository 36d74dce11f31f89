#pragma once
#include <map>
#include <optional>
#include <typeindex>

namespace game {

// Which view shows which kind of reward. A holder gives each of its rewards to the view of the
// mapped type, when it has one.
class RewardsMap {
public:
    // A later registration of the same reward type replaces the earlier one.
    static void Register(std::type_index rewardType, std::type_index viewType);
    template <class TReward, class TView> static void Register() { Register(typeid(TReward), typeid(TView)); }
    static std::optional<std::type_index> GetView(std::type_index rewardType);
    static void Clear();

private:
    static std::map<std::type_index, std::type_index>& Map();
};

// The pairs of the economy's own reward kinds; called once at start-up (RegisterEconomy). Kinds
// from other subsystems (the spawner reward of the spawner queue) add their pair from their
// own registration.
class GeneratedRewardsMap {
public:
    static void Register();
};

}  // namespace game
