#pragma once
#include <cstddef>
#include <memory>
#include <type_traits>

#include "engine/core/node.h"

namespace game {

// A pointer to a component kept past the moment it was handed over (a selection, an object
// in flight, a held picture), with the component's life token. It reads null from the moment
// the component or its node is destroyed, not only when the frame ends and the memory goes, so
// a stale pointer is never followed and no one needs to ask IsDestroyed(). The engine gives a
// node no token of its own: hold a node through one of its components (its RectTransform, its
// Image). Main thread only, like the objects it points to.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}  // NOLINT: a null reference reads as plainly as a null pointer
    Ref(T* object) { reset(object); }  // NOLINT: taking a reference is the common case
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : object_(other.object_), life_(other.life_) {}

    // The object, or null once it is destroyed (or when none was given).
    T* get() const { return object_ && !life_.expired() ? object_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

    // An object was given and has been destroyed since; a reset or a new object clears it.
    bool expired() const { return object_ != nullptr && life_.expired(); }

    void reset(T* object = nullptr) {
        static_assert(std::is_base_of_v<engine::Component, std::remove_const_t<T>>,
                      "Ref holds components; hold a node through one of its components");
        object_ = object;
        life_ = object ? object->LifeToken() : std::weak_ptr<const void>();
    }

    // Two references are equal when they lead to the same live object; a destroyed object
    // compares equal to null.
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

private:
    template <class U>
    friend class Ref;
    T* object_ = nullptr;
    std::weak_ptr<const void> life_;
};

}  // namespace game
