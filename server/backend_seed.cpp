#include "server/backend_seed.h"

#include "server/store_catalog.h"

namespace server {

void BackendSeed::EnsureDefaults(Storage& storage, int64_t nowUnix) {
    if (storage.CurrentTermsVersion().empty()) storage.PublishTermsVersion(TermsVersion, nowUnix);
    // Conditional on revision 0, so two processes starting on a fresh file seed it once.
    if (storage.GetCatalog().revision == 0) storage.SetCatalog(StoreCatalog::DefaultOffers().dump(), 0, nowUnix);

    // One use per account each. OK50 is the plain success; the others carry the reward shapes and
    // the broken rewards the game has to cope with.
    struct Code {
        const char* code;
        const char* rewardJson;
    };
    static constexpr Code kCodes[] = {
        {"OK50", R"({"1":50})"},
        {"ARR50", R"([{"item_id":1,"item_count":50}])"},
        {"REW50", R"({"rewards":[{"id":"1","amount":50}]})"},
        {"MAP50", R"({"itemMap":{"1":50}})"},
        {"MIXED", R"({"rewards":{"1":50,"7":3}})"},
        {"ONLYUNK", R"({"7":3})"},
        {"BADJSON", "not json"},
        {"EMPTYREW", ""},
    };
    for (const auto& c : kCodes) {
        GiftCodeRecord record;
        record.code = c.code;
        record.rewardJson = c.rewardJson;
        record.perAccountOnce = true;
        record.createdAtUnix = nowUnix;
        storage.AddGiftCode(record);  // false: already there, kept as it is
    }
}

}  // namespace server
