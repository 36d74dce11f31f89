/*
 * Keeps the process-wide table from type to key behind one mutex, and builds the dotted type names
 * that TypeKeyOf falls back on when a type has neither an entry nor its own SaveKey.
 */
#include "game/save/save_key_map.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace game {
namespace {

std::mutex& Mutex() {
    static std::mutex m;
    return m;
}

// Built on first use, so it exists even for a caller that runs during static initialisation.
// Callers hold Mutex() while they use the reference.
std::unordered_map<std::type_index, std::string>& Map() {
    static std::unordered_map<std::type_index, std::string> map;
    return map;
}

}  // namespace

void SaveKeyMap::Register(std::type_index type, std::string key) {
    std::lock_guard lock(Mutex());
    Map().insert_or_assign(type, std::move(key));
}

bool SaveKeyMap::TryGet(std::type_index type, std::string& key) {
    std::lock_guard lock(Mutex());
    auto it = Map().find(type);
    if (it == Map().end()) return false;
    // Copied under the lock, so the caller's string survives a later replace or Clear.
    key = it->second;
    return true;
}

void SaveKeyMap::Clear() {
    std::lock_guard lock(Mutex());
    Map().clear();
}

std::string FullTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    // If demangling fails, the raw type name is used.
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            out += '.';
            // Skips the second colon, so "a::b" gives "a.b".
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

}  // namespace game
