/*
 * Loads the town's zones and keeps track of the one the player is in. ZoneInitModule fetches the
 * shared content and builds the controller on its plain zone pointers, so it holds the content
 * until the controller is gone. The static queries go through the one registered controller and
 * give empty answers without it. SelectZone checks a switch, saves it and then announces it to the
 * listeners.
 */
#include "game/town/zone_controller.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "game/core/content_errors.h"
#include "game/economy/experience_controller.h"
#include "game/save/save_controller.h"

namespace game {

namespace {
const std::vector<const ZoneData*> kNoZones;
}  // namespace

bool ReadLevelZoneIds(const std::filesystem::path& path, std::vector<std::string>& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path.string() + ": cannot be opened";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // Parsing runs without exceptions: broken text yields a discarded value, which the object
    // check below rejects.
    const auto root = nlohmann::json::parse(text.str(), nullptr, false);
    if (!root.is_object() || !root.contains("zones") || !root["zones"].is_array()) {
        if (error) *error = path.string() + ": \"zones\" must be a list of zone ids";
        return false;
    }
    // The ids are gathered in a local list, so out keeps its old contents when an entry is bad.
    std::vector<std::string> ids;
    for (const auto& id : root["zones"]) {
        if (!id.is_string() || id.get<std::string>().empty()) {
            if (error) *error = path.string() + ": \"zones\" must hold zone ids (non-empty texts)";
            return false;
        }
        ids.push_back(id.get<std::string>());
    }
    out = std::move(ids);
    return true;
}

std::shared_ptr<const TownContent> TownContent::Make(ZoneDatabase database, const std::vector<std::string>& zoneIds) {
    auto content = std::make_shared<TownContent>();
    content->database = std::make_shared<const ZoneDatabase>(std::move(database));
    // Resolved only after the database has moved into its shared home, so the zone pointers are
    // taken from the object that stays.
    content->zones = content->database->Resolve(zoneIds);
    // Held weakly: the content lives as long as a caller keeps the returned pointer, and after
    // that Shared reads the files again.
    shared_ = content;
    return content;
}

std::shared_ptr<const TownContent> TownContent::Shared(const std::string& zonesFile, const std::string& levelFile) {
    // While content is alive the file names passed in are not looked at.
    if (auto content = shared_.lock()) return content;
    std::string error;
    ZoneDatabase database;
    if (!LoadZoneDatabase(engine::Paths::AssetFolder() / zonesFile, database, &error)) {
        ContentErrors::Report(error);
        return nullptr;
    }
    std::vector<std::string> ids;
    if (!ReadLevelZoneIds(engine::Paths::AssetFolder() / levelFile, ids, &error)) {
        ContentErrors::Report(error);
        return nullptr;
    }
    return Make(std::move(database), ids);
}

void TownContent::Forget() { shared_.reset(); }

ZoneController::ZoneController(std::vector<const ZoneData*> zones) : zones_(std::move(zones)) {
    // A second controller is not registered and gets no save; its Unload then leaves the first one
    // in place.
    if (instance_) {
        engine::LogManager::LogWarning("[ZoneController]: Already initialized.");
        return;
    }
    instance_ = this;
    save_ = SaveController::GetSaveObject<ZoneSave>(ZoneSave::KEY);
    if (!save_) save_ = std::make_shared<ZoneSave>();
    if (save_->CurrentZoneId.empty() && !zones_.empty()) {
        save_->CurrentZoneId = zones_.front()->zoneId;
        SaveController::MarkAsSaveIsRequired();
    }
}

ZoneController::~ZoneController() { Unload(); }

void ZoneController::Unload() {
    if (instance_ != this) return;
    instance_ = nullptr;
}

const std::vector<const ZoneData*>& ZoneController::AllZones() { return instance_ ? instance_->zones_ : kNoZones; }

const ZoneData* ZoneController::FindZone(std::string_view zoneId) {
    for (const ZoneData* zone : AllZones())
        if (zone->zoneId == zoneId) return zone;
    return nullptr;
}

const ZoneData* ZoneController::CurrentZone() {
    if (!instance_ || instance_->zones_.empty()) return nullptr;
    // An unknown saved id falls back to the first zone without rewriting the save.
    if (const ZoneData* zone = FindZone(instance_->save_->CurrentZoneId)) return zone;
    return instance_->zones_.front();
}

bool ZoneController::IsUnlocked(const ZoneData* zone) {
    // The minimum level itself is enough: a zone with minimum 3 opens at level 3.
    return zone && ExperienceController::CurrentLevel() >= zone->minLevelToUnlock;
}

void ZoneController::SelectZone(const std::string& zoneId) {
    // Compared with the saved id, not with CurrentZone: when the saved id matches no zone,
    // choosing the first one still goes through and repairs the save.
    if (!instance_ || zoneId == instance_->save_->CurrentZoneId) return;
    if (selectionLocked_) {
        engine::LogManager::LogWarning("Zone switch to " + zoneId + " refused: zone selection is locked");
        return;
    }
    const ZoneData* zone = FindZone(zoneId);
    if (!zone || !IsUnlocked(zone)) return;
    // Stored before the event, so a listener that asks CurrentZone already gets the new zone.
    instance_->save_->CurrentZoneId = zoneId;
    SaveController::MarkAsSaveIsRequired();
    engine::Checkpoint::Log("Zone switched to " + zoneId);
    OnZoneChanged.Invoke(*zone);
}

engine::Routine ZoneInitModule::InitAsync(engine::Node*) {
    content_ = TownContent::Shared(zonesFile, levelDatabaseFile);
    // Without content there is no zone: the start stops on the loading screen anyway.
    controller_ = std::make_unique<ZoneController>(content_ ? content_->zones : std::vector<const ZoneData*>{});
    co_return;
}

void ZoneInitModule::Unload() {
    if (controller_) controller_->Unload();
    // The controller goes before the content, whose zones it points to.
    controller_.reset();
    ZoneController::OnZoneChanged.Clear();
    content_.reset();
}

}  // namespace game
