#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/town/data/zone_data.h"

namespace game {

// Where the town's zones live, relative to the asset folder.
inline constexpr const char* kZoneDatabaseFile = "content/zones.json";

// The town's content: the named order templates and every zone with its buildings and
// progression. Read-only once loaded, except the random pools' memory of their last pick.
class ZoneDatabase {
public:
    std::vector<std::shared_ptr<const ClientOrderTaskDefinition>> orderTemplates;
    std::vector<ZoneData> zones;

    // The first zone with exactly this id, else null.
    const ZoneData* GetZone(std::string_view zoneId) const;
    // The records for a list of zone ids (the level database's zone list), in that order. Ids
    // without a record are left out and, when `missing` is given, listed there.
    std::vector<const ZoneData*> Resolve(const std::vector<std::string>& zoneIds,
                                         std::vector<std::string>* missing = nullptr) const;
};

// Reads the zones file. On failure `out` is left as it was and `error` names the file, the place
// and the member. Item, character and dialog names are not checked here (they live in other
// files): the town content checker does that.
bool LoadZoneDatabase(const std::filesystem::path& path, ZoneDatabase& out, std::string* error);
bool ParseZoneDatabase(std::string_view text, std::string_view fileName, ZoneDatabase& out, std::string* error);

}  // namespace game
