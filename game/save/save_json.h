#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "game/save/json_writer.h"
#include "game/save/save_object.h"

namespace game {

// A text that is not JSON, or JSON whose shape does not fit the type it is read as.
class SaveJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one serialiser of save data: save objects, the save file itself and snapshots all go
// through it. What it writes and reads, by member type:
//   bool                      true / false
//   integers, enumerations    JSON integers (enumerations by their integer value)
//   float, double             shortest round-trip number with a point or exponent; NaN and the
//                             infinities as the strings "NaN", "Infinity", "-Infinity"
//   std::string               a string; null reads as empty
//   std::optional<T>          null when empty (the nullable string of the save format)
//   unique_ptr / shared_ptr   null when empty; a nested object written as its declared type
//   std::vector<T>            an array
//   std::map<std::string, T>  an object
//   anything else             an object of the members its Fields lists, in that order
// Reading ignores members the type does not list and leaves unmentioned members as they are
// (so a fresh object keeps its constructor values). Reading into an existing object merges: a
// nested object that already exists is filled in place, while lists and maps are emptied and
// then receive exactly the stored elements. A null read into a plain nested object, list or map
// resets it; a null, or any other mismatch, for a number or a bool is an error.
namespace SaveJson {

using Document = nlohmann::ordered_json;

// Parses a whole text; a text that is not JSON, or that nests arrays and objects deeper than
// engine::kJsonDepthLimit levels, throws SaveJsonError with the reason.
Document Parse(std::string_view text);

template <class T>
std::string ToJson(const T& value);

// A new object from its text, or null for the text "null". Throws SaveJsonError.
template <class T>
std::unique_ptr<T> FromJson(std::string_view text);

// Merges a text into an existing object. Does nothing for an empty text or a null target.
// Throws SaveJsonError.
template <class T>
void PopulateObject(std::string_view text, T* target);

// FromJson without exceptions: false with the reason in `error` when the text does not read.
template <class T>
bool TryFromJson(std::string_view text, std::unique_ptr<T>& out, std::string& error);

// Reads a parsed document into a value in place (the merge of PopulateObject).
template <class T>
void Read(const Document& json, T& target);

template <class T>
void Write(JsonWriter& writer, const T& value);

namespace detail {

// Where a reader is in the document, for error messages ("Cells[3].Grade").
struct Path {
    const Path* parent = nullptr;
    std::string_view name;  // a member name, or empty for an array element
    size_t index = 0;
};

[[noreturn]] void ThrowMismatch(const Path* path, std::string_view expected, const Document& got);
bool ReadSpecialFloat(const Document& json, double& out);
// The float that the number's text names. The reader parses numbers as doubles, and rounding
// that double to a float is wrong for a few float texts (double rounding); re-reading the
// double's shortest text as a float is exact for every text a float was written as.
float NarrowToFloat(double value);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsPointer : std::false_type {};
template <class T>
struct IsPointer<std::unique_ptr<T>> : std::true_type {};
template <class T>
struct IsPointer<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
struct Pointee;
template <class T>
struct Pointee<std::unique_ptr<T>> {
    using type = T;
    static std::unique_ptr<T> Make() { return SaveAccess::Create<T>(); }
};
template <class T>
struct Pointee<std::shared_ptr<T>> {
    using type = T;
    static std::shared_ptr<T> Make() { return std::shared_ptr<T>(SaveAccess::Create<T>()); }
};

template <class T>
void WriteValue(JsonWriter& w, const T& value);
template <class T>
void ReadValue(const Document& j, T& target, const Path* path);

struct WriteVisitor {
    JsonWriter& writer;
    template <class M>
    void operator()(std::string_view name, const M& member) {
        writer.Key(name);
        WriteValue(writer, member);
    }
};

struct ReadVisitor {
    const Document::object_t& object;
    const Path* path;
    template <class M>
    void operator()(std::string_view name, M& member) {
        for (const auto& [key, value] : object) {
            if (key == name) {
                Path here{path, name, 0};
                ReadValue(value, member, &here);
                return;
            }
        }
    }
};

template <class I>
I ReadInteger(const Document& j, const Path* path) {
    if (j.is_number_unsigned()) {
        const uint64_t v = j.get<uint64_t>();
        if (v <= static_cast<uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(v);
        ThrowMismatch(path, "an integer in range", j);
    }
    if (j.is_number_integer()) {
        const int64_t v = j.get<int64_t>();
        if constexpr (std::is_signed_v<I>) {
            if (v >= static_cast<int64_t>(std::numeric_limits<I>::min()) &&
                v <= static_cast<int64_t>(std::numeric_limits<I>::max()))
                return static_cast<I>(v);
        } else {
            if (v >= 0 && static_cast<uint64_t>(v) <= static_cast<uint64_t>(std::numeric_limits<I>::max()))
                return static_cast<I>(v);
        }
        ThrowMismatch(path, "an integer in range", j);
    }
    if (j.is_number_float()) {
        // A whole number written with a point ("3.0") still names an integer.
        const double d = j.get<double>();
        const double limit = std::ldexp(1.0, std::numeric_limits<I>::digits);
        const double low = std::is_signed_v<I> ? -limit : 0.0;
        if (std::trunc(d) == d && d >= low && d < limit) return static_cast<I>(d);
        ThrowMismatch(path, "an integer in range", j);
    }
    ThrowMismatch(path, "an integer", j);
}

template <class T>
void WriteValue(JsonWriter& w, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        w.Bool(value);
    } else if constexpr (std::is_enum_v<T>) {
        WriteValue(w, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) w.Int(static_cast<int64_t>(value));
        else w.UInt(static_cast<uint64_t>(value));
    } else if constexpr (std::is_same_v<T, float>) {
        w.Float(value);
    } else if constexpr (std::is_same_v<T, double>) {
        w.Double(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.String(value);
    } else if constexpr (IsOptional<T>::value || IsPointer<T>::value) {
        if (value) WriteValue(w, *value);
        else w.Null();
    } else if constexpr (IsVector<T>::value) {
        w.BeginArray();
        for (const auto& element : value) WriteValue(w, element);
        w.EndArray();
    } else if constexpr (IsStringMap<T>::value) {
        w.BeginObject();
        for (const auto& [key, element] : value) {
            w.Key(key);
            WriteValue(w, element);
        }
        w.EndObject();
    } else {
        w.BeginObject();
        WriteVisitor visitor{w};
        // Fields only reads through the visitor when writing.
        SaveAccess::Fields(const_cast<T&>(value), visitor);
        w.EndObject();
    }
}

template <class T>
void ReadValue(const Document& j, T& target, const Path* path) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) ThrowMismatch(path, "true or false", j);
        target = j.get<bool>();
    } else if constexpr (std::is_enum_v<T>) {
        target = static_cast<T>(ReadInteger<std::underlying_type_t<T>>(j, path));
    } else if constexpr (std::is_integral_v<T>) {
        target = ReadInteger<T>(j, path);
    } else if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        if (j.is_number()) d = j.get<double>();
        else if (!ReadSpecialFloat(j, d)) ThrowMismatch(path, "a number", j);
        if constexpr (std::is_same_v<T, float>) target = NarrowToFloat(d);
        else target = static_cast<T>(d);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_null()) target.clear();
        else if (j.is_string()) target = j.get_ref<const std::string&>();
        else ThrowMismatch(path, "a string", j);
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null()) {
            target.reset();
        } else {
            if (!target) target.emplace(SaveAccess::Make<typename T::value_type>());
            ReadValue(j, *target, path);
        }
    } else if constexpr (IsPointer<T>::value) {
        if (j.is_null()) {
            target.reset();
        } else {
            if (!target) target = Pointee<T>::Make();
            ReadValue(j, *target, path);
        }
    } else if constexpr (IsVector<T>::value) {
        using E = typename T::value_type;
        target.clear();
        if (j.is_null()) return;
        if (!j.is_array()) ThrowMismatch(path, "an array", j);
        target.reserve(j.size());
        size_t i = 0;
        for (const auto& element : j) {
            Path here{path, {}, i++};
            E value = SaveAccess::Make<E>();
            ReadValue(element, value, &here);
            target.push_back(std::move(value));
        }
    } else if constexpr (IsStringMap<T>::value) {
        using E = typename T::mapped_type;
        target.clear();
        if (j.is_null()) return;
        if (!j.is_object()) ThrowMismatch(path, "an object", j);
        for (const auto& [key, element] : j.items()) {
            Path here{path, key, 0};
            E value = SaveAccess::Make<E>();
            ReadValue(element, value, &here);
            target.insert_or_assign(key, std::move(value));
        }
    } else {
        if (j.is_null()) {
            target = SaveAccess::Make<T>();
            return;
        }
        if (!j.is_object()) ThrowMismatch(path, "an object", j);
        ReadVisitor visitor{j.get_ref<const Document::object_t&>(), path};
        SaveAccess::Fields(target, visitor);
    }
}

}  // namespace detail

template <class T>
void Write(JsonWriter& writer, const T& value) {
    detail::WriteValue(writer, value);
}

template <class T>
std::string ToJson(const T& value) {
    JsonWriter writer;
    detail::WriteValue(writer, value);
    return writer.Take();
}

template <class T>
void Read(const Document& json, T& target) {
    detail::ReadValue(json, target, nullptr);
}

template <class T>
std::unique_ptr<T> FromJson(std::string_view text) {
    Document json = Parse(text);
    if (json.is_null()) return nullptr;
    std::unique_ptr<T> object = SaveAccess::Create<T>();
    detail::ReadValue(json, *object, nullptr);
    return object;
}

template <class T>
void PopulateObject(std::string_view text, T* target) {
    if (text.empty() || target == nullptr) return;
    Document json = Parse(text);
    if (json.is_null()) return;
    detail::ReadValue(json, *target, nullptr);
}

template <class T>
bool TryFromJson(std::string_view text, std::unique_ptr<T>& out, std::string& error) {
    try {
        out = FromJson<T>(text);
        return true;
    } catch (const SaveJsonError& e) {
        out.reset();
        error = e.what();
        return false;
    }
}

}  // namespace SaveJson
}  // namespace game
