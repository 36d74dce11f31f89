/*
 * Answers the host's requests out of maps held in memory. A request enters through Send, which
 * counts it, runs a hook armed for its path, uses up a failure armed for its path, turns the
 * bearer token into a user and passes on to Route, which matches method and path and reads or
 * changes the maps. The public methods take the same mutex_, so a test can arm and inspect the
 * fake while the host is using it. One counter_ numbers account keys, tokens, link codes and
 * purchases, so the same order of calls gives the same ids.
 */
#include "host/fake_backend.h"

#include <algorithm>

#include "game/sdk/sdk_diagnostics.h"

namespace host_test {

using host::BackendResult;
using nlohmann::json;

namespace {

BackendResult Ok(json body) {
    // A null body, as Ok({}) passes, turns into an object at this assignment, so routes with
    // nothing to say still answer {"ok": true}.
    body["ok"] = true;
    return {true, 200, "", "", std::move(body)};
}

BackendResult Fail(int status, const std::string& code, const std::string& message = "failed") {
    return {false, status, code, message, json{{"ok", false}, {"errorCode", code}, {"message", message}}};
}

// A missing key and a value that is not a string both read as "", so Route refuses such bodies
// through its ordinary checks instead of throwing.
std::string Text(const json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void FakeBackend::FailNext(const std::string& path, int status, const std::string& errorCode) {
    std::lock_guard lock(mutex_);
    // Keyed by path alone, so GET and PUT of /v1/snapshot share one slot; a second call before the
    // failure is used replaces the first.
    failNext_[path] = {status, errorCode};
}

void FakeBackend::RevokeAllSessions() {
    std::lock_guard lock(mutex_);
    // Accounts keep their keys, so the same user can sign in again through POST /v1/sessions.
    tokens_.clear();
}

void FakeBackend::StoreSnapshot(const std::string& userId, const std::string& text) {
    std::lock_guard lock(mutex_);
    auto& s = snapshots_[userId];
    // Raising the version without a baseVersion check is what makes a later PUT based on the older
    // version answer 409.
    ++s.version;
    s.text = text;
}

FakeBackend::Snapshot FakeBackend::SnapshotOf(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    const auto it = snapshots_.find(userId);
    return it == snapshots_.end() ? Snapshot{} : it->second;
}

int FakeBackend::Requests(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(method + " " + path);
    return it == requests_.end() ? 0 : it->second;
}

std::vector<json> FakeBackend::Telemetry() const {
    std::lock_guard lock(mutex_);
    return telemetry_;
}

std::string FakeBackend::PurchaseState(const std::string& transactionKey) const {
    std::lock_guard lock(mutex_);
    const auto it = txs_.find(transactionKey);
    return it == txs_.end() ? std::string() : it->second.state;
}

std::string FakeBackend::PurchaseKeyOf(const std::string& clientPurchaseId) const {
    std::lock_guard lock(mutex_);
    // Looks across all users in key order; should two users share a clientPurchaseId, the earlier
    // purchase is returned.
    for (const auto& [key, tx] : txs_)
        if (tx.clientPurchaseId == clientPurchaseId) return key;
    return {};
}

int FakeBackend::SessionsOf(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(tokens_.begin(), tokens_.end(), [&](const auto& token) { return token.second == userId; }));
}

void FakeBackend::OnNext(const std::string& path, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hooks_[path] = std::move(hook);
}

// The caller must hold mutex_. counter_ is not reset by a revocation, so a revoked token's name is
// not handed out again.
std::string FakeBackend::NewToken(const std::string& user) {
    const std::string token = "token-" + std::to_string(++counter_);
    tokens_[token] = user;
    return token;
}

BackendResult FakeBackend::Send(const std::string& method, const std::string& path, const json& body,
                                const std::string& bearer) {
    // The hook is taken out under the lock but run without it: mutex_ is not recursive, so a hook
    // calling StoreSnapshot or FailNext would otherwise deadlock.
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        ++requests_[method + " " + path];
        if (auto it = hooks_.find(path); it != hooks_.end()) {
            hook = std::move(it->second);
            // Erased before it runs, so a hook that arms another one for the same path arms it for
            // the following request, not this one.
            hooks_.erase(it);
        }
    }
    if (hook) hook();
    // Failures and tokens are looked up only after the hook, so what the hook does hits this very
    // request: RevokeAllSessions in it makes a signed-in route answer 401, and StoreSnapshot can
    // turn a PUT into a conflict.
    std::lock_guard lock(mutex_);
    if (auto it = failNext_.find(path); it != failNext_.end()) {
        // A copy, not a reference, because the entry it comes from is erased on the next line.
        const auto [status, code] = it->second;
        failNext_.erase(it);
        return Fail(status, code);
    }
    std::string user;
    if (auto it = tokens_.find(bearer); it != tokens_.end()) user = it->second;
    return Route(method, path, body, user);
}

// Runs with mutex_ held by Send, so it must not call the public methods, which lock it again. An
// empty user means the bearer token was not found; the routes above the SESSION_INVALID check
// answer without one.
BackendResult FakeBackend::Route(const std::string& method, const std::string& path, const json& body,
                                 const std::string& user) {
    const std::string route = method + " " + path;
    if (route == "GET /v1/legal") return Ok({{"termsVersion", termsVersion}});
    if (route == "POST /v1/accounts") {
        char id[16];
        // Accounts are not removed, so size + 1 is a fresh id: u-0001, then u-0002. The padding is
        // only a minimum width.
        std::snprintf(id, sizeof id, "u-%04zu", accounts_.size() + 1);
        // Like the real one, a key says nothing of whose it is.
        const std::string key = "key-" + std::to_string(++counter_);
        accounts_[id] = {key, ""};
        // The key takes its number before the token does, so the first account of a new backend
        // gets key-1 and token-2.
        return Ok({{"userId", id}, {"accountKey", key}, {"sessionToken", NewToken(id)}, {"expiresAtUnix", 0}});
    }
    if (route == "POST /v1/sessions") {
        std::string id = Text(body, "userId");
        // As the real one: a key alone signs in the account that holds it.
        if (id.empty() && !body.contains("linkCode")) {
            for (const auto& [holder, account] : accounts_)
                if (account.key == Text(body, "accountKey")) id = holder;
        }
        const auto it = accounts_.find(id);
        if (it == accounts_.end()) return Fail(401, "ACCOUNT_KEY_INVALID");
        // An empty linkCode falls through to the key check; compared here, it would match an
        // account that has no code pending.
        if (const auto link = Text(body, "linkCode"); !link.empty()) {
            if (link != it->second.linkCode) return Fail(401, "ACCOUNT_KEY_INVALID");
            // A link code works once. The answer carries the account key, which the signing-in
            // device may not have yet.
            it->second.linkCode.clear();
            return Ok({{"userId", id}, {"sessionToken", NewToken(id)}, {"accountKey", it->second.key}});
        }
        if (Text(body, "accountKey") != it->second.key) return Fail(401, "ACCOUNT_KEY_INVALID");
        return Ok({{"userId", id}, {"sessionToken", NewToken(id)}, {"expiresAtUnix", 0}});
    }
    if (route == "GET /v1/catalog") {
        json iap = json::array({{{"productId", "gems_100"},
                                 {"priceUsd", "0.99"},
                                 {"rewards", {{"1", 100}}},
                                 {"badge", ""},
                                 {"sortOrder", 0},
                                 {"iconKey", "gems_s"}}});
        for (const auto& id : moreProducts) {
            // sortOrder is the list's size before the offer is added, so the first extra offer
            // gets 1, after the 0 of gems_100.
            iap.push_back({{"productId", id},
                           {"priceUsd", "4.99"},
                           {"rewards", {{"1", 500}}},
                           {"badge", ""},
                           {"sortOrder", static_cast<int>(iap.size())},
                           {"iconKey", "gems_m"}});
        }
        return Ok({{"revision", 3}, {"iap", iap}});
    }
    if (route == "POST /v1/telemetry") {
        for (const auto& e : body.at("events")) telemetry_.push_back(e);
        return Ok({{"accepted", body.at("events").size()}});
    }
    // From here on the routes need a signed-in user, and user can be used as a map key without
    // creating an entry for "".
    if (user.empty()) return Fail(401, "SESSION_INVALID");
    if (route == "DELETE /v1/sessions") {
        // Ends all sessions of the user, not just the one that asked. erase returns the next
        // iterator, since the erased one can't be advanced.
        for (auto it = tokens_.begin(); it != tokens_.end();) it = it->second == user ? tokens_.erase(it) : ++it;
        return Ok({});
    }
    if (route == "POST /v1/accounts/link-codes") {
        accounts_[user].linkCode = "link-" + std::to_string(++counter_);
        return Ok({{"linkCode", accounts_[user].linkCode}});
    }
    if (route == "GET /v1/snapshot") {
        // operator[] creates the entry for a new user, who then reads version 0 and an empty text.
        const auto& s = snapshots_[user];
        return Ok({{"version", s.version}, {"text", s.text}, {"updatedAtUnix", 0}});
    }
    if (route == "PUT /v1/snapshot") {
        auto& s = snapshots_[user];
        // The writer must name the version it started from. With version 1 stored, baseVersion 0
        // gets a 409 with currentVersion 1, and a retry with 1 stores version 2.
        if (body.at("baseVersion").get<int64_t>() != s.version) {
            auto r = Fail(409, "SNAPSHOT_CONFLICT");
            r.body["currentVersion"] = s.version;
            return r;
        }
        ++s.version;
        s.text = Text(body, "text");
        return Ok({{"version", s.version}});
    }
    if (route == "POST /v1/purchases") {
        const std::string cpid = Text(body, "clientPurchaseId");
        // Checked before the product, and against purchases in any state, so an id stays used for
        // this user even after its purchase was canceled or finished.
        for (const auto& [k, t] : txs_)
            if (t.user == user && t.clientPurchaseId == cpid) return Fail(409, "CLIENT_PURCHASE_ID_USED");
        const std::string product = Text(body, "productId");
        if (product != "gems_100" && std::find(moreProducts.begin(), moreProducts.end(), product) == moreProducts.end())
            return Fail(400, "PRODUCT_UNKNOWN");
        const std::string n = std::to_string(++counter_);
        // Zeros fill the number to 32 digits, so 7 becomes 31 zeros and a 7. With equal widths,
        // the map's key order is also the order of creation, which the open list below follows.
        const std::string key = "tx-" + std::string(32 - n.size(), '0') + n;
        txs_[key] = {user, Text(body, "productId"), cpid, "STARTED", ""};
        return Ok({{"transactionKey", key}, {"state", "STARTED"}});
    }
    if (route == "GET /v1/purchases/open") {
        json list = json::array();
        for (const auto& [k, t] : txs_) {
            // Only purchases that are verified but not yet finished are open; STARTED and PENDING
            // ones are left out.
            if (t.user == user && t.state == "VERIFIED")
                list.push_back({{"transactionKey", k},
                                {"productId", t.productId},
                                {"clientPurchaseId", t.clientPurchaseId},
                                {"state", t.state},
                                {"rewardJson", t.rewardJson}});
        }
        return Ok({{"transactions", list}});
    }
    if (method == "POST" && path.starts_with("/v1/purchases/")) {
        const std::string rest = path.substr(std::string("/v1/purchases/").size());
        // "KEY/billing" splits into the key and "billing". Without a slash find gives npos: the
        // key is all of rest, and npos + 1 wraps to 0, so action is all of rest too and ends in
        // the 404 below.
        const auto slash = rest.find('/');
        const auto it = txs_.find(rest.substr(0, slash));
        // Another user's purchase answers just like an unknown key.
        if (it == txs_.end() || it->second.user != user) return Fail(404, "NOT_FOUND");
        auto& t = it->second;
        const std::string action = rest.substr(slash + 1);
        if (action == "billing") {
            const std::string outcome = Text(body, "outcome");
            // An outcome other than these three, a missing one included, becomes START_FAILED.
            t.state = outcome == "approve"   ? "VERIFIED"
                      : outcome == "pending" ? "PENDING"
                      : outcome == "cancel"  ? "CANCELED"
                                             : "START_FAILED";
            return Ok({{"state", t.state}, {"rewardJson", t.rewardJson}});
        }
        if (action == "finish") {
            // Only a VERIFIED purchase moves, so a repeated finish keeps the first result and
            // answers it again. handled is required only in that state.
            if (t.state == "VERIFIED") t.state = body.at("handled").get<bool>() ? "FINISHED" : "REFUSED";
            return Ok({{"state", t.state}});
        }
        return Fail(404, "NOT_FOUND");
    }
    if (route == "POST /v1/codes/redeem") {
        const std::string code = Text(body, "code");
        if (code != "OK50") return Fail(404, "REDEEM_INVALID_CODE", "This gift code is not valid");
        // Use is recorded per user, so a second user can still redeem the same code.
        auto& used = redeemed_[user];
        if (std::find(used.begin(), used.end(), code) != used.end())
            return Fail(409, "SERVER_REJECTED", "You have already used this code");
        used.push_back(code);
        // Built only from user and code, so the redemptions route can derive the same key later
        // without storing it. Both places must build it alike.
        const std::string key = "rd-" + game::SdkDiagnostics::Hash8(user) + "-" + game::SdkDiagnostics::Hash8(code);
        return Ok({{"transactionKey", key}, {"rewardJson", R"({"1":50})"}});
    }
    if (route == "GET /v1/codes/redemptions") {
        json list = json::array();
        const auto& used = redeemed_[user];
        // Walks backwards, so the latest redemption comes first.
        for (auto it = used.rbegin(); it != used.rend(); ++it) {
            list.push_back({{"transactionKey", "rd-" + game::SdkDiagnostics::Hash8(user) + "-" +
                                                   game::SdkDiagnostics::Hash8(*it)},
                            {"rewardJson", R"({"1":50})"},
                            {"redeemedAtUnix", 0}});
        }
        return Ok({{"redemptions", list}});
    }
    return Fail(404, "NOT_FOUND");
}

}  // namespace host_test
