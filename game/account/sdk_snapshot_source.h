#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "game/sdk/sdk_service_contracts.h"

namespace game {

class LevelDatabase;
struct EnergyData;
struct CurrencyDatabase;

// The save's side of the cloud copy: what the host's snapshot questions are answered with.
//
// A snapshot is compact JSON {"schema":1,"savedAtUnix":N,"file":{...}} where `file` is the main
// save file's object exactly as the save writes it. A bare save file (the cloud copy of an older
// build) reads as schema 1 saved at 0. Every failure is an exception whose message the host gets;
// messages never carry ids or keys of the ledger.
//
// Building, applying and judging a snapshot first settles who owns the local save
// (SdkLocalSaveOwner): a copy built from, or applied over, a save that may belong to another
// account would hand one player's progress to another. Migrating is pure text work and skips it.
//
// Main thread only (the host's provider calls are brought here by the bridge).
class SdkSnapshotSource : public ISdkSnapshotSource {
public:
    static constexpr int64_t Schema = 1;
    static constexpr std::string_view MissingConfigDetail = "inject the asset on the SDK init module asset";

    // Each reference is optional and must outlive the source. Without the level database the
    // default zone comes from the zone controller only; without the energy configuration the cap
    // comes from the energy controller only; without the currency database a balance counts as
    // progress whenever it is positive (the starting balances are not known).
    explicit SdkSnapshotSource(const LevelDatabase* levelDatabase = nullptr, const EnergyData* energy = nullptr,
                               const CurrencyDatabase* currencies = nullptr);
    // Replaces each reference that is given (non-null); the others stay.
    void Configure(const LevelDatabase* levelDatabase, const EnergyData* energy,
                   const CurrencyDatabase* currencies = nullptr);

    // The current save as a snapshot. An unchanged save gives the same text byte for byte (the
    // host compares texts to skip uploads), savedAtUnix included.
    std::string BuildSnapshot() override;
    // Replaces the whole local save with the snapshot's file. Only in the start-up window, and
    // only when the file reads, belongs to the signed-in account and keeps everything the local
    // save still owes or has paid (ledger keys, pending purchases and gift-code receipts);
    // otherwise it throws and nothing changes, so the local save wins and is uploaded later.
    void ApplySnapshot(const std::string& dataJson) override;
    // The stored text in the current form: a bare save file is wrapped.
    std::string MigrateSnapshot(const std::string& dataJson) override;
    // Whether the stored snapshot holds progress a player would miss.
    bool HasPersistableData(const std::string& dataJson) override;

    // The progress test over a parsed save file object: false for no file or no containers,
    // true when one progress container shows progress. Throws std::runtime_error for a file whose
    // containers are not a list of objects, or a progress container whose text does not read.
    bool FileHasProgress(const nlohmann::ordered_json& file);
    // The same over the live save: false with no save, true for a save that does not read
    // (its progress cannot be ruled out). What the ownership check is handed.
    bool LocalSaveHasProgress();

    // Stands in for SdkLocalSaveOwner::TryResolveBeforeCloudSync in tests; null: the real one.
    using OwnershipResolver = std::function<bool(std::function<bool()> hasPersistableLocalData, std::string& error)>;
    static inline OwnershipResolver ownershipResolverForTests;
    // savedAtUnix of the last snapshot any source built in this process; 0 before the first.
    static int64_t LastBuiltAtUnix() { return lastBuiltAtUnix_; }

    static void ResetForTests() {
        ownershipResolverForTests = nullptr;
        lastBuiltAtUnix_ = 0;
    }

private:
    void EnsureOwnershipResolved();
    bool ContainerHasProgress(const std::string& key, const nlohmann::ordered_json& data);
    // Empty when no default zone is known.
    std::string DefaultZoneId() const;
    // False when no cap is known.
    bool TryEnergyCap(int32_t& cap) const;
    // False when the starting balance of that currency is not known.
    bool TryStartingBalance(std::string_view currencyKey, int32_t& amount) const;
    void LogMissingConfig(std::string_view code);

    const LevelDatabase* levelDatabase_ = nullptr;
    const EnergyData* energy_ = nullptr;
    const CurrencyDatabase* currencies_ = nullptr;
    bool zoneMissingLogged_ = false;
    bool energyMissingLogged_ = false;
    std::string lastFileText_;
    std::string lastSnapshotText_;
    int64_t lastSavedAtUnix_ = 0;
    static inline int64_t lastBuiltAtUnix_ = 0;
};

}  // namespace game
