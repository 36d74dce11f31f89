#pragma once
// The desktop host's view of the game backend: one method per route, each answering a small
// result. Transport and server trouble are results too (errorCode "NETWORK_ERROR",
// "SERVER_ERROR"), never exceptions, so the host's threads decide what a player sees.
//
// The session (user, account key, session token) lives here so that every route for an account
// carries it, and so that an expired or revoked token is replaced once, silently, by signing in
// again with the account key before the request is retried.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

struct BackendResult {
    bool ok = false;
    int httpStatus = 0;
    std::string errorCode;
    std::string message;
    nlohmann::json body = nlohmann::json::object();
};

struct BackendSession {
    std::string userId;
    std::string accountKey;
    std::string sessionToken;
};

class Backend {
public:
    static constexpr const char* NetworkError = "NETWORK_ERROR";
    static constexpr const char* ServerError = "SERVER_ERROR";
    static constexpr const char* ResponseInvalid = "RESPONSE_INVALID";

    virtual ~Backend() = default;

    void SetSession(BackendSession session);
    BackendSession Session() const;
    void ClearSession();
    // Told the new token after a silent re-sign-in, so that it can be stored.
    void SetOnSessionRenewed(std::function<void(const BackendSession&)> observer);

    BackendResult Health();
    BackendResult GetLegal();
    BackendResult CreateAccount(const std::string& termsVersion);
    // An empty `userId` signs in whoever holds the key; the answer's userId says who that is.
    BackendResult SignIn(const std::string& userId, const std::string& accountKey, const std::string& termsVersion);
    BackendResult SignInWithLinkCode(const std::string& userId, const std::string& linkCode,
                                     const std::string& termsVersion);
    BackendResult SignOut();
    BackendResult CreateLinkCode();
    BackendResult AcceptTerms(const std::string& termsVersion);
    BackendResult GetSnapshot();
    BackendResult PutSnapshot(int64_t baseVersion, const std::string& text);
    BackendResult GetCatalog();
    BackendResult StartPurchase(const std::string& productId, const std::string& clientPurchaseId);
    BackendResult Billing(const std::string& transactionKey, const std::string& outcome);
    BackendResult OpenPurchases();
    // The open purchases of another account this device holds the key of, over a session of its
    // own that ends right after: the signed-in session is left as it is. The answer carries the
    // `userId` the key signed in.
    BackendResult OpenPurchasesOf(const std::string& accountKey);
    BackendResult FinishPurchase(const std::string& transactionKey, bool handled);
    BackendResult Redeem(const std::string& code);
    // The signed-in account's successful redemptions of the last days, newest first.
    BackendResult Redemptions();
    BackendResult SendTelemetry(const nlohmann::json& events);

protected:
    // One request as it goes over the wire. `bearer` is empty for routes without a session.
    // `body` is null for GET and DELETE.
    virtual BackendResult Send(const std::string& method, const std::string& path, const nlohmann::json& body,
                               const std::string& bearer) = 0;

private:
    enum class Auth { None, Optional, Required };
    BackendResult Call(const std::string& method, const std::string& path, const nlohmann::json& body, Auth auth);
    // Signs in again with the stored account key; true when a fresh token is in place.
    bool Renew();

    mutable std::mutex mutex_;
    BackendSession session_;
    std::function<void(const BackendSession&)> onRenewed_;
};

}  // namespace host
