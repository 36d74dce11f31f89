/*
 * Turns configuration JSON into rewards, bundles and sets, stopping at the first mistake by
 * throwing. ReadBundle and ReadSet walk their arrays and hand entries to ReadReward, which looks
 * the "type" up in one shared table of kinds and lets that kind's reader build the object. The
 * place string grows on the way down, so a failure names the exact element. StrictConfig::Fail
 * does not return, and the lines after a check rely on that.
 */
#include "game/economy/reward_reader.h"

#include <fmt/format.h>

#include <limits>
#include <map>

#include "game/core/strict_config.h"
#include "game/economy/currency_reward.h"
#include "game/economy/energy_reward.h"

namespace game {

using nlohmann::json;

namespace {

// A missing "currencies" gives a reward with an empty list, while a present one must be an array,
// so null is refused. Entries are appended as they come, so a currency named twice keeps two
// entries.
std::shared_ptr<Reward> ReadCurrencyReward(const json& o, const std::string& place) {
    StrictConfig::OnlyKnown(o, {"type", "currencies", "analyticsSource"}, place);
    auto reward = std::make_shared<CurrencyReward>();
    if (auto it = o.find("analyticsSource"); it != o.end()) {
        if (!it->is_string()) StrictConfig::Fail(place, "\"analyticsSource\" must be a string");
        reward->analyticsSource = it->get<std::string>();
    }
    auto it = o.find("currencies");
    if (it == o.end()) return reward;
    if (!it->is_array()) StrictConfig::Fail(place, "\"currencies\" must be an array");
    size_t i = 0;
    for (const auto& c : *it) {
        // The index goes into the place before the entry is checked, so a bad second entry is
        // reported under currencies[1].
        const std::string at = fmt::format("{}.currencies[{}]", place, i++);
        if (!c.is_object()) StrictConfig::Fail(at, "must be an object");
        StrictConfig::OnlyKnown(c, {"currencyType", "amount"}, at);
        CurrencyAmount amount;
        auto type = c.find("currencyType");
        if (type == c.end() || !type->is_string() || (*type != "Coins" && *type != "Gems"))
            StrictConfig::Fail(at, "\"currencyType\" must be \"Coins\" or \"Gems\"");
        // The check above has already refused other names, so whatever is not Coins here is Gems.
        amount.currencyType = *type == "Coins" ? CurrencyType::Coins : CurrencyType::Gems;
        amount.amount = RewardReader::Int(c, "amount", at, 0);
        reward->currencies.push_back(amount);
    }
    return reward;
}

std::shared_ptr<Reward> ReadEnergyReward(const json& o, const std::string& place) {
    StrictConfig::OnlyKnown(o, {"type", "amount"}, place);
    auto reward = std::make_shared<EnergyReward>();
    reward->amount = RewardReader::Int(o, "amount", place, 0);
    return reward;
}

// The table is built on first call, so a subsystem may register a kind at any point of start-up
// without depending on initialisation order. The transparent comparator lets HasKind and
// UnregisterKind search with a string_view without making a string.
std::map<std::string, RewardReader::KindReader, std::less<>>& Kinds() {
    static std::map<std::string, RewardReader::KindReader, std::less<>> kinds = {
        {CurrencyReward::kTypeName, &ReadCurrencyReward},
        {EnergyReward::kTypeName, &ReadEnergyReward},
    };
    return kinds;
}

// Runs over the live table, so the failure text also lists kinds registered later, in name order
// because the map is sorted.
std::string KnownKinds() {
    std::string out;
    for (const auto& [name, reader] : Kinds()) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

void RewardReader::RegisterKind(const std::string& typeName, KindReader reader) {
    Kinds().insert_or_assign(typeName, std::move(reader));
}

bool RewardReader::HasKind(std::string_view typeName) { return Kinds().find(typeName) != Kinds().end(); }

void RewardReader::UnregisterKind(std::string_view typeName) {
    if (auto it = Kinds().find(typeName); it != Kinds().end()) Kinds().erase(it);
}

int32_t RewardReader::Int(const json& object, std::string_view key, const std::string& place, int32_t min,
                          std::optional<int32_t> fallback) {
    // A fallback is returned as given, without being held against min; the range applies to values
    // present in the file.
    auto it = object.find(key);
    if (it == object.end()) {
        if (!fallback) StrictConfig::Fail(place, fmt::format("\"{}\" is missing", key));
        return *fallback;
    }
    // The type is tested first, so 20.0 or "20" fails before being converted. The range is
    // compared in 64 bits: 3000000000 is refused here, where narrowing it first would have turned
    // it into some other amount.
    if (!it->is_number_integer() || it->get<int64_t>() < min ||
        it->get<int64_t>() > std::numeric_limits<int32_t>::max())
        StrictConfig::Fail(place, fmt::format("\"{}\" must be a whole number from {} to 2147483647", key, min));
    return it->get<int32_t>();
}

std::shared_ptr<Reward> RewardReader::ReadReward(const json& value, std::string_view place) {
    if (value.is_null()) return nullptr;
    const std::string at(place);
    if (!value.is_object()) StrictConfig::Fail(at, "a reward must be an object or null");
    auto type = value.find("type");
    if (type == value.end() || !type->is_string()) StrictConfig::Fail(at, "\"type\" must name the reward's kind");
    // The kind's reader receives the whole object, "type" included, so a reader that calls
    // OnlyKnown must list "type" among its members.
    auto kind = Kinds().find(type->get<std::string>());
    if (kind == Kinds().end())
        StrictConfig::Fail(at, fmt::format("\"type\" \"{}\" is not a reward kind ({})", type->get<std::string>(),
                                           KnownKinds()));
    auto reward = kind->second(value, at);
    // A reader that returns null is a failure, so a null result from ReadReward means just one
    // thing: the file said null.
    if (!reward) StrictConfig::Fail(at, "the reward does not read");
    return reward;
}

// Null, a missing "rewards" and a null "rewards" all give an empty bundle; another wrong shape
// throws.
RewardBundle RewardReader::ReadBundle(const json& value, std::string_view place) {
    RewardBundle bundle;
    if (value.is_null()) return bundle;
    const std::string at(place);
    if (!value.is_object()) StrictConfig::Fail(at, "a reward bundle must be an object with \"rewards\"");
    StrictConfig::OnlyKnown(value, {"rewards"}, at);
    auto slots = value.find("rewards");
    if (slots == value.end() || slots->is_null()) return bundle;
    if (!slots->is_array()) StrictConfig::Fail(at, "\"rewards\" must be an array");
    size_t i = 0;
    for (const auto& slot : *slots) {
        const std::string slotAt = fmt::format("{}.rewards[{}]", at, i++);
        if (slot.is_null()) {
            // The empty slot is kept as a null entry so that later slots keep their positions: in
            // [null, {...}] the reward stays at index 1, matching the place named in failures.
            bundle.rewards.push_back(nullptr);
            continue;
        }
        if (!slot.is_object()) StrictConfig::Fail(slotAt, "a slot must be {\"reward\": ...} or null");
        StrictConfig::OnlyKnown(slot, {"reward"}, slotAt);
        auto entry = std::make_shared<SimpleReward>();
        // A slot without "reward", or with a null one, still becomes a SimpleReward, whose reward
        // is null.
        if (auto r = slot.find("reward"); r != slot.end()) entry->reward = ReadReward(*r, slotAt + ".reward");
        bundle.rewards.push_back(std::move(entry));
    }
    return bundle;
}

// Stricter than ReadBundle about null: neither the set itself nor its "rewards" may be null,
// though "rewards" may be left out. Null entries inside the array are kept as empty slots.
std::shared_ptr<RewardsSet> RewardReader::ReadSet(const json& value, std::string_view place) {
    const std::string at(place);
    if (!value.is_object()) StrictConfig::Fail(at, "a rewards set must be an object with \"rewards\"");
    StrictConfig::OnlyKnown(value, {"rewards", "notes"}, at);
    auto set = std::make_shared<RewardsSet>();
    if (auto notes = value.find("notes"); notes != value.end()) {
        if (!notes->is_string()) StrictConfig::Fail(at, "\"notes\" must be a string");
        set->notes = notes->get<std::string>();
    }
    auto rewards = value.find("rewards");
    if (rewards == value.end()) return set;
    if (!rewards->is_array()) StrictConfig::Fail(at, "\"rewards\" must be an array");
    size_t i = 0;
    for (const auto& r : *rewards) set->rewards.push_back(ReadReward(r, fmt::format("{}.rewards[{}]", at, i++)));
    return set;
}

std::optional<RewardBundle> RewardReader::TryReadBundle(const json& value, std::string_view place,
                                                        std::string* error) {
    // Catches configuration failures alone; another exception, such as one thrown by a registered
    // reader, passes through. On success the error string is left untouched.
    try {
        return ReadBundle(value, place);
    } catch (const StrictConfig::Failure& failure) {
        if (error) *error = failure.message;
        return std::nullopt;
    }
}

}  // namespace game
