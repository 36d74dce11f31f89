#pragma once
// The bridge's tiny JSON writer for the flat objects it hands to event handlers and the host
// ({"ok":false,"errorCode":"CONFIG_INVALID"}). Keys are the caller's own constants and are
// written as they are; only text values are escaped.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game {

class Json {
public:
    // Text that is already JSON (a number, a nested object) and goes in unquoted.
    struct Raw {
        std::string text;
    };

    class Value {
    public:
        Value(std::nullptr_t) : kind_(Kind::Null) {}
        Value(bool value) : kind_(Kind::Plain), text_(value ? "true" : "false") {}
        Value(const char* text) : kind_(text ? Kind::Text : Kind::Null), text_(text ? text : "") {}
        Value(std::string_view text) : kind_(Kind::Text), text_(text) {}
        Value(const std::string& text) : kind_(Kind::Text), text_(text) {}
        Value(const std::optional<std::string>& text)
            : kind_(text ? Kind::Text : Kind::Null), text_(text ? *text : std::string()) {}
        Value(Raw raw) : kind_(Kind::Plain), text_(std::move(raw.text)) {}
        template <std::integral T>
            requires(!std::same_as<T, bool> && !std::same_as<T, char>)
        Value(T number) : kind_(Kind::Plain), text_(std::to_string(number)) {}
        Value(double number);

        void AppendTo(std::string& out) const;

    private:
        enum class Kind { Null, Text, Plain };
        Kind kind_;
        std::string text_;
    };

    using Pair = std::pair<std::string_view, Value>;

    static std::string Object(std::initializer_list<Pair> pairs);
    static std::string Object(const std::vector<Pair>& pairs);
    // Backslash, double quote, line feed and carriage return, in that order; nothing else.
    static std::string Escape(std::string_view text);
};

}  // namespace game
