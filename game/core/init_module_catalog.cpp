/*
 * Keeps one process-wide table from type name to module factory, filled by Register and read
 * through Find and All.
 */
#include "game/core/init_module.h"

namespace game {

std::map<std::string, InitModuleCatalog::Entry>& InitModuleCatalog::Entries() {
    // Created on first use, so even a registration during static initialisation finds it ready.
    static std::map<std::string, Entry> entries;
    return entries;
}

void InitModuleCatalog::Register(const std::string& type, RegisterModuleAttribute registration, Factory make) {
    // Registering a name again replaces its earlier entry.
    Entries()[type] = Entry{std::move(registration), std::move(make)};
}

const InitModuleCatalog::Entry* InitModuleCatalog::Find(const std::string& type) {
    auto it = Entries().find(type);
    return it == Entries().end() ? nullptr : &it->second;
}

const std::map<std::string, InitModuleCatalog::Entry>& InitModuleCatalog::All() { return Entries(); }

}  // namespace game
