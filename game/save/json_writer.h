#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// Compact JSON writer for save data: no white space, strings escaped the way every save text is
// escaped, floats in their shortest round-trip form. Commas are placed by the writer, so callers
// just nest Begin/End calls and name members with Key().
class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view name);

    void Null();
    void Bool(bool value);
    void Int(int64_t value);
    void UInt(uint64_t value);
    void Float(float value);
    void Double(double value);
    void String(std::string_view value);

    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

    // The JSON token of a float: the shortest text that reads back to the same value, always with
    // a point or an exponent ("1.0", "0.1", "1e-7", "1e21"). Not-a-number and infinities have no
    // JSON number form and become the strings "NaN", "Infinity" and "-Infinity" (quotes included),
    // which the reader accepts back.
    static std::string FormatFloat(float value);
    static std::string FormatDouble(double value);
    // The quoted, escaped JSON string for a UTF-8 text. Besides the quote, the backslash and the
    // control characters, U+0085, U+2028 and U+2029 are escaped (some readers treat them as line
    // breaks). Bytes that are not valid UTF-8 become U+FFFD so that the text always reads back.
    static void AppendQuoted(std::string& out, std::string_view value);

private:
    void BeforeValue();

    std::string out_;
    // One entry per open object or array: whether it already holds an element.
    std::vector<bool> hasElement_;
    bool afterKey_ = false;
};

}  // namespace game
