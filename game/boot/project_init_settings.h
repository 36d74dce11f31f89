#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/core/init_module.h"

namespace engine {
class Component;
}

namespace game {

// The ordered module list. A slot may be empty. The order is the initialisation order and the
// unloading order.
class ProjectInitSettings {
public:
    std::vector<std::unique_ptr<InitModule>> modules;
    const std::vector<std::unique_ptr<InitModule>>& Modules() const { return modules; }

    // Runs the modules one after the other, each routine started on runner and awaited.
    engine::Routine InitAsync(engine::Node* owner, engine::Component* runner);
    void Unload();

    template <class T> T* GetModule() const {
        for (auto& m : modules)
            if (auto* t = dynamic_cast<T*>(m.get())) return t;
        return nullptr;
    }

    // Reads {"modules": [{"type": "Network Check", ...}, null, ...]}. A null entry is an empty slot;
    // an unknown type is an error.
    static std::unique_ptr<ProjectInitSettings> FromJson(const nlohmann::json& doc, std::string* error);
    static std::unique_ptr<ProjectInitSettings> Load(const std::filesystem::path& file, std::string* error);
};

}  // namespace game
