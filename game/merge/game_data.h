#pragma once
#include <filesystem>
#include <string>

#include "engine/core/types.h"
#include "game/core/init_module.h"
#include "game/merge/data/level_database_loader.h"

namespace game {

struct GameConsts {
    static constexpr const char* SCENE_GAME = "Game";
    static constexpr const char* SCENE_MENU = "Menu";
};

// How a field object bounces when it lands or is tapped.
struct BounceSettings {
    float duration = 0.35f;
    float scale = 1.15f;
};

// The game settings asset, published for the whole run by the "Game Settings" module.
class GameData {
public:
    static inline GameData* Data = nullptr;

    // The board level (layout, locked pictures, drag tuning); an empty 7 × 9 board until loaded.
    game::LevelDatabase levelDatabase;
    BounceSettings bounceSettings;
    BounceSettings energyBounceSettings;
    BounceSettings currencyBounceSettings;
    engine::Color buildingUpgradeFlashColor{1, 1, 1, 0.6f};

    const game::LevelDatabase& LevelDatabase() const { return levelDatabase; }
    const engine::Color& BuildingUpgradeFlashColor() const { return buildingUpgradeFlashColor; }

    void Init() { Data = this; }
    // Reads the asset; a missing or damaged file is an error with the reason.
    static bool Load(const std::filesystem::path& file, GameData& out, std::string* error);
};

class GameInitModule : public InitModule {
public:
    std::string gameDataFile = "config/game_data.json";
    std::string levelDatabaseFile = kLevelDatabaseFile;
    std::string ModuleName() const override { return "Game Settings"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    GameData gameData_;
};

}  // namespace game
