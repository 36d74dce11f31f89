#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "game/save/save_object.h"

namespace game {

// A save object holding one value, persisted as {"value":...}.
template <class T>
class SimpleValueSave : public ISaveObject {
public:
    const T& Value() const { return value; }
    void SetValue(T v) { value = std::move(v); }
    void OnBeforeSave() override {}

    template <class V>
    void Fields(V& v) {
        v("value", value);
    }

protected:
    T value{};
};

class SimpleBoolSave final : public SimpleValueSave<bool> {};       // {"value":false}
class SimpleIntSave final : public SimpleValueSave<int32_t> {};     // {"value":0}
class SimpleLongSave final : public SimpleValueSave<int64_t> {};    // {"value":0}
class SimpleFloatSave final : public SimpleValueSave<float> {};     // {"value":0.0}
// The stored text may be null, which is not the same as empty: {"value":null}.
class SimpleStringSave final : public SimpleValueSave<std::optional<std::string>> {};

}  // namespace game
