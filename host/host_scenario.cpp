/*
 * Checks purchase scenario names, picks the scenario for a product and reports the current
 * settings as JSON.
 */
#include "host/host_scenario.h"

namespace host {

bool HostScenario::KnownPurchaseScenario(const std::string& s) {
    // Names are matched exactly, case included. A new purchase scenario must be added here as
    // well, or it counts as unknown.
    static const std::set<std::string> known{
        "success",       "success_bonus", "cancel",  "start_failed",      "pending",          "start_false",
        "start_throws",  "verified_twice", "sheet",  "wrong_product",     "unknown_client_id", "empty_key",
        "authority_server", "server_grant"};
    return known.count(s) > 0;
}

std::string HostScenario::PurchaseFor(const std::string& productId) const {
    // A product's own entry wins over the default: with {"gems_1": "cancel"} and the default
    // "success", gems_1 gives "cancel" and other products "success".
    const auto it = purchaseByProduct.find(productId);
    return it != purchaseByProduct.end() ? it->second : defaultPurchase;
}

nlohmann::json HostScenario::ToJson() const {
    // These three tables are indexed by the enum's number, so their order must follow the enum
    // declarations: PreferLocal is 2 and reads "preferLocal". An enumerator added without a name
    // here would read past the end.
    static const char* policies[] = {"guarded", "preferCloud", "preferLocal"};
    static const char* signOuts[] = {"clears", "failsAndStays", "failsButClears"};
    static const char* restarts[] = {"exits", "returnsFalse", "throws"};
    return {{"installUiFails", installUiFails},
            {"paymentsOn", paymentsOn},
            {"blockBootstrap", blockBootstrap},
            {"failBootstrap", failBootstrap},
            {"recovery", recovery == Recovery::Early ? "early" : "late"},
            {"recoverAllUsers", recoverAllUsers},
            {"loseRedeemResults", loseRedeemResults},
            {"defaultPurchase", defaultPurchase},
            {"purchaseByProduct", purchaseByProduct},
            {"forgetFinishCount", forgetFinishKeys.size()},
            {"redeemDelaySeconds", redeemDelaySeconds},
            {"testCodes", testCodes},
            {"catalogOverridden", catalogText.has_value()},
            {"catalogAnswers", catalogAnswers},
            {"catalogRequestIdOverridden", !catalogRequestId.empty()},
            {"cloudPolicy", policies[static_cast<int>(cloudPolicy)]},
            {"uploadOnStop", uploadOnStop},
            {"failProviderCalls", failProviderCalls},
            {"signOut", signOuts[static_cast<int>(signOut)]},
            {"restart", restarts[static_cast<int>(restart)]}};
}

}  // namespace host
