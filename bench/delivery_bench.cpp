// Cost of paying a reward exactly once, next to the least a durable save can cost, in the same
// run: a delivery (gems credited, the key recorded, one verified write of the save) against a
// bare write + fsync + rename + directory fsync of the same bytes. The verified write adds a
// backup of the previous file and two read-backs; the delivery adds its snapshot. The goal is
// that all of it stays within 1.5 times the bare replace; the ratio is printed at the end.
// Both report real time: their cost is waiting for the device.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/headless_frame.h"
#include "engine/core/node.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/reward_delivery.h"
#include "game/commerce/reward_ledger.h"
#include "game/economy/currency_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/save/simple_value_saves.h"
#include "game/sdk/sdk_diagnostics.h"

namespace {

// A save as a long-time buyer has it: the ledger at its limit, and a board's and the orders'
// worth of other progress beside it.
class Shop {
public:
    Shop() {
        char pattern[] = "/tmp/delivery-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        game::RegisterSaveKeys();
        game::RegisterCommerce();
        game::SdkDiagnostics::UserIdResolver = [] { return std::string("u-0001"); };
        auto folder = folder_;
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        owner_ = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner_);
        host_ = owner_->AddComponent<Host>();
        save_.autoSaveDelay = 1e6f;  // written only by the deliveries
        host_->StartRoutine(save_.InitAsync(owner_));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) frame_.app().RunFrame();
        game::Currency gems;
        gems.currencyType = game::CurrencyType::Gems;
        currencies_.currencies = {gems};
        currency_ = std::make_unique<game::CurrencyController>(currencies_);

        auto ledger = game::SaveController::GetSaveObject<game::RewardLedger>(game::RewardLedger::KEY);
        for (size_t i = 0; i < game::RewardLedger::MaxKeys; ++i) ledger->Add(Key());
        auto progress = game::SaveController::GetSaveObject<game::SimpleStringSave>("Tidewell.MergeSave");
        progress->SetValue(std::string(24 * 1024, 'x'));
        std::string error;
        game::SaveController::TryCommitVerified(error);
    }
    ~Shop() {
        currency_.reset();
        save_.Unload();
        game::SdkDiagnostics::ResetForTests();
        game::ResetCommerceForTests();
        game::ResetSaveForTests();
        std::filesystem::remove_all(folder_);
    }

    // A new transaction each time, as the host would hand over.
    std::string Key() { return "tx-" + std::to_string(++serial_) + "-0123456789abcdef0123456789abcdef"; }
    bool Deliver(std::string& error) {
        if (game::CurrencyController::Get(game::CurrencyType::Gems) > 2'000'000'000)
            game::CurrencyController::Set(game::CurrencyType::Gems, 0);
        return game::RewardDelivery::Deliver(Key(), {{1, 100}}, error) == game::DeliveryOutcome::Delivered;
    }
    std::string SaveText() const {
        std::string text;
        engine::FileSystem::Real()->ReadAll(std::filesystem::path(folder_) / "save.save", text);
        return text;
    }

private:
    struct Host : engine::Component {};
    bench::HeadlessFrame frame_;
    std::string folder_;
    engine::Node* owner_ = nullptr;
    Host* host_ = nullptr;
    game::SaveInitModule save_;
    game::CurrencyDatabase currencies_;
    std::unique_ptr<game::CurrencyController> currency_;
    long serial_ = 0;
};

// The bytes of the delivery benchmark's save, written the minimal durable way.
std::string g_deliveredText;

void BM_Delivery(benchmark::State& state) {
    Shop shop;
    std::string error;
    for (auto _ : state) {
        if (!shop.Deliver(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    g_deliveredText = shop.SaveText();
    state.counters["bytes"] = static_cast<double>(g_deliveredText.size());
}
BENCHMARK(BM_Delivery)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareDurableReplace(benchmark::State& state) {
    if (g_deliveredText.empty()) {
        state.SkipWithError("runs after BM_Delivery, which gives it the bytes");
        return;
    }
    char pattern[] = "/tmp/delivery-bench-bare-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string temp = folder + "/save.save.tmp";
    const std::string final = folder + "/save.save";
    const std::string& text = g_deliveredText;
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ok && ::rename(temp.c_str(), final.c_str()) == 0;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0) ::close(dir);
        if (!ok) {
            state.SkipWithError("bare write failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BareDurableReplace)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps the real time per iteration of each benchmark for the ratio line: the median when the
// run is repeated, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.function_name;
            if (!median && medians_.count(name)) continue;
            if (median) medians_.insert(name);
            perIteration_[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio() const {
        auto delivery = perIteration_.find("BM_Delivery");
        auto bare = perIteration_.find("BM_BareDurableReplace");
        if (delivery == perIteration_.end() || bare == perIteration_.end() || bare->second <= 0) return;
        std::printf("delivery / bare durable replace = %.2f (goal <= 1.5)\n", delivery->second / bare->second);
    }

private:
    std::map<std::string, double> perIteration_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
