#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/node.h"
#include "engine/core/routine.h"

namespace game {

// A long-lived piece of the game started once, in list order, before the first game scene.
class InitModule {
public:
    virtual ~InitModule() = default;
    virtual std::string ModuleName() const = 0;
    // owner is the start-up object; modules that need a per-frame behaviour attach it there.
    virtual engine::Routine InitAsync(engine::Node* owner) = 0;
    virtual void Unload() {}
};

// Editor listing data of a module class; it changes nothing at run time.
struct RegisterModuleAttribute {
    std::string Path;
    bool Core = false;
    int Order = 0;
};

// Makes modules from their entries in the module list file. Each module type reads its own
// settings from its entry.
class InitModuleCatalog {
public:
    using Factory = std::function<std::unique_ptr<InitModule>(const nlohmann::json& settings)>;
    struct Entry {
        RegisterModuleAttribute registration;
        Factory make;
    };

    static void Register(const std::string& type, RegisterModuleAttribute registration, Factory make);
    static const Entry* Find(const std::string& type);
    static const std::map<std::string, Entry>& All();

private:
    static std::map<std::string, Entry>& Entries();
};


}  // namespace game
