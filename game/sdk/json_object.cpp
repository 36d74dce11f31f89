/*
 * Writes flat JSON objects into a single string, with both Object overloads sharing one template.
 * Pairs keep the order given, repeated keys are not merged, and an empty list gives {}.
 */
#include "game/sdk/json_object.h"

#include <charconv>
#include <cmath>

namespace game {

namespace {

template <class Range>
std::string WriteObject(const Range& pairs) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":";
        value.AppendTo(out);
    }
    out += '}';
    return out;
}

}  // namespace

Json::Value::Value(double number) : kind_(Kind::Plain) {
    // JSON has no spelling for these; null is what a reader can take.
    if (!std::isfinite(number)) {
        kind_ = Kind::Null;
        return;
    }
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 stays 0.1 in any locale. It adds no terminating zero, hence the end is taken from
    // result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    text_.assign(buffer, result.ptr);
}

void Json::Value::AppendTo(std::string& out) const {
    switch (kind_) {
        case Kind::Null: out += "null"; break;
        case Kind::Text:
            out += '"';
            out += Escape(text_);
            out += '"';
            break;
        case Kind::Plain: out += text_; break;
    }
}

std::string Json::Object(std::initializer_list<Pair> pairs) { return WriteObject(pairs); }

std::string Json::Object(const std::vector<Pair>& pairs) { return WriteObject(pairs); }

// One pass over the input, so backslashes added here are not escaped again: a"b becomes a\"b. The
// surrounding quotes are added by AppendTo.
std::string Json::Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace game
