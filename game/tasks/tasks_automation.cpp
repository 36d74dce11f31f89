/*
 * Registers a callback that builds the "tasks" section as JSON from the live controller whenever
 * it is called; it keeps no state of its own and changes nothing in the tasks.
 */
#include "game/tasks/tasks_automation.h"

#include "engine/automation/automation_state.h"
#include "game/tasks/task_controller.h"

namespace game {

namespace {

// No character is written as JSON null rather than as an empty string.
nlohmann::json CharacterOf(const CharacterData* character) {
    return character ? nlohmann::json(character->characterId) : nlohmann::json(nullptr);
}

}  // namespace

void RegisterTasksAutomation() {
    engine::automation::AutomationState::Register("tasks", []() -> nlohmann::json {
        TaskController* controller = TaskController::Instance;
        // Without a controller the whole section is null, which sets it apart from a controller
        // with empty lists.
        if (!controller) return nullptr;
        nlohmann::json orders = nlohmann::json::array();
        nlohmann::json placeholder = nullptr;
        for (const auto& task : controller->ActiveTasks()) {
            if (const auto* order = dynamic_cast<const ClientOrderTask*>(task.get())) {
                // "bound" needs both the collected flag and an object that still exists, so an
                // item whose object is gone reads false.
                nlohmann::json items = nlohmann::json::array();
                for (const auto& item : order->Items())
                    items.push_back({{"typeId", item.typeId},
                                     {"grade", item.grade},
                                     {"bound", item.collected && static_cast<bool>(item.boundObject)}});
                orders.push_back({{"id", order->TaskId()},
                                  {"character", CharacterOf(order->Character())},
                                  {"items", std::move(items)},
                                  {"coins", order->CoinsReward()},
                                  {"ready", order->IsComplete()}});
            } else if (const auto* p = dynamic_cast<const PlaceholderTask*>(task.get())) {
                // Stays null when no placeholder is active.
                placeholder = {{"id", p->TaskId()}, {"character", CharacterOf(p->Character())}};
            }
        }
        // Oldest first, so the last element is the spawner offered next.
        nlohmann::json queue = nlohmann::json::array();
        for (const auto& entry : controller->SpawnerQueue().Entries())
            queue.push_back({{"typeId", entry.TypeId}, {"grade", entry.Grade}});
        return {{"orders", std::move(orders)}, {"placeholder", std::move(placeholder)}, {"spawnerQueue", std::move(queue)}};
    });
}

}  // namespace game
