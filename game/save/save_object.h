#pragma once
#include <concepts>
#include <memory>

namespace game {

// Contract of every save object: the persistent state of one controller or feature.
//
// A save object lists its persisted fields once, in declaration order, in a Fields member; the
// serialiser walks that list for writing and for reading:
//
//     struct MergeSave : ISaveObject {
//         std::vector<CellSaveData> Cells;
//         void OnBeforeSave() override {}
//         template <class V> void Fields(V& v) { v("Cells", Cells); }
//     };
//
// The name given to v is the JSON member name (the field name, case kept). A derived type lists
// its own fields first and then calls its base's Fields, so members come out derived first.
// Plain data records nested in save objects (CellSaveData) have a Fields member too but do not
// derive from ISaveObject. Fields and the default constructor may be private if the type
// befriends SaveAccess.
class ISaveObject {
public:
    virtual ~ISaveObject() = default;
    // Called on the live object right before it is serialised, at every flush.
    virtual void OnBeforeSave() = 0;
};

// The serialiser's way in to types that keep their constructor or field list private.
struct SaveAccess {
    template <class T>
    static std::unique_ptr<T> Create() {
        return std::unique_ptr<T>(new T());
    }
    template <class T>
    static T Make() {
        return T();
    }
    template <class T, class V>
    static void Fields(T& object, V& visitor) {
        object.Fields(visitor);
    }
};

}  // namespace game
