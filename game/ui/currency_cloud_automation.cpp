/*
 * Publishes the clouds in flight as JSON: registration hands the automation state a callback,
 * which looks up the service when it runs and reads its active clouds.
 */
#include "game/ui/currency_cloud_automation.h"

#include "engine/automation/automation_state.h"
#include "game/ui/currency_cloud.h"

namespace game {

using nlohmann::json;

void RegisterCurrencyCloudAutomation() {
    engine::automation::AutomationState::Register("flyClouds", []() -> json {
        auto* service = CurrencyCloud::instance;
        // The null pointer turns into JSON null, so a reader can tell a missing service from one
        // with no cloud in flight.
        if (!service) return nullptr;
        json active = json::array();
        for (const auto& cloud : service->ActiveClouds())
            active.push_back(json{{"kind", cloud->data ? cloud->data->name : std::string()},
                                  {"elements", cloud->elementsAmount},
                                  {"arrived", cloud->finishedCount},
                                  {"hit", cloud->hit}});
        return json{{"kinds", service->RegisteredNames()}, {"active", active}};
    });
}

}  // namespace game
