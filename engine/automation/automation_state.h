#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace engine::automation {

// Sections of the automation "state" snapshot. Each subsystem registers the part a player
// would see and tests need; a section returns null when it has nothing to show.
class AutomationState {
public:
    using Section = std::function<nlohmann::json()>;
    static void Register(const std::string& name, Section section);
    static void Unregister(const std::string& name);
    static nlohmann::json Snapshot();
    // One section alone (null when there is none by that name).
    static nlohmann::json SectionSnapshot(const std::string& name);

    // Commands a subsystem adds to the driver; the handler answers like any command.
    using Command = std::function<nlohmann::json(const nlohmann::json& command)>;
    static void RegisterCommand(const std::string& name, Command command);
    static const Command* FindCommand(const std::string& name);
    // Runs a command through the driver, so a subsystem's command can be made of built-in ones
    // ("tapCell" becomes a "tap" at the cell). Fails when no driver runs.
    static nlohmann::json Execute(const nlohmann::json& command);
    static void SetExecutor(Command executor) { executor_ = std::move(executor); }

private:
    static inline Command executor_;
    static std::vector<std::pair<std::string, Section>>& Sections();
    static std::vector<std::pair<std::string, Command>>& Commands();
};

}  // namespace engine::automation
