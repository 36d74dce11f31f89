#pragma once
// One simulated player doing what the game does with the backend: a new account, cloud-copy
// uploads every few seconds naming the version they replace, catalogue requests, purchases through
// the billing simulator, gift codes, and now and then a restart (sign-in with the account key,
// the cloud copy, the re-delivery of open purchases, the listed redemptions).
//
// It keeps the ledger a game keeps — which purchases it was paid for, which codes, which cloud copy
// the server last acknowledged — so the run can hold the database to it afterwards. Anything the
// server answers that the API does not allow is written down as a fault, not thrown.
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/load_test/backend_client.h"

namespace tools::load_test {

struct PlayerPlan {
    using Clock = std::chrono::steady_clock;
    Clock::time_point end;  // no new action starts after it; the closing restart and upload follow
    std::chrono::milliseconds snapshotEvery{3000};
    std::chrono::milliseconds think{200};  // between other actions, ±50 %
    size_t snapshotBytes = 8192;
    int maxRequests = 3000;
    std::string termsVersion;
    // A code with a cap this player redeems at `capAt`, together with the others of the burst;
    // empty: the player is not in it.
    std::string capCode;
    Clock::time_point capAt;
    uint64_t seed = 1;
};

struct PlayerLedger {
    std::string userId;
    std::string accountKey;
    std::string token;
    int64_t snapshotVersion = 0;  // the last upload the server acknowledged (0: none)
    std::string snapshotText;
    std::set<std::string> approved;   // purchases the billing simulator answered VERIFIED
    std::set<std::string> delivered;  // paid out by the player and acknowledged FINISHED
    std::set<std::string> codes;      // gift codes redeemed
    bool capRedeemed = false;
    int orphanedStarts = 0;    // purchase starts whose answer was lost, so their key is unknown
    int recoveredAnswers = 0;  // lost answers whose outcome was found out afterwards
    int requests = 0;
    std::vector<std::string> faults;
};

class SimulatedPlayer {
public:
    SimulatedPlayer(BackendClient& client, PlayerPlan plan);

    // Plays until the plan's end (or its request budget), then restarts once more and uploads a
    // last cloud copy. The ledger is complete when it returns.
    void Run();
    const PlayerLedger& Ledger() const { return ledger_; }

private:
    Reply Call(const std::string& endpoint, const std::string& method, const std::string& path,
               const nlohmann::json& body = nullptr);
    void Fault(const std::string& what, const Reply& reply);

    bool SignUp();
    void LoadCatalog();
    void UploadSnapshot();
    void Purchase();
    void Deliver(const std::string& key);
    void RedeemNext();
    void RedeemCapCode();
    // After a lost answer to a redemption: is its key among the account's listed ones?
    bool RedemptionListed(const std::string& code);
    void Restart();

    bool OutOfBudget() const { return ledger_.requests >= plan_.maxRequests; }

    BackendClient& client_;
    PlayerPlan plan_;
    PlayerLedger ledger_;
    std::mt19937_64 random_;
    std::vector<std::string> products_;
    std::vector<std::string> codesLeft_;
    int saves_ = 0;
};

}  // namespace tools::load_test
