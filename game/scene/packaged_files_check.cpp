#include "game/scene/packaged_files_check.h"
#include "game/scene/content_reachability.h"

#include <map>
#include <set>

#include <fstream>
#include <nlohmann/json.hpp>

#include "game/core/app_settings.h"
#include "game/merge/game_data.h"
#include "game/boot/project_init_settings.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_data.h"
#include "game/economy/experience_database.h"
#include "game/merge/data/content_checker.h"
#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database_loader.h"
#include "game/platform/audio_config.h"
#include "game/platform/particle_config.h"
#include "game/scene/tutorial_content_check.h"
#include "game/sdk/sdk_config.h"
#include "game/town/character_data.h"
#include "game/town/data/town_content_checker.h"
#include "game/town/dialog_data.h"
#include "game/ui/floating_text_config.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/sprite_config.h"
#include "game/ui/theme.h"

namespace game {

namespace {

// The town's content against the item catalogue, the level database's zone list, the characters
// and the dialogs; a file already reported as unreadable is left out of the cross-checks.
void CheckTownContent(const std::filesystem::path& assets, const CharacterDatabase* characters,
                      const DialogDatabase* dialogs, std::vector<std::string>& problems) {
    TownContentChecker checker;
    checker.zonesFile = (assets / kZoneDatabaseFile).string();
    ZoneDatabase zones;
    std::string error;
    if (!LoadZoneDatabase(checker.zonesFile, zones, &error)) {
        problems.push_back(error);
        return;
    }
    TownContentReferences refs;
    MergeDatabase items;
    if (LoadMergeDatabase(assets / kMergeDatabaseFile, items, nullptr)) {
        auto& known = refs.items.emplace();
        for (const auto& item : items.items)
            known[item.typeId] = {item.MaxGrade(), item.itemType == MergeItemType::Item,
                                  item.itemType == MergeItemType::Spawner};
    }
    LevelDatabase level;
    refs.levelZonesFile = (assets / kLevelDatabaseFile).string();
    const bool levelRead = LoadLevelDatabase(refs.levelZonesFile, level, nullptr);
    if (levelRead) refs.levelZones = level.zones;
    if (refs.items && levelRead) {
        // What every spawner and chest makes, over all its grades, and what a new player holds:
        // the spawners on the board and those a chest there can give.
        std::map<std::string, std::vector<std::pair<std::string, int32_t>>> makes;
        for (const auto& item : items.items)
            for (const auto& grade : item.grades)
                if (const auto* pool = grade.GetConfig<SpawnPoolGradeConfig>())
                    for (const auto& entry : pool->SpawnPool().entries)
                        makes[item.typeId].emplace_back(entry.item.typeId, entry.item.grade);
        std::set<std::string> held;
        for (const auto& cell : level.mergeLevelData.Cells())
            if (!cell.typeId.empty()) held.insert(cell.typeId);
        for (const auto& type : std::set<std::string>(held))
            if (auto it = makes.find(type); it != makes.end())
                for (const auto& [product, grade] : it->second) held.insert(product);
        for (const auto& type : held)
            if (auto it = refs.items->find(type); it != refs.items->end() && it->second.spawner)
                refs.startingSpawners.insert(type);
        // A chest counts as a spawner of its contents.
        for (const auto& item : items.items)
            if (item.itemType == MergeItemType::Chest && held.contains(item.typeId)) refs.startingSpawners.insert(item.typeId);
        refs.spawnerProducts = std::move(makes);
    }
    if (characters) {
        auto& ids = refs.characters.emplace();
        for (const auto& c : characters->characters) ids.insert(c.characterId);
    }
    if (dialogs) {
        auto& ids = refs.dialogs.emplace();
        for (const auto& d : dialogs->dialogs)
            if (d) ids.insert(d->name);
    }
    for (const auto& p : checker.Check(zones, refs)) problems.push_back(p.ToString());
}

}  // namespace

std::vector<std::string> CheckPackagedFiles(const std::filesystem::path& assets) {
    std::vector<std::string> problems;
    auto check = [&](bool ok, const std::string& error) {
        if (!ok) problems.push_back(error.empty() ? "unknown problem" : error);
    };
    const auto config = assets / "config";
    std::string error;

    AppSettings::Load(config / "settings.json", &problems);

    check(ProjectInitSettings::Load(config / "init_settings.json", &error) != nullptr, error);

    error.clear();
    CurrencyDatabase currencies;
    check(CurrencyDatabase::Load(config / "currencies.json", currencies, &error), error);

    error.clear();
    EnergyData energy;
    check(EnergyData::Load(config / "energy.json", energy, &error), error);

    error.clear();
    ExperienceDatabase experience;
    check(ExperienceDatabase::Load(config / "experience.json", experience, &error), error);

    error.clear();
    GameData gameData;
    check(GameData::Load(config / "game_data.json", gameData, &error), error);

    error.clear();
    engine::Audio::ToneTable tones;
    check(ReadAudioTones(config / "audio.json", tones, &error), error);

    error.clear();
    ParticleConfig particles;
    check(ReadParticleConfig(config / "particles.json", particles, &error), error);

    error.clear();
    Theme::Palette palette;
    check(Theme::Read(config / "theme.json", palette, &error), error);

    error.clear();
    SpriteTable sprites;
    check(ReadSprites(config / "sprites.json", sprites, &error), error);

    // The host's file goes to the host as it is, so a misspelt member would never be noticed.
    if (auto sdk = SdkConfig::CheckPackagedFile(assets / SdkConfig::RelativePath); !sdk.empty())
        problems.push_back(std::move(sdk));
    // The store's offers for a first start without network: an offer the store would skip is a
    // mistake in the file, so it counts too.
    if (auto store = SdkStoreCatalog::CheckPackagedFallback(assets); !store.empty()) problems.push_back(std::move(store));

    // The dialogs name their speakers, so they are read against the characters as read.
    error.clear();
    CharacterDatabase characters;
    const bool charactersRead = CharacterDatabase::Load(assets / "content" / "characters.json", characters, &error);
    check(charactersRead, error);
    error.clear();
    DialogDatabase dialogs;
    const bool dialogsRead = DialogDatabase::Load(assets / "content" / "dialogs.json",
                                                  charactersRead ? &characters : nullptr, dialogs, &error);
    check(dialogsRead, error);

    // Floating texts keep a default for a value that does not read; a packaged file must not
    // rely on that, so every such value counts here.
    {
        const auto file = config / "floating_texts.json";
        std::ifstream in(file);
        if (!in) {
            problems.push_back(file.string() + ": cannot read the file");
        } else {
            auto doc = nlohmann::json::parse(in, nullptr, false);
            if (doc.is_discarded()) {
                problems.push_back(file.string() + ": not valid JSON");
            } else {
                FloatingTextController scratch;
                std::vector<std::string> found;
                if (!ApplyFloatingTextConfig(scratch, doc, &found) && found.empty())
                    found.push_back("expected a JSON object");
                for (const auto& p : found) problems.push_back(file.string() + ": " + p);
            }
        }
    }

    for (const auto& p : ContentChecker::CheckAssetFolder(assets)) problems.push_back(p.ToString());
    CheckTownContent(assets, charactersRead ? &characters : nullptr, dialogsRead ? &dialogs : nullptr, problems);
    for (auto& p : CheckContentReachability(assets)) problems.push_back(std::move(p));
    CheckTutorialContent(assets, charactersRead ? &characters : nullptr, dialogsRead ? &dialogs : nullptr, problems);
    return problems;
}

}  // namespace game
