/*
 * Keeps two process-wide lists of named callbacks, one that reports state and one that handles
 * commands, and passes whole commands on to whichever executor is set. Lookups are linear and
 * compare the exact name, and registering a name again replaces its callback in place. There is no
 * locking, so callers must stay on one thread.
 */
#include "engine/automation/automation_state.h"

#include <algorithm>

namespace engine::automation {

std::vector<std::pair<std::string, AutomationState::Section>>& AutomationState::Sections() {
    // Built on first call, so registering during static initialisation works whatever the order.
    static std::vector<std::pair<std::string, Section>> sections;
    return sections;
}

void AutomationState::Register(const std::string& name, Section section) {
    auto& all = Sections();
    for (auto& [n, s] : all)
        if (n == name) {
            s = std::move(section);
            return;
        }
    all.emplace_back(name, std::move(section));
}

void AutomationState::Unregister(const std::string& name) {
    auto& all = Sections();
    all.erase(std::remove_if(all.begin(), all.end(), [&](auto& p) { return p.first == name; }), all.end());
}

nlohmann::json AutomationState::Snapshot() {
    nlohmann::json out = nlohmann::json::object();
    // Runs while the list is being iterated, so a section must not register or unregister
    // sections.
    for (auto& [name, section] : Sections()) out[name] = section();
    return out;
}

nlohmann::json AutomationState::SectionSnapshot(const std::string& name) {
    for (auto& [n, section] : Sections())
        if (n == name) return section();
    return nullptr;
}

std::vector<std::pair<std::string, AutomationState::Command>>& AutomationState::Commands() {
    static std::vector<std::pair<std::string, Command>> commands;
    return commands;
}

void AutomationState::RegisterCommand(const std::string& name, Command command) {
    for (auto& [n, c] : Commands())
        if (n == name) {
            c = std::move(command);
            return;
        }
    Commands().emplace_back(name, std::move(command));
}

nlohmann::json AutomationState::Execute(const nlohmann::json& command) {
    if (!executor_) return nlohmann::json{{"ok", false}, {"error", "no automation driver is running"}};
    return executor_(command);
}

const AutomationState::Command* AutomationState::FindCommand(const std::string& name) {
    // The pointer refers into the vector; registering a new name may invalidate it.
    for (auto& [n, c] : Commands())
        if (n == name) return &c;
    return nullptr;
}

}  // namespace engine::automation
