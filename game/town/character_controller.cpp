/*
 * Keeps one live controller that answers character lookups by id through a static call, and ties
 * its lifetime to an init module that loads the database first.
 */
#include "game/town/character_controller.h"

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "game/core/content_errors.h"

namespace game {

CharacterController::CharacterController(const CharacterDatabase* database) : database_(database) {
    // A second controller never becomes the instance, so lookups keep going to the first one's
    // database.
    if (instance_) {
        engine::LogManager::LogWarning("[CharacterController]: Already initialized.");
        return;
    }
    instance_ = this;
}

CharacterController::~CharacterController() { Unload(); }

void CharacterController::Unload() {
    // Only the registered controller clears the pointer; destroying a spare one leaves lookups
    // working.
    if (instance_ == this) instance_ = nullptr;
}

const CharacterData* CharacterController::GetCharacter(std::string_view characterId) {
    if (!instance_ || !instance_->database_) return nullptr;
    return instance_->database_->GetCharacter(characterId);
}

engine::Routine CharacterInitModule::InitAsync(engine::Node*) {
    std::string error;
    if (!CharacterDatabase::Load(engine::Paths::AssetFolder() / databaseFile, database_, &error)) {
        ContentErrors::Report(error);
        co_return;
    }
    // The controller keeps a pointer to this member, so the database must outlive it.
    controller_ = std::make_unique<CharacterController>(&database_);
    co_return;
}

void CharacterInitModule::Unload() {
    if (controller_) controller_->Unload();
    controller_.reset();
}

}  // namespace game
