// Cost of buying a building upgrade, next to an empty frame measured in the same run: the
// purchase with the progression step it fires (level, reward) and the frame that follows, and
// the same with the save written to disk before the frame ends.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/headless_frame.h"
#include "engine/core/node.h"
#include "game/economy/currency_controller.h"
#include "game/economy/economy_registration.h"
#include "game/economy/energy_controller.h"
#include "game/economy/experience_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/town/building_controller.h"
#include "game/town/town_registration.h"
#include "game/town/zone_controller.h"

namespace {

// One street of four buildings with three steps each, and a progression step at every count
// that raises the level and pays coins, as the packaged zones do every few purchases.
game::ZoneDatabase Street() {
    game::ZoneDatabase db;
    game::ZoneData zone;
    zone.zoneId = "street";
    zone.zoneTemplate.emplace();
    for (int b = 0; b < 4; ++b) {
        game::BuildingData building;
        building.buildingId = "house" + std::to_string(b);
        for (int s = 0; s < 3; ++s) building.upgrades.push_back({10 * (s + 1), "🏠", std::nullopt});
        zone.zoneTemplate->buildings.push_back(building);
    }
    for (int n = 1; n <= 12; ++n) {
        game::ZoneProgressionStep step;
        step.atUpgrade = n;
        step.targetLevel = game::LevelProgress{1 + n / 3, (n % 3) / 3.0f};
        game::RewardData coins;
        coins.currencies = {{game::CurrencyType::Coins, 5}};
        step.reward = game::RewardBundleData{{coins}};
        zone.progression.push_back(step);
    }
    db.zones.push_back(zone);
    return db;
}

class Town {
public:
    Town() {
        char pattern[] = "/tmp/town-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        game::RegisterSaveKeys();
        game::RegisterEconomy();
        game::RegisterTown();
        auto folder = folder_;
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        owner_ = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner_);
        host_ = owner_->AddComponent<Host>();
        save_.autoSaveDelay = 1e6f;  // written only when the benchmark says so
        host_->StartRoutine(save_.InitAsync(owner_));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) frame_.app().RunFrame();
        game::Currency coins;
        coins.currencyType = game::CurrencyType::Coins;
        coins.defaultAmount = 1'000'000;
        currencies_.currencies = {coins};
        currency_ = std::make_unique<game::CurrencyController>(currencies_);
        energyData_.maxEnergy = 100;
        energy_ = std::make_unique<game::EnergyController>(energyData_);
        content_ = game::TownContent::Make(Street(), {"street"});
        zone_ = std::make_unique<game::ZoneController>(content_->zones);
        Reset();
    }
    ~Town() {
        building_.reset();
        experience_.reset();
        zone_.reset();
        energy_.reset();
        currency_.reset();
        save_.Unload();
        game::ResetTownForTests();
        game::ResetEconomyForTests();
        std::filesystem::remove_all(folder_);
    }
    // A street with nothing bought and the player at level 1.
    void Reset() {
        building_.reset();
        experience_.reset();
        game::ExperienceController::ResetForTests();
        auto b = game::SaveController::GetSaveObject<game::BuildingSave>(game::BuildingSave::KEY);
        b->Buildings.clear();
        auto p = game::SaveController::GetSaveObject<game::BuildingProgressionSave>(game::BuildingProgressionSave::KEY);
        p->Pending.clear();
        p->Fired.clear();
        auto e = game::SaveController::GetSaveObject<game::ExperienceSave>(game::ExperienceSave::KEY);
        e->CurrentLevel = 1;
        e->CurrentLevelProgress = 0;
        experience_ = std::make_unique<game::ExperienceController>(experienceTable_);
        building_ = std::make_unique<game::BuildingController>(content_->zones);
        if (currency_) game::CurrencyController::Set(game::CurrencyType::Coins, 1'000'000);
        purchases_ += next_;
        next_ = 0;
    }
    // Buys the next step round the street; false once everything is bought.
    bool BuyNext() {
        if (next_ >= 12) return false;
        const game::ZoneData& zone = *content_->zones.front();
        game::BuildingController::Upgrade(zone, zone.zoneTemplate->buildings[static_cast<size_t>(next_ % 4)]);
        ++next_;
        return true;
    }
    engine::Application& app() { return frame_.app(); }
    // Proof that the loop bought and levelled: the purchases made and the level reached.
    void Report(benchmark::State& state) {
        state.counters["purchases"] = static_cast<double>(purchases_ + next_);
        state.counters["level"] = game::ExperienceController::CurrentLevel();
        if (game::BuildingController::GetZoneUpgradeCount("street") != next_) state.SkipWithError("no purchase made");
    }

private:
    struct Host : engine::Component {};
    bench::HeadlessFrame frame_;
    std::string folder_;
    engine::Node* owner_ = nullptr;
    Host* host_ = nullptr;
    game::SaveInitModule save_;
    game::CurrencyDatabase currencies_;
    game::EnergyData energyData_;
    game::ExperienceDatabase experienceTable_;
    std::shared_ptr<const game::TownContent> content_;
    std::unique_ptr<game::CurrencyController> currency_;
    std::unique_ptr<game::EnergyController> energy_;
    std::unique_ptr<game::ExperienceController> experience_;
    std::unique_ptr<game::ZoneController> zone_;
    std::unique_ptr<game::BuildingController> building_;
    int next_ = 0;
    long purchases_ = 0;
};

void BM_EmptyFrame(benchmark::State& state) {
    Town town;
    for (auto _ : state) town.app().RunFrame();
}
BENCHMARK(BM_EmptyFrame);

// Without a popup queue the step plays in the frame of the purchase: the cost of the rule, the
// level grant, the reward and the bookkeeping, all of it.
void BM_PurchaseWithProgressionStep(benchmark::State& state) {
    Town town;
    for (auto _ : state) {
        if (!town.BuyNext()) {
            state.PauseTiming();
            town.Reset();
            state.ResumeTiming();
            town.BuyNext();
        }
        town.app().RunFrame();
    }
    town.Report(state);
}
BENCHMARK(BM_PurchaseWithProgressionStep);

void BM_PurchaseWithProgressionStepAndSave(benchmark::State& state) {
    Town town;
    for (auto _ : state) {
        if (!town.BuyNext()) {
            state.PauseTiming();
            town.Reset();
            state.ResumeTiming();
            town.BuyNext();
        }
        game::SaveController::Save(true, false);
        town.app().RunFrame();
    }
    town.Report(state);
}
BENCHMARK(BM_PurchaseWithProgressionStepAndSave)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
