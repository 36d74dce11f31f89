/*
 * Builds JSON text by appending straight to one output string, with no tree in between. The calls
 * that open containers, write keys and write values share a stack holding one flag per open
 * container, plus a flag for a key still waiting for its value; from these two the commas are
 * placed. The caller supplies the structure: Begin and End calls must pair up, and inside an
 * object a key comes before each value. Number formatting and string quoting keep no state of
 * their own.
 */
#include "game/save/json_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace game {
namespace {

// Formats in the value's own type, because the shortest round-trip text depends on it: 0.1f gives
// "0.1", while the same value widened to double would need "0.10000000149011612".
template <class F>
std::string FormatFloating(F value) {
    // JSON has no number literal for NaN or the infinities, so they become strings; the quotes are
    // already part of the returned text.
    if (std::isnan(value)) return "\"NaN\"";
    if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buf[64];
    // Without a format argument to_chars gives the shortest text that round-trips, fixed or
    // scientific, whichever is shorter.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0.0";  // cannot happen with this buffer size
    std::string text(buf, end);
    const size_t e = text.find('e');
    if (e == std::string::npos) {
        // Keeps a whole number recognisable as floating point: 5 becomes "5.0". Text with an
        // exponent skips this, so "1e21" gets no ".0".
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // "1e+21" -> "1e21", "1e-07" -> "1e-7": same value, fewer characters.
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        negative = exponent[0] == '-';
        exponent.erase(0, 1);
    }
    const size_t firstDigit = exponent.find_first_not_of('0');
    exponent = firstDigit == std::string::npos ? "0" : exponent.substr(firstDigit);
    return mantissa + (negative ? "e-" : "e") + exponent;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t len;
    uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, so two-byte sequences need no range check
    // further down.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to s[i + len - 1].
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: for E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;  // overlong or surrogate
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

}  // namespace

// A value directly after its key takes no comma; anything else takes one unless it is first in its
// container. In {"a":1,"b":2} the 1 only clears afterKey_, and key "b" then finds the flag set and
// writes the comma. At top level the stack is empty and nothing is written.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasElement_.empty()) {
        if (hasElement_.back()) out_ += ',';
        hasElement_.back() = true;
    }
}

void JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    hasElement_.push_back(false);
}

void JsonWriter::EndObject() {
    out_ += '}';
    // Uncovers the parent's flag, already set when this object was opened, so the next sibling
    // gets its comma. The stack must not be empty here.
    hasElement_.pop_back();
}

void JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    hasElement_.push_back(false);
}

void JsonWriter::EndArray() {
    out_ += ']';
    hasElement_.pop_back();
}

void JsonWriter::Key(std::string_view name) {
    BeforeValue();
    AppendQuoted(out_, name);
    out_ += ':';
    afterKey_ = true;
}

void JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Int(int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::UInt(uint64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::Float(float value) {
    BeforeValue();
    out_ += FormatFloat(value);
}

void JsonWriter::Double(double value) {
    BeforeValue();
    out_ += FormatDouble(value);
}

void JsonWriter::String(std::string_view value) {
    BeforeValue();
    AppendQuoted(out_, value);
}

std::string JsonWriter::FormatFloat(float value) { return FormatFloating(value); }
std::string JsonWriter::FormatDouble(double value) { return FormatFloating(value); }

void JsonWriter::AppendQuoted(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        // Plain printable ASCII goes over in one piece; only the rest is looked at byte by byte.
        size_t run = i;
        while (run < s.size()) {
            const unsigned char b = static_cast<unsigned char>(s[run]);
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
            ++run;
        }
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            // The run reached the end of the input, so there is no s[i] left to read.
            if (i >= s.size()) break;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const size_t len = Utf8SequenceLength(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
            // Skips one byte only, so what follows is examined afresh: E2 41 gives U+FFFD and then
            // "A".
            ++i;
            continue;
        }
        const std::string_view seq = s.substr(i, len);
        // U+0085, U+2028 and U+2029 are valid UTF-8 but count as line breaks in Unicode, so they
        // are escaped instead of copied.
        if (seq == "\xC2\x85") out += "\\u0085";
        else if (seq == "\xE2\x80\xA8") out += "\\u2028";
        else if (seq == "\xE2\x80\xA9") out += "\\u2029";
        else out += seq;
        i += len;
    }
    out += '"';
}

}  // namespace game
