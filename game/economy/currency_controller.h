#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "game/core/init_module.h"
#include "game/economy/currency.h"

namespace game {

// The currency database asset: the currencies in order.
struct CurrencyDatabase {
    std::vector<Currency> currencies;
    static bool Load(const std::filesystem::path& file, CurrencyDatabase& out, std::string* error);
};

// Holds the balances, persists each in its own save object, notifies every change and shows a
// gain notice when coins or gems are earned.
class CurrencyController {
public:
    using Callback = std::function<void(Currency*, int32_t)>;

    explicit CurrencyController(CurrencyDatabase& database);
    ~CurrencyController();

    static bool IsInitialized() { return instance_ != nullptr; }
    static std::vector<Currency*> Currencies();
    static int32_t Get(CurrencyType type);
    static bool HasAmount(CurrencyType type, int32_t amount);
    static Currency* GetCurrency(CurrencyType type);
    static void Set(CurrencyType type, int32_t amount);
    static void Add(CurrencyType type, int32_t amount, const std::string& analyticsEvent = "");
    static void Substract(CurrencyType type, int32_t amount, const std::string& analyticsEvent = "");
    // The token identifies the callback on every currency.
    static engine::Subscription SubscribeGlobalCallback(Callback callback);
    static void UnsubscribeGlobalCallback(engine::Subscription token);
    // Re-reads every balance's save object (after the save file was replaced or restored).
    static void ReattachSaves();

    void Unload();

private:
    static bool Check();
    Currency* Find(CurrencyType type);
    static inline CurrencyController* instance_ = nullptr;
    CurrencyDatabase& database_;
    std::map<CurrencyType, size_t> index_;
    std::map<uint64_t, std::vector<std::pair<Currency*, engine::Subscription>>> global_;
    uint64_t nextGlobal_ = 0;
};

class CurrencyInitModule : public InitModule {
public:
    std::string databaseFile = "config/currencies.json";
    std::string ModuleName() const override { return "Currencies"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    CurrencyDatabase database_;
    std::unique_ptr<CurrencyController> controller_;
};

void RegisterEconomyModules();
// The automation snapshot's "currencies" section.
void RegisterEconomyAutomation();

}  // namespace game
