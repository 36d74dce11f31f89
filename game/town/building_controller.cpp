/*
 * Tracks how far each building is built, sells upgrade steps for coins and plays the progression
 * those upgrades reach. Upgrade changes the counts in memory and the save records together, then
 * Fire notes the step as pending and Enqueue hands it to the popup queue. TriggerProgression later
 * grants level progress, plays any dialog and ends in PayStep, which pays the reward and strikes
 * the pending entry. A step that was fired but not paid stays in the save, and ReplayUnpaidSteps
 * queues it again in a later run.
 */
#include "game/town/building_controller.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "game/core/strict_config.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_reward.h"
#include "game/economy/energy_reward.h"
#include "game/economy/experience_controller.h"
#include "game/economy/reward_reader.h"
#include "game/save/save_controller.h"
#include "game/town/dialog_controller.h"
#include "game/town/zone_controller.h"
#include "game/ui/ui_queue_controller.h"

namespace game {

namespace {
constexpr const char* kNotInitialized =
    "[BuildingController]: Not initialized. Add BuildingInitModule to the ProjectInitSettings modules list.";
// AllZones returns a reference, so it needs a lasting empty list for when there is no controller.
const std::vector<const ZoneData*> kNoZones;

// The purchase and its bookkeeping are saved before any listener runs; a listener that fails
// is logged and the step goes on.
template <class F>
void Notify(const char* what, F&& raise) {
    // Nothing thrown by a listener may escape: PayStep still has to pay after the reward view
    // fails, and OnZoneCompleted still has to follow OnUpgradeCompleted.
    try {
        raise();
    } catch (const std::exception& e) {
        engine::PlatformLog::Error(std::string("[BuildingController]: A listener of ") + what + " failed: " + e.what());
    } catch (...) {
        engine::PlatformLog::Error(std::string("[BuildingController]: A listener of ") + what + " failed.");
    }
}
}  // namespace

// Each slot yields one SimpleReward, even if the slot is empty or cannot be read; its inner reward
// is then null. Three slots with an empty middle one give three entries, so positions match the
// data.
RewardBundle BuildingController::MakeBundle(const RewardBundleData& data) {
    RewardBundle bundle;
    for (const auto& slot : data.rewards) {
        auto simple = std::make_shared<SimpleReward>();
        if (slot) {
            switch (slot->kind) {
                case RewardDataKind::Currency: {
                    auto reward = std::make_shared<CurrencyReward>();
                    reward->currencies = slot->currencies;
                    reward->analyticsSource = slot->analyticsSource;
                    simple->reward = reward;
                    break;
                }
                case RewardDataKind::Energy: {
                    auto reward = std::make_shared<EnergyReward>();
                    reward->amount = slot->amount;
                    simple->reward = reward;
                    break;
                }
                case RewardDataKind::SpawnerQueue: {
                    // The spawner queue reads its own kind; until it is there the slot pays nothing.
                    if (!RewardReader::HasKind("SpawnerQueueReward")) {
                        engine::PlatformLog::Warning("[BuildingController]: No spawner queue; a spawner reward is skipped.");
                        break;
                    }
                    // The slot is turned back into JSON so that the reader registered for this
                    // kind builds the reward. The field names here must therefore match the ones
                    // that reader expects.
                    const nlohmann::json j = {{"type", "SpawnerQueueReward"},
                                              {"spawnerTypeId", slot->spawnerTypeId},
                                              {"spawnerGrade", slot->spawnerGrade},
                                              {"spawnFloatingImage", slot->spawnFloatingImage}};
                    // A failed read costs only this slot: its reward stays null and the loop goes
                    // on with the others.
                    try {
                        simple->reward = RewardReader::ReadReward(j, "progression reward");
                    } catch (const StrictConfig::Failure& f) {
                        engine::PlatformLog::Error("[BuildingController]: A spawner reward does not read: " + f.message);
                    } catch (const std::exception& e) {
                        engine::PlatformLog::Error(std::string("[BuildingController]: ") + e.what());
                    }
                    break;
                }
            }
        }
        bundle.rewards.push_back(std::move(simple));
    }
    return bundle;
}

BuildingController::BuildingController(std::vector<const ZoneData*> zones) : zones_(std::move(zones)) {
    // A second controller never registers itself. It loads no save and subscribes to nothing, and
    // its Unload returns early because instance_ is not this object.
    if (instance_) {
        engine::LogManager::LogWarning("[BuildingController]: Already initialized.");
        return;
    }
    instance_ = this;
    save_ = SaveController::GetSaveObject<BuildingSave>(BuildingSave::KEY);
    // Both save objects are replaced by new ones when absent, so the methods below use them
    // without null checks.
    if (!save_) save_ = std::make_shared<BuildingSave>();
    progression_ = SaveController::GetSaveObject<BuildingProgressionSave>(BuildingProgressionSave::KEY);
    if (!progression_) progression_ = std::make_shared<BuildingProgressionSave>();

    // One record per building, the highest step of duplicates, never below 0 and never beyond
    // the building's steps.
    std::map<std::string, int32_t> maxSteps;
    // The pointers in zones_ must not be null; here and in the other loops they are dereferenced
    // unchecked. They are also not owned, so the content behind them has to outlive the
    // controller.
    for (const ZoneData* zone : zones_)
        if (zone->zoneTemplate)
            for (const auto& b : zone->zoneTemplate->buildings)
                maxSteps[BuildingKey(zone->zoneId, b.buildingId)] = b.MaxUpgrades();
    bool changed = false;
    std::vector<BuildingUpgradeSaveData> records;
    // Take a building with 3 steps and saved records of 5 and then 2: 5 is cut to 3, the repeat is
    // merged as max(3, 2), and one record with 3 remains. A building missing from the zones keeps
    // its record, with only a negative step raised to 0.
    for (const auto& record : save_->Buildings) {
        int32_t step = std::max(record.UpgradeStep, 0);
        if (auto max = maxSteps.find(record.BuildingId); max != maxSteps.end()) step = std::min(step, max->second);
        auto same = std::find_if(records.begin(), records.end(),
                                 [&](const BuildingUpgradeSaveData& r) { return r.BuildingId == record.BuildingId; });
        if (same != records.end()) {
            same->UpgradeStep = std::max(same->UpgradeStep, step);
            changed = true;
            continue;
        }
        changed |= step != record.UpgradeStep;
        records.push_back({record.BuildingId, step});
    }
    if (changed) {
        engine::PlatformLog::Warning("[BuildingController]: Saved upgrade steps out of range or repeated; mended.");
        save_->Buildings = std::move(records);
        SaveController::MarkAsSaveIsRequired();
    }
    for (const auto& record : save_->Buildings) buildingStepByBuilding_[record.BuildingId] = record.UpgradeStep;
    // Must follow the filling of the step map above, since CountZone sums what StepOf finds there.
    for (const ZoneData* zone : zones_) upgradeCountByZone_[zone->zoneId] = CountZone(*zone);

    // The handler goes through instance_ and captures no pointer to this object, so it does
    // nothing harmful to a controller that is no longer registered.
    zoneChanged_ = ZoneController::OnZoneChanged.Subscribe([](const ZoneData& zone) {
        TriggerInitialProgression(&zone);
        if (instance_) instance_->SyncTotal(zone);
    });
    // A zone that is already current only has its total aligned here; its step at 0 waits for a
    // zone change or a direct call of TriggerInitialProgression.
    if (const ZoneData* zone = ZoneController::CurrentZone()) SyncTotal(*zone);
    // A copy, not a reference: it freezes what earlier runs left owed. Steps fired from now on
    // also enter Pending but queue themselves, and replaying the live list would queue them twice.
    leftovers_ = progression_->Pending;
}

BuildingController::~BuildingController() { Unload(); }

// Queued popups and dialogs hold their own copy of the alive_ pointer. Setting the flag to false
// makes them skip their work, even if another controller has registered by the time they run. A
// repeated call returns at the first test.
void BuildingController::Unload() {
    if (instance_ != this) return;
    ZoneController::OnZoneChanged.Unsubscribe(zoneChanged_);
    zoneChanged_ = {};
    *alive_ = false;
    instance_ = nullptr;
}

bool BuildingController::Check() {
    if (instance_) return true;
    engine::PlatformLog::Error(kNotInitialized);
    return false;
}

// A building without a record counts as step 0, not yet built.
int32_t BuildingController::StepOf(const std::string& key) const {
    auto it = buildingStepByBuilding_.find(key);
    return it == buildingStepByBuilding_.end() ? 0 : it->second;
}

// The zone's count is the sum of its buildings' steps: buildings at 2, 0 and 1 give 3. Progression
// steps are looked up by this number.
int32_t BuildingController::CountZone(const ZoneData& zone) const {
    if (!zone.zoneTemplate) return 0;
    int32_t total = 0;
    for (const auto& b : zone.zoneTemplate->buildings) total += StepOf(BuildingKey(zone.zoneId, b.buildingId));
    return total;
}

// The save keeps a single total, the one of the current zone, so it has to be rewritten when the
// zone changes. An equal value returns early and requests no save.
void BuildingController::SyncTotal(const ZoneData& zone) {
    const int32_t total = GetZoneUpgradeCount(zone.zoneId);
    if (save_->TotalUpgradesInZone == total) return;
    save_->TotalUpgradesInZone = total;
    SaveController::MarkAsSaveIsRequired();
}

const std::vector<const ZoneData*>& BuildingController::AllZones() { return instance_ ? instance_->zones_ : kNoZones; }

const ZoneData* BuildingController::FindZone(const std::string& zoneId) const {
    for (const ZoneData* zone : zones_)
        if (zone->zoneId == zoneId) return zone;
    return nullptr;
}

int32_t BuildingController::GetBuildingStep(const ZoneData& zone, const BuildingData& building) {
    return instance_ ? instance_->StepOf(BuildingKey(zone.zoneId, building.buildingId)) : 0;
}

int32_t BuildingController::GetZoneUpgradeCount(const std::string& zoneId) {
    if (!instance_) return 0;
    auto it = instance_->upgradeCountByZone_.find(zoneId);
    return it == instance_->upgradeCountByZone_.end() ? 0 : it->second;
}

// The number of steps done is also the index of the next one. In a building with 3 upgrades, step
// 2 reads upgrades[2], the last; at step 3 nothing is left, and the range test must come before
// the read.
bool BuildingController::CanUpgrade(const ZoneData& zone, const BuildingData& building) {
    if (!instance_) return false;
    const int32_t step = GetBuildingStep(zone, building);
    if (step >= building.MaxUpgrades()) return false;
    return CurrencyController::HasAmount(CurrencyType::Coins, building.upgrades[static_cast<size_t>(step)].cost);
}

bool BuildingController::CanUpgradeAnyBuilding(const ZoneData* zone) {
    if (!instance_ || !zone || !zone->zoneTemplate) return false;
    for (const auto& b : zone->zoneTemplate->buildings)
        if (CanUpgrade(*zone, b)) return true;
    return false;
}

// Gives the lowest cost among the buildings' next steps, whether or not the player can afford it,
// or -1 when no building has a step left. Next steps costing 50, 30 and 40 give 30.
int32_t BuildingController::GetMinAvailableUpgradeCost(const ZoneData* zone) {
    if (!instance_ || !zone || !zone->zoneTemplate) return -1;
    int32_t best = -1;
    for (const auto& b : zone->zoneTemplate->buildings) {
        const int32_t step = GetBuildingStep(*zone, b);
        if (step >= b.MaxUpgrades()) continue;
        const int32_t cost = b.upgrades[static_cast<size_t>(step)].cost;
        if (best < 0 || cost < best) best = cost;
    }
    return best;
}

// A zone without a template is never complete, while a template with no buildings counts as
// complete.
bool BuildingController::IsZoneComplete(const ZoneData& zone) {
    if (!zone.zoneTemplate) return false;
    for (const auto& b : zone.zoneTemplate->buildings)
        if (GetBuildingStep(zone, b) < b.MaxUpgrades()) return false;
    return true;
}

// Zone "a" at its fifth upgrade gives "a:5". These strings are kept in the save, so changing the
// format would make steps that already fired look new.
std::string BuildingController::FiredKey(const std::string& zoneId, int32_t atUpgrade) {
    return zoneId + ":" + std::to_string(atUpgrade);
}

void BuildingController::Upgrade(const ZoneData& zone, const BuildingData& building) {
    if (!Check()) return;
    auto& self = *instance_;
    const std::string key = BuildingKey(zone.zoneId, building.buildingId);
    const int32_t step = self.StepOf(key);
    // Step and coins are tested here again, whatever the caller has checked, so a call for a
    // finished or unaffordable building changes nothing.
    if (step < 0 || step >= building.MaxUpgrades()) return;
    const UpgradeStepData& bought = building.upgrades[static_cast<size_t>(step)];
    if (!CurrencyController::HasAmount(CurrencyType::Coins, bought.cost)) return;

    // The coins, the step, the count and whatever the count fires are all written in this frame.
    CurrencyController::Substract(CurrencyType::Coins, bought.cost, "");
    self.buildingStepByBuilding_[key] = step + 1;
    // The building's step and the zone's count must grow together, as the count is worked out from
    // the steps again at the next start.
    const int32_t total = ++self.upgradeCountByZone_[zone.zoneId];
    auto record = std::find_if(self.save_->Buildings.begin(), self.save_->Buildings.end(),
                               [&](const BuildingUpgradeSaveData& r) { return r.BuildingId == key; });
    if (record == self.save_->Buildings.end()) self.save_->Buildings.push_back({key, step + 1});
    else record->UpgradeStep = step + 1;
    // Buying in a zone other than the current one leaves the saved total alone, since that total
    // belongs to the current zone.
    if (const ZoneData* current = ZoneController::CurrentZone(); !current || current->zoneId == zone.zoneId)
        self.save_->TotalUpgradesInZone = total;

    // Looked up with the new total: the purchase that takes the zone from 4 to 5 asks for the step
    // at 5.
    const ZoneProgressionStep* fired = zone.GetStepAt(total);
    // The list of fired steps is kept apart from the counts, so a total that comes down, for
    // instance when saved steps are cut to a smaller maximum, cannot fire the same step again on
    // its way up.
    if (fired && std::ranges::count(self.progression_->Fired, FiredKey(zone.zoneId, fired->atUpgrade))) {
        engine::PlatformLog::Warning("[BuildingController]: Progression step at " + std::to_string(total) + " in " +
                                     zone.zoneId + " has fired before; not again.");
        fired = nullptr;
    }
    std::optional<Thought> thought;
    if (bought.HasCompletionThought())
        thought = Thought{bought.completionThought->character, bought.completionThought->emotion,
                          bought.completionThought->text};
    // A completion thought is enough to fire without a progression step; it then shows its dialog
    // and pays nothing.
    if (fired || thought) self.Fire(zone, fired, std::move(thought));
    SaveController::MarkAsSaveIsRequired();

    engine::Checkpoint::Log("Building upgraded: " + building.buildingId + " (zone " + zone.zoneId + ", step " +
                            std::to_string(step + 1) + ")");
    // Raised after the counts and the records have changed, so listeners that ask CanUpgrade or
    // GetBuildingStep get the new state. The zone's completion is announced second.
    Notify("OnUpgradeCompleted", [&] { OnUpgradeCompleted.Invoke(zone, building.buildingId, total); });
    if (IsZoneComplete(zone)) Notify("OnZoneCompleted", [&] { OnZoneCompleted.Invoke(zone); });
}

void BuildingController::Fire(const ZoneData& zone, const ZoneProgressionStep* step, std::optional<Thought> thought) {
    if (step) {
        // The step at 0 is left out of this list because InitialProgressionZones already keeps it
        // to once per zone. Either kind enters Pending before it is queued, so closing the game
        // before the popup leaves it owed rather than lost.
        if (step->atUpgrade > 0) progression_->Fired.push_back(FiredKey(zone.zoneId, step->atUpgrade));
        progression_->Pending.push_back({zone.zoneId, step->atUpgrade});
    }
    SaveController::MarkAsSaveIsRequired();
    // A thought without a step is queued with -1 and hasStep false, which keeps it away from the
    // step lookup and from PayStep.
    Enqueue(zone.zoneId, step ? step->atUpgrade : -1, step != nullptr, std::move(thought));
}

void BuildingController::Enqueue(std::string zoneId, int32_t atUpgrade, bool hasStep, std::optional<Thought> thought) {
    auto alive = alive_;
    UIQueueController::Enqueue(
        UIQueuePriority::BuildingProgression,
        // Copies: the step is played below from these same values when there is no queue.
        [alive, zoneId, atUpgrade, hasStep, thought](UIQueueController::Done done) {
            // done is called even when the controller is gone, so the queue is not left waiting on
            // this turn.
            if (*alive && instance_) instance_->TriggerProgression(zoneId, atUpgrade, hasStep, thought);
            done();
        },
        PROGRESSION_DELAY);
    // Without a popup queue (a headless rules test, a broken start) nothing would ever run the
    // turn: the step is then played at once.
    if (!UIQueueController::instance && *alive && instance_)
        TriggerProgression(zoneId, atUpgrade, hasStep, thought);
}

const ZoneProgressionStep* BuildingController::FindStep(const std::string& zoneId, int32_t atUpgrade) const {
    const ZoneData* zone = FindZone(zoneId);
    return zone ? zone->GetStepAt(atUpgrade) : nullptr;
}

void BuildingController::TriggerProgression(const std::string& zoneId, int32_t atUpgrade, bool hasStep,
                                            std::optional<Thought> thought) {
    // The step is found again by zone and number because this can run well after it fired, or in a
    // later run through a replay, where only those two values were saved.
    const ZoneProgressionStep* step = hasStep ? FindStep(zoneId, atUpgrade) : nullptr;
    if (hasStep && !step) {
        // The zone file no longer has it: nothing to pay, and nothing left owed.
        PayStep(zoneId, atUpgrade);
        return;
    }
    if (step && step->HasTargetLevel())
        ExperienceController::GrantLevelProgress(step->targetLevel->level, step->targetLevel->progress);

    std::shared_ptr<DialogData> dialog;
    if (step && step->HasDialog()) {
        dialog = DialogController::FindDialog(step->dialog);
        if (!dialog) engine::PlatformLog::Warning("[BuildingController]: No dialog named " + step->dialog + ".");
    }
    // The thought goes in front of the step's own dialog: one thought and a dialog of three steps
    // make four, under that dialog's title and name. They are gathered in a new DialogData, so the
    // list of the dialog that was found is not changed.
    if (thought) {
        auto first = std::make_shared<ThoughtStep>();
        first->character = thought->character;
        first->emotion = thought->emotion;
        first->text = thought->text;
        std::vector<std::shared_ptr<DialogStep>> steps{first};
        if (dialog) steps.insert(steps.end(), dialog->steps.begin(), dialog->steps.end());
        dialog = DialogData::CreateRuntime(dialog ? dialog->chapterTitle : "Construction Complete", std::move(steps),
                                           dialog ? dialog->name : "Construction Complete");
    }
    // With nothing to show, the step is paid at once; a thought always produces a dialog, so only
    // a bare step gets here.
    if (!dialog) {
        if (step) PayStep(zoneId, atUpgrade);
        return;
    }
    auto alive = alive_;
    UIQueueController::Enqueue(UIQueuePriority::Dialog, [alive, dialog, zoneId, atUpgrade, hasStep](UIQueueController::Done done) {
        DialogController::Play(dialog, [alive, zoneId, atUpgrade, hasStep, done] {
            // Paid from the dialog's callback, so a game closed before that point still has the
            // step in Pending. The payment comes before done, ahead of the queue's next turn.
            if (hasStep && *alive && instance_) instance_->PayStep(zoneId, atUpgrade);
            done();
        });
    });
    // The same fallback as in Enqueue: with no popup queue the dialog is played directly, and
    // there is no done to call.
    if (!UIQueueController::instance)
        DialogController::Play(dialog, [alive, zoneId, atUpgrade, hasStep] {
            if (hasStep && *alive && instance_) instance_->PayStep(zoneId, atUpgrade);
        });
}

// The pending entry is the right to be paid: without it the call returns false and pays nothing,
// so a second call for the same step has no effect. Returns true once the entry is settled, even
// if there was no reward in it.
bool BuildingController::PayStep(const std::string& zoneId, int32_t atUpgrade) {
    auto& pending = progression_->Pending;
    auto it = std::find_if(pending.begin(), pending.end(), [&](const PendingProgressionSaveData& p) {
        return p.ZoneId == zoneId && p.AtUpgrade == atUpgrade;
    });
    if (it == pending.end()) return false;
    const ZoneProgressionStep* step = FindStep(zoneId, atUpgrade);
    // Stays empty when the step is gone from the content or carries no reward; the entry is still
    // struck off below, so it is not replayed for ever.
    RewardBundle bundle;
    if (step && step->reward) bundle = MakeBundle(*step->reward);
    // The reward and the strike-off are one write: paid once, whoever calls it first.
    auto paid = std::make_shared<bool>(false);
    auto save = progression_;
    // Captures the save object and a copy of the bundle instead of this, so the reward view may
    // keep the function and call it after the controller is gone.
    const std::function<void()> pay = [paid, save, bundle, zoneId, atUpgrade] {
        if (*paid) return;
        *paid = true;
        // Struck off before the reward is applied, so code reached from ApplyReward that calls
        // PayStep for this step finds nothing pending.
        std::erase_if(save->Pending, [&](const PendingProgressionSaveData& p) {
            return p.ZoneId == zoneId && p.AtUpgrade == atUpgrade;
        });
        bundle.ApplyReward();
        SaveController::MarkAsSaveIsRequired();
    };
    // The view is handed pay and may call it at a moment of its choosing while it opens.
    if (showReward && !bundle.IsEmpty()) Notify("the reward view", [&] { showReward(bundle, pay); });
    // Pays now if the view did not, threw, or does not exist. If it already paid, the shared flag
    // turns this call into nothing, so the reward is in by the time the event below is raised.
    pay();
    if (!bundle.IsEmpty()) Notify("OnProgressionRewardPaid", [&] { OnProgressionRewardPaid.Invoke(bundle); });
    return true;
}

// The list is emptied as it is taken, so a second call in the same run replays nothing.
void BuildingController::ReplayUnpaidSteps() {
    if (!instance_) return;
    // Steps an earlier run fired and never paid, in the order they fired.
    const auto owed = std::exchange(instance_->leftovers_, {});
    for (const auto& p : owed) {
        engine::PlatformLog::Info("[BuildingController]: Replaying the unpaid progression step at " +
                                  std::to_string(p.AtUpgrade) + " in " + p.ZoneId + ".");
        // Goes to Enqueue and not to Fire, because the entry is still in Pending and Fire would
        // add it again. Thoughts are not part of the saved entry, so a replay shows only the
        // step's own dialog.
        instance_->Enqueue(p.ZoneId, p.AtUpgrade, true, std::nullopt);
    }
}

std::vector<PendingProgressionSaveData> BuildingController::PendingProgression() {
    return instance_ ? instance_->progression_->Pending : std::vector<PendingProgressionSaveData>{};
}

void BuildingController::TriggerInitialProgression(const ZoneData* zone) {
    if (!instance_ || !zone) return;
    auto& self = *instance_;
    // One start per zone. The zone is recorded only after the next test has found a step at 0, so
    // a zone that has none yet can still fire one if its content gains it later.
    if (std::ranges::count(self.save_->InitialProgressionZones, zone->zoneId)) return;
    // Only the front entry is looked at, so a step at 0 has to be the first in the zone's
    // progression.
    if (zone->progression.empty() || zone->progression.front().atUpgrade != 0) return;
    self.save_->InitialProgressionZones.push_back(zone->zoneId);
    self.Fire(*zone, &zone->progression.front(), std::nullopt);
}

engine::Routine BuildingInitModule::InitAsync(engine::Node*) {
    content_ = TownContent::Shared(zonesFile, levelDatabaseFile);
    // The controller receives plain pointers into content_, which this module keeps alive for as
    // long as the controller exists. Without content it starts with no zones.
    controller_ = std::make_unique<BuildingController>(content_ ? content_->zones : std::vector<const ZoneData*>{});
    co_return;
}

void BuildingInitModule::Unload() {
    if (controller_) controller_->Unload();
    // Released before content_, whose zones it points to. Its destructor calls Unload again, which
    // returns early because the controller is no longer registered.
    controller_.reset();
    // These events are static and outlive the controller, so their listeners are dropped here and
    // do not carry over to the next start.
    BuildingController::OnUpgradeCompleted.Clear();
    BuildingController::OnZoneCompleted.Clear();
    BuildingController::OnProgressionRewardPaid.Clear();
    content_.reset();
}

}  // namespace game
