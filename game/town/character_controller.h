#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "game/core/init_module.h"
#include "game/town/character_data.h"

namespace game {

// Who lives in the town: the orders, the dialogs and the building thoughts find their speaker
// here by id.
class CharacterController {
public:
    explicit CharacterController(const CharacterDatabase* database);
    ~CharacterController();
    CharacterController(const CharacterController&) = delete;
    CharacterController& operator=(const CharacterController&) = delete;

    static bool IsInitialized() { return instance_ != nullptr; }
    // None without controller or database; otherwise the database's answer (which logs a miss).
    static const CharacterData* GetCharacter(std::string_view characterId);

    void Unload();

private:
    static inline CharacterController* instance_ = nullptr;
    const CharacterDatabase* database_ = nullptr;
};

class CharacterInitModule : public InitModule {
public:
    std::string databaseFile = "content/characters.json";
    std::string ModuleName() const override { return "Characters"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    CharacterDatabase database_;
    std::unique_ptr<CharacterController> controller_;
};

}  // namespace game
