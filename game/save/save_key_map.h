#pragma once
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace game {

// Process-wide map from save object type to the key its container has when a caller asks for
// the object without a key. The start-up registration fills it before the first scene loads.
class SaveKeyMap {
public:
    // Adds or replaces.
    static void Register(std::type_index type, std::string key);
    static bool TryGet(std::type_index type, std::string& key);
    static void Clear();

    template <class T>
    static void Register(std::string key) {
        Register(std::type_index(typeid(T)), std::move(key));
    }
    template <class T>
    static bool TryGet(std::string& key) {
        return TryGet(std::type_index(typeid(T)), key);
    }
};

// A save object type may carry its own key as a static member:
//     static constexpr std::string_view SaveKey = "Custom.Key";
// No type in the game does so today; registered keys take precedence.
template <class T>
concept HasSaveKeyAttribute = requires {
    { T::SaveKey } -> std::convertible_to<std::string_view>;
};

// The readable full name of a type: namespaces and enclosing classes joined by points
// ("game::Currency::Save" gives "game.Currency.Save").
std::string FullTypeName(const std::type_info& type);

// The key of T for the key-less lookup: the registered key, else the type's own SaveKey, else
// its full type name.
template <class T>
std::string TypeKeyOf() {
    std::string key;
    if (SaveKeyMap::TryGet<T>(key)) return key;
    if constexpr (HasSaveKeyAttribute<T>) {
        return std::string(std::string_view(T::SaveKey));
    } else {
        return FullTypeName(typeid(T));
    }
}

}  // namespace game
