#pragma once
// An in-memory backend with the routes and answers of the real one, for tests of the host that
// need no sockets. Safe to use from the host's threads and the test's at once.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/backend.h"

namespace host_test {

class FakeBackend final : public host::Backend {
public:
    struct Snapshot {
        int64_t version = 0;
        std::string text;
    };

    std::string termsVersion = "terms-1";
    // Offers of the catalogue after gems_100, which can be bought like it.
    std::vector<std::string> moreProducts;

    // The next request to `path` answers this failure instead (once).
    void FailNext(const std::string& path, int status, const std::string& errorCode);
    // Every session token stops working (as after an expiry).
    void RevokeAllSessions();
    // A copy stored by "another device".
    void StoreSnapshot(const std::string& userId, const std::string& text);
    Snapshot SnapshotOf(const std::string& userId) const;
    int Requests(const std::string& method, const std::string& path) const;
    std::vector<nlohmann::json> Telemetry() const;
    // The state of the purchase with this key ("" when there is none).
    std::string PurchaseState(const std::string& transactionKey) const;
    // The key of the purchase with this clientPurchaseId ("" when there is none).
    std::string PurchaseKeyOf(const std::string& clientPurchaseId) const;
    // Live session tokens of this user.
    int SessionsOf(const std::string& userId) const;
    // Runs on the host's thread inside the next request to `path`, before it is answered.
    void OnNext(const std::string& path, std::function<void()> hook);

protected:
    host::BackendResult Send(const std::string& method, const std::string& path, const nlohmann::json& body,
                             const std::string& bearer) override;

private:
    struct Account {
        std::string key;
        std::string linkCode;
    };
    struct Tx {
        std::string user, productId, clientPurchaseId, state, rewardJson;
    };
    host::BackendResult Route(const std::string& method, const std::string& path, const nlohmann::json& body,
                              const std::string& user);
    std::string NewToken(const std::string& user);

    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> tokens_;  // token → user
    std::map<std::string, Snapshot> snapshots_;
    std::map<std::string, Tx> txs_;
    std::map<std::string, std::pair<int, std::string>> failNext_;
    std::map<std::string, std::function<void()>> hooks_;
    std::map<std::string, int> requests_;
    std::map<std::string, std::vector<std::string>> redeemed_;
    std::vector<nlohmann::json> telemetry_;
    int counter_ = 0;
};

}  // namespace host_test
