#pragma once
// The behaviours tests and the automation channel choose for the desktop host: how purchases,
// gift codes, the catalogue, the cloud and the bootstrap go. Defaults are the happy path.
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

struct HostScenario {
    // Purchase scenarios: "success", "success_bonus", "cancel", "start_failed", "pending",
    // "start_false", "start_throws", "verified_twice", and "sheet" (the player decides on the
    // payment sheet). The defects are paid like "success" on the backend, but the one result sent
    // for it is wrong in one way: "wrong_product" (another catalogue product), "unknown_client_id"
    // (a clientPurchaseId nobody started), "empty_key" (transactionKey ""), "authority_server"
    // (authorityMode "SERVER"), and "server_grant" (a ServerGrantResult, then the result with
    // authorityMode "SERVER"). A re-delivery later sends the transaction as it is stored.
    static bool KnownPurchaseScenario(const std::string& scenario);
    enum class Recovery { Early, Late };
    enum class CloudPolicy { Guarded, PreferCloud, PreferLocal };
    enum class SignOut { Clears, FailsAndStays, FailsButClears };
    enum class Restart { Exits, ReturnsFalse, Throws };

    bool installUiFails = false;
    bool paymentsOn = true;
    bool blockBootstrap = false;
    bool failBootstrap = false;
    Recovery recovery = Recovery::Early;
    // Recovery also sends the open purchases of the device's other accounts, as a host that
    // restores every user's orders does; the game must leave them for their own player.
    bool recoverAllUsers = false;
    // The next answers of the backend's gift codes are lost on the way to the game, as if it had
    // been ended between the backend using the code and the game handling the answer.
    int loseRedeemResults = 0;
    std::string defaultPurchase = "success";
    std::map<std::string, std::string> purchaseByProduct;
    std::set<std::string> forgetFinishKeys;
    double redeemDelaySeconds = 0;
    // The gift codes whose answers no stored code can give (errors, odd payloads, late, missing or
    // repeated answers) are answered by the host itself.
    bool testCodes = true;
    // Answered instead of the backend's catalogue, as it is.
    std::optional<std::string> catalogText;
    // How many answers a catalogue request gets (0: none, 2: a duplicate), and an id to answer
    // with instead of the request's ("" = the request's own).
    int catalogAnswers = 1;
    std::string catalogRequestId;
    CloudPolicy cloudPolicy = CloudPolicy::Guarded;
    bool uploadOnStop = true;
    int failProviderCalls = 0;
    SignOut signOut = SignOut::Clears;
    Restart restart = Restart::Exits;

    std::string PurchaseFor(const std::string& productId) const;
    nlohmann::json ToJson() const;
};

}  // namespace host
