/*
 * Turns catalogue JSON into offers through stateless steps: ParseText bounds and parses the text,
 * ReadRevision and ReadOffer pull typed values out of it, and SortOffers puts the offers in order.
 * The helpers at the top do strict conversions and return nothing instead of throwing. ReadOffer
 * relies on them and reports one of three results, so the caller can tell an offer to leave out
 * from one that spoils the catalogue. SameView and CompactText serve comparison between
 * catalogues.
 */
#include "game/commerce/store_catalog_parser.h"

#include <algorithm>
#include <limits>

#include "engine/core/json_limits.h"
#include "game/sdk/sdk_diagnostics.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;

// A sum of money has no business being longer; past this the number is refused like one that
// overflows.
constexpr size_t kMaxPriceIntegerDigits = 28;

// A fixed ASCII set keeps the result independent of the locale. Bytes of multi-byte UTF-8
// characters never match, so a no-break space is not trimmed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result points into the caller's text and is valid only as long as that text is.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

// A JSON integer that fits the given range; floats (even 5.0) and out-of-range values do not.
std::optional<int64_t> IntegerIn(const Json& value, int64_t low, int64_t high) {
    // Unsigned comes first because is_number_integer is also true for unsigned values, and one
    // above the int64 range would turn negative if read as int64_t. The cast of `high` needs it to
    // be zero or more.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(high)) return std::nullopt;
        const auto s = static_cast<int64_t>(v);
        return s >= low ? std::optional<int64_t>(s) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        return v >= low && v <= high ? std::optional<int64_t>(v) : std::nullopt;
    }
    return std::nullopt;
}

// A member name read as a 32-bit integer the way the backend writes item ids: surrounding white
// space and a leading sign allowed, digits only otherwise.
std::optional<int32_t> ParseInt32Key(std::string_view key) {
    key = Trim(key);
    bool negative = false;
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    // The empty test catches a lone sign, since all_of is true for an empty range.
    if (key.empty() || !std::all_of(key.begin(), key.end(), IsDigit)) return std::nullopt;
    int64_t value = 0;
    for (char c : key) {
        value = value * 10 + (c - '0');
        // The limit is one past the int32 maximum so that "-2147483648" survives until its sign is
        // applied; "+2147483648" is refused by the range check below. Testing inside the loop
        // keeps a very long key from overflowing the int64.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
    // Carries from the last digit to the left: "129" becomes "130".
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Reached when the carry runs off the front, so "999" has become "000" and now turns into
    // "1000".
    digits.insert(digits.begin(), '1');
}

// The hash stays empty for failures found before the product id has been read.
StoreOfferReading Invalid(std::string reason, std::string productHash = {}) {
    StoreOfferReading r;
    r.kind = StoreOfferReading::Kind::Invalid;
    r.reason = std::move(reason);
    r.productHash = std::move(productHash);
    return r;
}

StoreOfferReading Skipped(std::string_view why, const std::string& productHash) {
    StoreOfferReading r;
    r.kind = StoreOfferReading::Kind::Skipped;
    r.reason = "reason=" + std::string(why) + " product=" + productHash;
    r.productHash = productHash;
    return r;
}

// A missing member and one of another type both give null. The pointer refers into `object`, which
// must outlive it unchanged.
const std::string* TextMember(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

bool StoreCatalogParser::ParseText(std::string_view text, Json& out) {
    // Checked before parsing, so oversized text costs no parsing work.
    if (text.size() > MaxTextBytes) return false;
    std::string ignored;
    return engine::ParseJsonWithDepthLimit(text, out, ignored);
}

std::optional<int32_t> StoreCatalogParser::ReadRevision(const Json& data) {
    if (!data.is_object()) return std::nullopt;
    auto it = data.find("revision");
    if (it == data.end()) return std::nullopt;
    auto v = IntegerIn(*it, 0, std::numeric_limits<int32_t>::max());
    return v ? std::optional<int32_t>(static_cast<int32_t>(*v)) : std::nullopt;
}

// Works on digit strings because binary floating point cannot hold most decimal prices exactly:
// "1.005" as a double lies just below the midpoint and would round to 1.00 instead of 1.01.
std::optional<std::string> StoreCatalogParser::FormatPriceUsd(std::string_view text) {
    std::string_view s = Trim(text);
    if (s.empty()) return std::string();
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Without a point the whole text is the integer part. A second point lands in the fraction and
    // is refused there as a non-digit.
    const size_t point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
    // Group separators sit between digits of the whole part, never in front of it.
    if (!whole.empty() && !IsDigit(whole.front())) return std::nullopt;
    // Separators are not checked for groups of three, so "1,2,3" reads as 123.
    if (!std::all_of(whole.begin(), whole.end(), [](char c) { return IsDigit(c) || c == ','; })) return std::nullopt;
    if (!std::all_of(fraction.begin(), fraction.end(), IsDigit)) return std::nullopt;

    std::string digits;
    for (char c : whole)
        if (c != ',') digits.push_back(c);
    // Refuses a bare "." or sign, while ".5" and "5." still pass.
    if (digits.empty() && fraction.empty()) return std::nullopt;
    // Leading zeros go before the length test so they do not count towards it. For an all-zero
    // part the search gives npos, and min turns that into the full length.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > kMaxPriceIntegerDigits) return std::nullopt;

    // Cents as one digit string, rounded on the third decimal: any digit from 5 up means the
    // value is at or past the midpoint, and rounding the magnitude up is away from zero.
    std::string frac(fraction.substr(0, 3));
    // "5" becomes "500". For "1,234.005" the digits are "1234" and the fraction "005", so the
    // cents "123400" are raised to "123401" and come out as "1234.01".
    frac.resize(3, '0');
    std::string cents = digits + frac.substr(0, 2);
    if (frac[2] >= '5') Increment(cents);
    // With the zeros gone, an empty string means the rounded value is zero. Padding to three
    // digits then leaves one before the point: "5" gives "0.05" and zero gives "0.00".
    cents.erase(0, std::min(cents.find_first_not_of('0'), cents.size()));
    const bool zero = cents.empty();
    if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
    std::string out = cents.substr(0, cents.size() - 2) + "." + cents.substr(cents.size() - 2);
    // The sign is dropped when rounding reached zero, so "-0.001" gives "0.00".
    if (negative && !zero) out.insert(out.begin(), '-');
    return out;
}

// The first failing check decides the result. The price is read before the rewards, so a malformed
// price makes the offer invalid even where its rewards would only have had it skipped.
StoreOfferReading StoreCatalogParser::ReadOffer(const Json& entry, int32_t defaultSortOrder, int32_t revision) {
    if (!entry.is_object()) return Invalid("not_object");

    const std::string* productId = TextMember(entry, "productId");
    if (!productId || IsBlank(*productId)) return Invalid("product_missing");
    const std::string productHash = SdkDiagnostics::Hash8(*productId);

    std::string priceUsd;
    // A missing, null or blank price still makes an offer, with both price texts empty.
    if (auto it = entry.find("priceUsd"); it != entry.end() && !it->is_null()) {
        if (!it->is_string()) {
            auto r = Invalid("price_not_string", productHash);
            r.priceNotText = true;
            return r;
        }
        auto formatted = FormatPriceUsd(it->get_ref<const std::string&>());
        if (!formatted) return Invalid("price_not_decimal", productHash);
        priceUsd = std::move(*formatted);
    }

    auto rewards = entry.find("rewards");
    if (rewards == entry.end() || !rewards->is_object() || rewards->empty())
        return Invalid("rewards_missing", productHash);
    int32_t amount = 0;
    size_t index = 0;
    // Reads two members at most, in document order. The second is validated before it counts as a
    // second reward: {"1":100,"2":5} is skipped, but {"1":100,"x":5} is invalid. Past the loop
    // there was exactly one member, with item id 1.
    for (auto it = rewards->begin(); it != rewards->end() && index < 2; ++it, ++index) {
        const auto itemId = ParseInt32Key(it.key());
        if (!itemId) return Invalid("reward_key_not_integer", productHash);
        const auto value = IntegerIn(it.value(), 1, std::numeric_limits<int32_t>::max());
        if (!value) return Invalid("reward_amount_invalid", productHash);
        // Gems are the one reward a paid offer delivers; the rest of the rewards object is not
        // looked at once the first member rules the offer out.
        if (index == 0 && *itemId != 1) return Skipped("reward_not_supported", productHash);
        if (index == 1) return Skipped("multi_reward", productHash);
        amount = static_cast<int32_t>(*value);
    }

    StoreOfferReading r;
    r.kind = StoreOfferReading::Kind::Offer;
    r.productHash = productHash;
    StoreIapOffer& o = r.offer;
    o.ProductId = *productId;
    o.PriceUsd = priceUsd;
    o.DisplayPrice = priceUsd.empty() ? std::string() : "$" + priceUsd;
    o.RewardItemId = 1;
    o.RewardAmount = amount;
    if (const auto* badge = TextMember(entry, "badge")) o.Badge = *badge;
    o.SortOrder = defaultSortOrder;
    // A sort order that is not a 32-bit integer, such as 5.0, leaves the default in place and does
    // not refuse the offer.
    if (auto it = entry.find("sortOrder"); it != entry.end()) {
        if (auto v = IntegerIn(*it, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))
            o.SortOrder = static_cast<int32_t>(*v);
    }
    if (const auto* icon = TextMember(entry, "iconKey")) o.RewardIconKey = *icon;
    o.Revision = revision;
    return r;
}

void StoreCatalogParser::SortOffers(std::vector<StoreIapOffer>& offers) {
    std::stable_sort(offers.begin(), offers.end(),
                     [](const StoreIapOffer& a, const StoreIapOffer& b) { return a.SortOrder < b.SortOrder; });
}

// PriceUsd and SortOrder are left out because they show through DisplayPrice and the position in
// the list. The same offers under a new revision count as different.
bool StoreCatalogParser::SameView(const StoreCatalogView& a, const StoreCatalogView& b) {
    if (a.Status != b.Status || a.Revision != b.Revision || a.Offers.size() != b.Offers.size()) return false;
    for (size_t i = 0; i < a.Offers.size(); ++i) {
        const auto& x = a.Offers[i];
        const auto& y = b.Offers[i];
        if (x.ProductId != y.ProductId || x.DisplayPrice != y.DisplayPrice || x.RewardItemId != y.RewardItemId ||
            x.RewardAmount != y.RewardAmount || x.Badge != y.Badge || x.RewardIconKey != y.RewardIconKey)
            return false;
    }
    return true;
}

std::string StoreCatalogParser::CompactText(const Json& value) {
    // The replace handler writes U+FFFD for invalid UTF-8, where the default would throw. Members
    // keep their document order, so reordering them changes the text.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace game
