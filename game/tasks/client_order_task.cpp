/*
 * Keeps an order's items matched to objects on the merge board. OnFieldChanged first releases
 * bindings that no longer hold, then looks for objects for whatever is uncollected, and reports
 * progress once at the end. CreateClientOrder builds the order from a template.
 */
#include "game/tasks/client_order_task.h"

#include <algorithm>
#include <set>
#include <utility>

#include "game/merge/field/merge_field_object.h"
#include "game/merge/grid/merge_grid.h"
#include "game/town/character_controller.h"

namespace game {

ClientOrderTask::ClientOrderTask(std::string taskId, const CharacterData* character, std::vector<OrderItemState> items,
                                 int32_t coinsReward)
    : taskId_(std::move(taskId)), character_(character), items_(std::move(items)), coinsReward_(coinsReward) {}

bool ClientOrderTask::IsComplete() const {
    return std::all_of(items_.begin(), items_.end(), [](const OrderItemState& i) { return i.collected; });
}

void ClientOrderTask::OnFieldChanged(MergeGrid& grid) {
    // Once the give has begun its objects are leaving the board one by one; rebinding then
    // would hand the order a stranger's object in the middle of its own hand-in.
    if (beingGiven_) return;
    bool changed = false;
    for (auto& item : items_) {
        if (!item.collected) continue;
        const MergeFieldObject* bound = item.boundObject.get();
        if (bound && grid.Contains(bound) && !bound->IsHalfLocked) continue;
        item.collected = false;
        item.boundObject.reset();
        changed = true;
    }
    if (!IsComplete()) {
        std::set<const MergeFieldObject*> taken;
        // Bindings that survived the first pass are reserved before the search. With two items
        // asking for the same type and grade and one such object on the board, the first takes it
        // and the second stays uncollected.
        for (const auto& item : items_)
            if (item.collected) taken.insert(item.boundObject.get());
        for (auto& item : items_) {
            if (item.collected) continue;
            MergeFieldObject* found = grid.FindUnbound(item.typeId, item.grade, taken);
            if (!found) continue;
            item.boundObject = found;
            item.collected = true;
            taken.insert(found);
            changed = true;
            // Fired inside the loop, so a handler can still see later items unbound;
            // OnProgressChanged waits until the pass is over.
            OnItemBound.Invoke(found);
        }
    }
    // An item released and bound again in the same call counts as a change, even though the number
    // collected ends where it began.
    if (changed) OnProgressChanged.Invoke();
}

std::shared_ptr<ClientOrderTask> CreateClientOrder(const ClientOrderTaskDefinition& definition, std::string taskId,
                                                   const CharacterData* overrideCharacter) {
    const CharacterData* character = overrideCharacter;
    if (!character && !definition.character.empty()) character = CharacterController::GetCharacter(definition.character);
    std::vector<OrderItemState> items;
    items.reserve(definition.items.size());
    // Each item starts uncollected even if the board already holds a match; binding waits for the
    // first OnFieldChanged.
    for (const auto& i : definition.items) items.push_back(OrderItemState{i.typeId, i.grade, false, nullptr});
    return std::make_shared<ClientOrderTask>(std::move(taskId), character, std::move(items), definition.coinsReward);
}

}  // namespace game
