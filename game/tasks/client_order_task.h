#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/core/ref.h"
#include "game/tasks/task.h"
#include "game/town/character_data.h"
#include "game/town/data/random_progression_task_pool.h"

namespace game {

class MergeFieldObject;

// One requested item of an order and the board object bound to it, if any.
struct OrderItemState {
    std::string typeId;
    int32_t grade = 1;
    bool collected = false;
    Ref<MergeFieldObject> boundObject;  // set while collected; reads null once the object is destroyed
};

// A townsperson asks for items and pays coins for them.
class ClientOrderTask final : public IFieldAwareTask {
public:
    ClientOrderTask(std::string taskId, const CharacterData* character, std::vector<OrderItemState> items,
                    int32_t coinsReward);

    const std::string& TaskId() const override { return taskId_; }
    // Every item collected (an order with no items is complete).
    bool IsComplete() const override;
    // Releases items whose object left the board or became half-locked, then binds every
    // uncollected item to the first matching free object in the board's scan order (one object
    // never serves two items of the same order). Skipped while the order is being given.
    void OnFieldChanged(MergeGrid& grid) override;

    const CharacterData* Character() const { return character_; }
    const std::vector<OrderItemState>& Items() const { return items_; }
    int32_t CoinsReward() const { return coinsReward_; }
    // The give has begun: bindings are frozen until the order is gone.
    bool IsBeingGiven() const { return beingGiven_; }
    void MarkBeingGiven() { beingGiven_ = true; }

    // Once per newly bound board object, before OnProgressChanged.
    engine::Event<MergeFieldObject*> OnItemBound;

private:
    std::string taskId_;
    const CharacterData* character_ = nullptr;
    std::vector<OrderItemState> items_;
    int32_t coinsReward_ = 0;
    bool beingGiven_ = false;
};

// Stands in for random orders while the player can already afford an upgrade.
class PlaceholderTask final : public ITask {
public:
    PlaceholderTask(std::string taskId, const CharacterData* character)
        : taskId_(std::move(taskId)), character_(character) {}
    const std::string& TaskId() const override { return taskId_; }
    bool IsComplete() const override { return false; }
    const CharacterData* Character() const { return character_; }

private:
    std::string taskId_;
    const CharacterData* character_ = nullptr;
};

// A new order from a template: fresh copies of its items, the override character when given,
// else the template's own (looked up by id; none when no character has it).
std::shared_ptr<ClientOrderTask> CreateClientOrder(const ClientOrderTaskDefinition& definition, std::string taskId,
                                                   const CharacterData* overrideCharacter);

}  // namespace game
