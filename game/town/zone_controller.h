#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "game/core/init_module.h"
#include "game/town/data/zone_database.h"
#include "game/town/town_saves.h"

namespace game {

// The town's zones as the game plays them: the zone file's records in the order of the level
// database's zone list. Loaded once by the first town module that starts and shared by the rest.
class TownContent {
public:
    std::shared_ptr<const ZoneDatabase> database;
    std::vector<const ZoneData*> zones;

    // The packaged content, loaded on the first call; null (with the error reported to the
    // loading screen) when the files do not read.
    static std::shared_ptr<const TownContent> Shared(const std::string& zonesFile, const std::string& levelFile);
    // Tests hand in their own.
    static std::shared_ptr<const TownContent> Make(ZoneDatabase database, const std::vector<std::string>& zoneIds);
    static void Forget();

private:
    static inline std::weak_ptr<const TownContent> shared_;
};

// The zone the player is in, and the switch between zones.
class ZoneController {
public:
    explicit ZoneController(std::vector<const ZoneData*> zones);
    ~ZoneController();
    ZoneController(const ZoneController&) = delete;
    ZoneController& operator=(const ZoneController&) = delete;

    // Listeners in subscription order: the building controller first (at start), then the
    // pages as they are created.
    static inline engine::Event<const ZoneData&> OnZoneChanged;

    static bool IsInitialized() { return instance_ != nullptr; }
    // Null without zones or controller; the first zone when the saved id matches none.
    static const ZoneData* CurrentZone();
    static const std::vector<const ZoneData*>& AllZones();
    static const ZoneData* FindZone(std::string_view zoneId);
    static bool IsUnlocked(const ZoneData* zone);
    // Nothing for the current zone, an unknown id or a locked zone, or while selection is locked.
    static void SelectZone(const std::string& zoneId);
    // The first-start tutorial keeps the player in the first zone until it ends.
    static void SetSelectionLocked(bool locked) { selectionLocked_ = locked; }
    static bool IsSelectionLocked() { return selectionLocked_; }

    void Unload();

private:
    static inline ZoneController* instance_ = nullptr;
    static inline bool selectionLocked_ = false;
    std::vector<const ZoneData*> zones_;
    std::shared_ptr<ZoneSave> save_;
};

class ZoneInitModule : public InitModule {
public:
    std::string zonesFile = kZoneDatabaseFile;
    std::string levelDatabaseFile = "content/level_database.json";
    std::string ModuleName() const override { return "Zone"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    std::shared_ptr<const TownContent> content_;
    std::unique_ptr<ZoneController> controller_;
};

// The level database's zone list (the order zones open in). The rest of that file is the
// board's; the packaged-file check reads all of it strictly.
bool ReadLevelZoneIds(const std::filesystem::path& path, std::vector<std::string>& out, std::string* error);

}  // namespace game
