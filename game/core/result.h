#pragma once
#include <optional>
#include <string>
#include <utility>

namespace game {

// The outcome of an operation that can fail, handed across subsystem lines instead of an
// exception: a value, or the text that says why there is none (for the log and, where it
// helps, the player).
//     Result<EnergyData> data = EnergyData::Read(file);
//     if (!data) ContentErrors::Report(data.error());
template <class T>
class [[nodiscard]] Result {
public:
    static Result Ok(T value) { return Result(std::move(value)); }
    static Result Error(std::string why) {
        Result r;
        r.error_ = std::move(why);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    const T* operator->() const { return &*value_; }
    // Empty when ok().
    const std::string& error() const { return error_; }

private:
    Result() = default;
    explicit Result(T value) : value_(std::move(value)) {}
    std::optional<T> value_;
    std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    static Result Ok() { return Result(true, {}); }
    static Result Error(std::string why) { return Result(false, std::move(why)); }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    Result(bool ok, std::string why) : ok_(ok), error_(std::move(why)) {}
    bool ok_ = false;
    std::string error_;
};

}  // namespace game
