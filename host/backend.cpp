/*
 * Turns backend routes into requests with JSON bodies and hands back their results. Route methods
 * go through Call, which chooses the token and, where a session is required, signs in again once
 * if the server rejects it; OpenPurchasesOf talks to Send directly because it uses a session of
 * its own. Send is the transport that a subclass supplies. The mutex guards the session and the
 * observer and is held only while they are read or replaced, not during a request or a callback.
 */
#include "host/backend.h"

#include <cctype>

#include "engine/core/log.h"
#include "game/sdk/sdk_diagnostics.h"

namespace host {

using nlohmann::json;

namespace {

// A transaction key goes into the request path: anything but the server's own alphabet would
// change which route is asked.
bool PathSafeKey(const std::string& key) {
    if (key.empty() || key.size() > 64) return false;
    // Read as unsigned char because std::isalnum is undefined for negative values. A key such as
    // "a/b" or "a?b" is refused.
    for (const unsigned char c : key)
        if (!std::isalnum(c) && c != '-') return false;
    return true;
}

// Made locally, so a malformed key looks to the caller like a missing transaction and no request
// is sent.
BackendResult UnknownKey() { return {false, 404, "NOT_FOUND", "no such transaction", json::object()}; }

}  // namespace

void Backend::SetSession(BackendSession session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

// Returns a copy, which stays usable without the lock but may be out of date once another thread
// sets or clears the session.
BackendSession Backend::Session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void Backend::ClearSession() { SetSession({}); }

void Backend::SetOnSessionRenewed(std::function<void(const BackendSession&)> observer) {
    std::lock_guard lock(mutex_);
    onRenewed_ = std::move(observer);
}

// None sends no token even when signed in, Optional sends one if there is one, and Required
// answers 401 without a request when the token is empty. That local answer returns before the
// renewal step, so a stored account key alone does not start a sign-in here.
BackendResult Backend::Call(const std::string& method, const std::string& path, const json& body, Auth auth) {
    const std::string token = auth == Auth::None ? std::string() : Session().sessionToken;
    if (auth == Auth::Required && token.empty())
        return {false, 401, "SESSION_INVALID", "not signed in", json::object()};
    auto result = Send(method, path, body, token);
    // Both the status and the code must match, so a 401 for another reason is returned as it came.
    // Renew is last in the condition because it sends a request. The second answer is final: if it
    // is SESSION_INVALID again, the caller gets it and there is no loop.
    if (auth == Auth::Required && !result.ok && result.httpStatus == 401 && result.errorCode == "SESSION_INVALID" &&
        Renew()) {
        result = Send(method, path, body, Session().sessionToken);
    }
    return result;
}

bool Backend::Renew() {
    // Works on a copy so that the lock is free during the request; the user may therefore change
    // before the answer arrives, which is checked below.
    BackendSession session = Session();
    if (session.userId.empty() || session.accountKey.empty()) return false;
    auto answer = Send("POST", "/v1/sessions", json{{"userId", session.userId}, {"accountKey", session.accountKey}},
                       {});
    const auto token = answer.body.find("sessionToken");
    // The end test must come before is_string, since the end iterator cannot be read. `token`
    // points into answer.body, so `answer` has to live until the string is taken from it.
    if (!answer.ok || token == answer.body.end() || !token->is_string()) {
        engine::PlatformLog::Warning("[host] silent re-sign-in failed for user " +
                                     game::SdkDiagnostics::Hash8(session.userId) + ": " + answer.errorCode);
        return false;
    }
    std::function<void(const BackendSession&)> observer;
    {
        std::lock_guard lock(mutex_);
        // Signed out or switched meanwhile: the fresh token is not ours to keep.
        if (session_.userId != session.userId) return false;
        session_.sessionToken = token->get<std::string>();
        // The session and observer are copied under the same lock, so the observer gets the
        // session that holds this new token.
        session = session_;
        observer = onRenewed_;
    }
    engine::PlatformLog::Info("[host] session renewed for user " + game::SdkDiagnostics::Hash8(session.userId));
    // Called with the lock released: an observer that calls Session or SetSession would otherwise
    // block on the mutex this thread already holds.
    if (observer) observer(session);
    return true;
}

BackendResult Backend::Health() { return Call("GET", "/v1/health", nullptr, Auth::None); }
BackendResult Backend::GetLegal() { return Call("GET", "/v1/legal", nullptr, Auth::None); }

BackendResult Backend::CreateAccount(const std::string& termsVersion) {
    return Call("POST", "/v1/accounts", json{{"termsVersion", termsVersion}}, Auth::None);
}

// The answer is only returned, not stored. Until the caller passes the new session to SetSession,
// the other routes go on using the old one.
BackendResult Backend::SignIn(const std::string& userId, const std::string& accountKey,
                              const std::string& termsVersion) {
    json body{{"accountKey", accountKey}, {"termsVersion", termsVersion}};
    // Left out altogether when empty, rather than sent as an empty string.
    if (!userId.empty()) body["userId"] = userId;
    return Call("POST", "/v1/sessions", body, Auth::None);
}

BackendResult Backend::SignInWithLinkCode(const std::string& userId, const std::string& linkCode,
                                          const std::string& termsVersion) {
    return Call("POST", "/v1/sessions",
                json{{"userId", userId}, {"linkCode", linkCode}, {"termsVersion", termsVersion}}, Auth::None);
}

// No retry on a dead token: there is nothing left to revoke.
BackendResult Backend::SignOut() { return Call("DELETE", "/v1/sessions", nullptr, Auth::Optional); }
BackendResult Backend::CreateLinkCode() {
    return Call("POST", "/v1/accounts/link-codes", json::object(), Auth::Required);
}
BackendResult Backend::AcceptTerms(const std::string& termsVersion) {
    return Call("POST", "/v1/legal/acceptances", json{{"termsVersion", termsVersion}}, Auth::Required);
}
BackendResult Backend::GetSnapshot() { return Call("GET", "/v1/snapshot", nullptr, Auth::Required); }
BackendResult Backend::PutSnapshot(int64_t baseVersion, const std::string& text) {
    return Call("PUT", "/v1/snapshot", json{{"baseVersion", baseVersion}, {"text", text}}, Auth::Required);
}
// With Optional, a rejected token is neither renewed nor retried without one; the caller sees the
// refusal.
BackendResult Backend::GetCatalog() { return Call("GET", "/v1/catalog", nullptr, Auth::Optional); }
BackendResult Backend::StartPurchase(const std::string& productId, const std::string& clientPurchaseId) {
    return Call("POST", "/v1/purchases", json{{"productId", productId}, {"clientPurchaseId", clientPurchaseId}},
                Auth::Required);
}
BackendResult Backend::Billing(const std::string& transactionKey, const std::string& outcome) {
    if (!PathSafeKey(transactionKey)) return UnknownKey();
    return Call("POST", "/v1/purchases/" + transactionKey + "/billing", json{{"outcome", outcome}}, Auth::Required);
}
BackendResult Backend::OpenPurchases() { return Call("GET", "/v1/purchases/open", nullptr, Auth::Required); }
// Signs in with the given key, lists the purchases, then ends that session. Calling Send with an
// explicit token keeps session_ out of it, and a rejected token here does not trigger Renew.
BackendResult Backend::OpenPurchasesOf(const std::string& accountKey) {
    if (accountKey.empty()) return {false, 401, "ACCOUNT_KEY_INVALID", "no account key", json::object()};
    const auto signIn = Send("POST", "/v1/sessions", json{{"accountKey", accountKey}}, {});
    const auto token = signIn.body.find("sessionToken");
    const auto user = signIn.body.find("userId");
    if (!signIn.ok || token == signIn.body.end() || !token->is_string() || user == signIn.body.end() ||
        !user->is_string()) {
        // A refused sign-in is passed on as it is. One that succeeded without a usable token or
        // user becomes a failure that keeps its status, for example ok false with httpStatus 200
        // and RESPONSE_INVALID.
        return signIn.ok ? BackendResult{false, signIn.httpStatus, ResponseInvalid, "no session", json::object()}
                         : signIn;
    }
    auto open = Send("GET", "/v1/purchases/open", nullptr, token->get<std::string>());
    // A borrowed session is not left alive, whatever the listing answered.
    const auto ended = Send("DELETE", "/v1/sessions", nullptr, token->get<std::string>());
    // Failing to end the session is only logged; the listing is still returned.
    if (!ended.ok)
        engine::PlatformLog::Warning("[host] a session of user " +
                                     game::SdkDiagnostics::Hash8(user->get<std::string>()) +
                                     " for recovery was not ended: " + ended.errorCode);
    // Added only to a successful listing, so a caller must check ok before reading userId.
    if (open.ok) open.body["userId"] = *user;
    return open;
}
BackendResult Backend::FinishPurchase(const std::string& transactionKey, bool handled) {
    if (!PathSafeKey(transactionKey)) return UnknownKey();
    return Call("POST", "/v1/purchases/" + transactionKey + "/finish", json{{"handled", handled}}, Auth::Required);
}
BackendResult Backend::Redeem(const std::string& code) {
    return Call("POST", "/v1/codes/redeem", json{{"code", code}}, Auth::Required);
}
BackendResult Backend::Redemptions() { return Call("GET", "/v1/codes/redemptions", nullptr, Auth::Required); }
// Events go out signed in or not.
BackendResult Backend::SendTelemetry(const json& events) {
    return Call("POST", "/v1/telemetry", json{{"events", events}}, Auth::Optional);
}

}  // namespace host
