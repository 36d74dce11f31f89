/*
 * Serves the backend's HTTPS JSON API: a route handler takes a parsed call, works on the shared
 * storage and returns a JSON object or throws a refusal. One wrapper fixes the order in which a
 * request passes: signature, session, body, handler. It then turns the result or the exception
 * into the answer. Account keys, session tokens and link codes are made here but reach the storage
 * only as SHA-256 hashes. Starting loads the certificate, adds the routes and binds before the
 * listening thread runs; stopping ends that thread before the HTTP server is destroyed.
 */
#include "server/backend_server.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/core/json_limits.h"
#include "engine/core/log.h"
#include "engine/core/secure_random.h"
#include "server/backend_api.h"
#include "server/link_code.h"
#include "server/request_signing.h"
#include "server/store_catalog.h"

namespace server {

namespace {

using Json = nlohmann::ordered_json;

// A refusal the client is told about: status, errorCode, message, and any extra members.
struct ApiError {
    int status;
    const char* errorCode;
    // Sent to the client as it stands, so it must hold nothing meant only for the operator;
    // details for the log belong in a std::exception instead.
    std::string message;
    Json extra = Json::object();
};

// What a route demands before its handler runs. Signed needs a valid request signature, and
// Session needs a live session on top of it. OptionalSession accepts a signed request without an
// Authorization header, but a header that is there must still name a live session.
enum class Access { Public, Signed, Session, OptionalSession };

int64_t SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Lower case only, so that a nonce has a single spelling: the same digits in upper case would
// otherwise count as a different, unused nonce.
bool IsLowerHex(std::string_view s, size_t length) {
    if (s.size() != length) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Takes either case, unlike IsLowerHex(), because it checks an id the client made up and not a
// signing header.
bool IsHex(std::string_view s, size_t length) {
    if (s.size() != length) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Two independent random ids joined into one text. The plain value goes out once in an answer; the
// storage is handed its hash.
std::string NewSecret256() { return engine::SecureRandom::NewId128Hex() + engine::SecureRandom::NewId128Hex(); }

// Picks an errorCode for answers httplib makes by itself, where only the status is known. Statuses
// not listed fall back by class: 414 becomes BAD_REQUEST, 503 becomes INTERNAL.
const char* ErrorCodeForStatus(int status) {
    switch (status) {
        case 400: return api::ErrorCode::BadRequest;
        case 404: return api::ErrorCode::NotFound;
        case 413: return api::ErrorCode::PayloadTooLarge;
        default: return status < 500 ? api::ErrorCode::BadRequest : api::ErrorCode::Internal;
    }
}

void SendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    // Stored texts an operator typed (a gift code's reward) need not be UTF-8; they must not turn
    // an answer into an exception.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& res, const ApiError& e) {
    Json body = {{"ok", false}, {"errorCode", e.errorCode}, {"message", e.message}};
    // Extras sit beside the fixed members, not nested: a snapshot conflict at version 5 adds
    // "currentVersion": 5 next to "errorCode".
    for (const auto& [k, v] : e.extra.items()) body[k] = v;
    SendJson(res, e.status, body);
}

ApiError BadRequest(std::string message) { return {400, api::ErrorCode::BadRequest, std::move(message)}; }

// The request as a handler sees it.
struct Call {
    // A reference to httplib's request, so a Call must not outlive the handler invocation it was
    // made for.
    const httplib::Request& req;
    // Read once per request, so the timestamp check, the session's expiry and the times stored all
    // refer to the same second.
    int64_t now = 0;
    std::string userId;     // set for session routes
    std::string tokenHash;  // the session's, when there is one
    // Stays null for routes wrapped without a body. Field() then finds nothing and reports the
    // member as missing.
    Json body;

    const Json& Field(const char* name) const {
        auto it = body.find(name);
        if (it == body.end()) throw BadRequest(std::string(name) + " is missing");
        return *it;
    }
    // Returns a reference into body, which spares a copy of a snapshot text of many megabytes. It
    // holds as long as the Call lives and body is not changed.
    const std::string& Text(const char* name) const {
        const Json& v = Field(name);
        if (!v.is_string()) throw BadRequest(std::string(name) + " is not text");
        return v.get_ref<const std::string&>();
    }
    // Only an absent member counts as not given. One that is present with another type, null
    // included, is refused by Text().
    std::optional<std::string> OptionalText(const char* name) const {
        if (!body.contains(name)) return std::nullopt;
        return Text(name);
    }
    int64_t Integer(const char* name) const {
        const Json& v = Field(name);
        if (!v.is_number_integer()) throw BadRequest(std::string(name) + " is not an integer");
        // The parser keeps non-negative integers as unsigned 64-bit values. 9223372036854775808 is
        // one above INT64_MAX and would turn negative in the conversion below, so it is refused
        // here.
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
            throw BadRequest(std::string(name) + " is out of range");
        }
        return v.get<int64_t>();
    }
    bool Bool(const char* name) const {
        const Json& v = Field(name);
        if (!v.is_boolean()) throw BadRequest(std::string(name) + " is not a boolean");
        return v.get<bool>();
    }
};

// The form in which open purchases are listed. The owner's id is left out, since the session
// already decides whose transactions are read.
Json TransactionJson(const TransactionRecord& t) {
    return {{"transactionKey", t.transactionKey}, {"productId", t.productId},
            {"clientPurchaseId", t.clientPurchaseId}, {"state", t.state}, {"rewardJson", t.rewardJson}};
}

}  // namespace

struct BackendServer::Impl {
    std::shared_ptr<Storage> storage;
    BackendServerConfig config;
    // Exists only between a successful Start() and Stop(). Each start builds a new one and adds
    // the routes to it again.
    std::unique_ptr<httplib::SSLServer> http;
    // Being joinable is what "running" means to Start() and Stop(); there is no separate flag.
    std::thread thread;
    std::atomic<int> port{0};
    // The one thing an instance keeps to itself, and it may be lost: it only spaces out the purges.
    // Everything a request is answered from is in the storage, so instances over one database agree.
    std::atomic<int64_t> lastNoncePurge{0};

    // A clock given in the configuration replaces the system clock for everything a request does,
    // including nonce and session expiry.
    int64_t Now() const { return config.clock ? config.clock() : SystemNow(); }

    // Throws unless the request is signed by a known app, is recent and carries an unused nonce.
    // The cheap checks of form and time come before the signature, and the nonce is recorded last
    // because recording it changes the storage.
    void CheckSignature(const httplib::Request& req, int64_t now) {
        const std::string appId = req.get_header_value(AppIdHeader);
        auto key = config.signingKeys.find(appId);
        // An absent header reads as "", which is refused outright even if the configuration had a
        // key under an empty name.
        if (appId.empty() || key == config.signingKeys.end()) {
            throw ApiError{401, api::ErrorCode::AppUnknown, "unknown app"};
        }
        const std::string stamp = req.get_header_value(TimestampHeader);
        const std::string nonce = req.get_header_value(NonceHeader);
        const std::string signature = req.get_header_value(SignatureHeader);
        int64_t timestamp = 0;
        // from_chars stops at the first character that is not part of the number, so the end
        // pointer is compared too: "123abc" parses as 123 but is refused because "abc" is left
        // over.
        const auto parsed = std::from_chars(stamp.data(), stamp.data() + stamp.size(), timestamp);
        if (stamp.empty() || parsed.ec != std::errc() || parsed.ptr != stamp.data() + stamp.size() ||
            !IsLowerHex(nonce, NonceLength) || !IsLowerHex(signature, 64)) {
            throw ApiError{401, api::ErrorCode::SignatureInvalid, "signing headers missing or malformed"};
        }
        // Both directions are checked, and a timestamp exactly MaxClockSkewSeconds away still
        // passes. PurgeNonces() counts on this window, so the two must change together.
        if (timestamp < now - MaxClockSkewSeconds || timestamp > now + MaxClockSkewSeconds) {
            throw ApiError{401, api::ErrorCode::TimestampStale, "request timestamp too far from the server's clock"};
        }
        // The signature is checked over the method, path, timestamp, nonce and body, so a change
        // to any of these on the way makes it fail.
        if (!SignatureMatches(key->second, req.method, req.path, timestamp, nonce, req.body, signature)) {
            throw ApiError{401, api::ErrorCode::SignatureInvalid, "signature does not match"};
        }
        // Only a correctly signed request spends a nonce, so nobody can fill the table without the key.
        if (!storage->RecordNonce(appId, nonce, now)) {
            throw ApiError{401, api::ErrorCode::NonceReplayed, "nonce already used"};
        }
        PurgeNonces(now);
    }

    // A nonce matters while a request carrying it could still pass the timestamp check: its
    // timestamp is within the skew of when it was first seen, and a replay must be within the
    // skew of that timestamp. Older ones go, at most once a minute.
    void PurgeNonces(int64_t now) {
        int64_t last = lastNoncePurge.load();
        // When two requests see that a minute has passed, both try to swap in their time; the
        // exchange succeeds for one and the other returns. The initial 0 lets the first signed
        // request purge.
        if (now - last < 60 || !lastNoncePurge.compare_exchange_strong(last, now)) return;
        // With skew S, a nonce first seen at 1000 may carry the timestamp 1000 + S and so pass
        // until 1000 + 2S. The cutoff leaves 60 seconds beyond that; a shorter one would let a
        // request be replayed after its nonce was forgotten.
        storage->PurgeNoncesBefore(now - 2 * MaxClockSkewSeconds - 60);
    }

    // The session of the Authorization header, or nothing when the request has none.
    std::optional<std::pair<std::string, std::string>> Session(const httplib::Request& req, int64_t now,
                                                               bool required) {
        const std::string header = req.get_header_value("Authorization");
        if (header.empty() && !required) return std::nullopt;
        constexpr std::string_view prefix = "Bearer ";
        // The scheme is matched exactly, and "Bearer " with nothing after it is refused before
        // anything is hashed.
        if (!std::string_view(header).starts_with(prefix) || header.size() == prefix.size()) {
            throw ApiError{401, api::ErrorCode::SessionInvalid, "no session"};
        }
        // The storage is asked by the token's hash. The hash is also returned, because signing out
        // revokes the session by it.
        std::string tokenHash = Sha256Hex(std::string_view(header).substr(prefix.size()));
        auto user = storage->SessionUser(tokenHash, now);
        if (!user) throw ApiError{401, api::ErrorCode::SessionInvalid, "session unknown, revoked or expired"};
        return std::pair{*user, std::move(tokenHash)};
    }

    // Turns a handler that returns a JSON object into an httplib handler. The handler never
    // touches the response: it returns the members to add or throws an ApiError, so a failure
    // halfway leaves no partial answer behind.
    template <class Fn>
    httplib::Server::Handler Wrap(const char* routeName, Access access, bool hasBody, Fn fn) {
        // Everything is captured by value because the closure outlives this call, and httplib may
        // run it on several threads at once. The Impl pointer holds because Impl owns the HTTP
        // server that keeps the closure.
        return [this, routeName, access, hasBody, fn](const httplib::Request& req, httplib::Response& res) {
            try {
                Call call{req, Now()};
                // Comes before the session lookup and the JSON parsing, so an unsigned request to
                // a protected route costs neither.
                if (access != Access::Public) CheckSignature(req, call.now);
                if (access == Access::Session || access == Access::OptionalSession) {
                    if (auto s = Session(req, call.now, access == Access::Session)) {
                        call.userId = std::move(s->first);
                        call.tokenHash = std::move(s->second);
                    }
                }
                if (hasBody) {
                    std::string error;
                    // The depth limit keeps a deeply nested body from exhausting the stack. Arrays
                    // and bare values are refused as well, since handlers look members up by name.
                    if (!engine::ParseJsonWithDepthLimit(req.body, call.body, error) || !call.body.is_object()) {
                        throw BadRequest("the body is not a JSON object");
                    }
                }
                Json answer = {{"ok", true}};
                Json result = fn(call);
                // The handler's members are merged after "ok", so {"version": 4} goes out as
                // {"ok": true, "version": 4}.
                for (auto& [k, v] : result.items()) answer[k] = std::move(v);
                SendJson(res, 200, answer);
            } catch (const ApiError& e) {
                // Refusals below 500 are ordinary traffic and are not logged here; a handler that
                // wants a trace of one, such as sign-in, logs it itself.
                if (e.status >= 500) {
                    engine::PlatformLog::Warning(std::string("[backend] ") + routeName + ": " + e.message);
                }
                SendError(res, e);
            } catch (const std::exception& e) {
                // The reason goes to the operator's log; the client learns only that it failed.
                engine::PlatformLog::Error(std::string("[backend] ") + routeName + " failed: " + e.what());
                SendError(res, {500, api::ErrorCode::Internal, "internal error"});
            } catch (...) {
                engine::PlatformLog::Error(std::string("[backend] ") + routeName + " failed");
                SendError(res, {500, api::ErrorCode::Internal, "internal error"});
            }
        };
    }

    // Any version the storage knows is accepted, not just the current one, so a client that
    // fetched the terms just before a new version was published can still complete its call.
    void RequireKnownTerms(const std::string& version) {
        if (!storage->TermsVersionKnown(version)) throw BadRequest("unknown terms version");
    }

    // Must run on a freshly built HTTP server before it listens. The handlers reach the storage
    // through this object and keep no state of their own between requests.
    void AddRoutes() {
        auto& h = *http;

        // The one route open without a signature. It reads the storage, so a storage that throws
        // shows up as a 500 and not as a healthy answer.
        h.Get(api::Route::Health, Wrap("health", Access::Public, false, [this](Call&) {
            return Json{{"service", api::ServiceName}, {"schemaVersion", storage->SchemaVersion()}};
        }));

        h.Get(api::Route::Legal, Wrap("legal", Access::Signed, false, [this](Call&) {
            return Json{{"termsVersion", storage->CurrentTermsVersion()}};
        }));

        h.Post(api::Route::Accounts, Wrap("accounts", Access::Signed, true, [this](Call& c) {
            const std::string& terms = c.Text("termsVersion");
            RequireKnownTerms(terms);
            const std::string accountKey = NewSecret256();
            const std::string token = NewSecret256();
            // The expiry is fixed when the session is made: now plus 2592000 seconds, which is 30
            // days. The same value is stored and told to the client.
            const NewSession session{Sha256Hex(token), c.now + api::SessionLifetimeSeconds};
            const std::string userId = storage->CreateAccount(Sha256Hex(accountKey), session, terms, c.now);
            engine::PlatformLog::Info("[backend] account created: " + api::Hash8(userId));
            // The only answer that carries this account key in plain form. The client has to keep
            // it, because the storage was given just the hash.
            return Json{{"userId", userId}, {"accountKey", accountKey}, {"sessionToken", token},
                        {"expiresAtUnix", session.expiresAtUnix}};
        }));

        h.Post(api::Route::Sessions, Wrap("sign-in", Access::Signed, true, [this](Call& c) {
            // Without termsVersion (a silent sign-in of a device that accepted before) nothing is recorded.
            const std::string terms = c.OptionalText("termsVersion").value_or("");
            const auto key = c.OptionalText("accountKey");
            const auto linkCode = c.OptionalText("linkCode");
            // True when both are given and when neither is, so exactly one way of signing in gets
            // through.
            if (key.has_value() == linkCode.has_value()) throw BadRequest("give either accountKey or linkCode");
            // A key alone names its account; a link code is only looked up with the user it was made for.
            const std::string userId = key ? c.OptionalText("userId").value_or("") : c.Text("userId");
            if (!terms.empty()) RequireKnownTerms(terms);
            const std::string token = NewSecret256();
            const NewSession session{Sha256Hex(token), c.now + api::SessionLifetimeSeconds};
            std::string signedIn;
            Json answer = {{"sessionToken", token}, {"expiresAtUnix", session.expiresAtUnix}};
            if (key) {
                signedIn = storage->SignInWithKey(userId, Sha256Hex(*key), session, terms, c.now);
            } else {
                // A device that signs in by link code gets an account key of its own, so that
                // later sign-ins need no further code. It is sent only if the code is accepted,
                // since a refusal throws and drops the whole answer.
                const std::string newKey = NewSecret256();
                if (storage->SignInWithLinkCode(userId, Sha256Hex(LinkCode::Normalize(*linkCode)), Sha256Hex(newKey),
                                                session, terms, c.now))
                    signedIn = userId;
                answer["accountKey"] = newKey;
            }
            // A wrong key and a wrong link code end in the same refusal, so the answer does not
            // tell which part failed. The log names the user by hash at most.
            if (signedIn.empty()) {
                engine::PlatformLog::Info("[backend] sign-in refused: " +
                                          (userId.empty() ? std::string("(key only)") : api::Hash8(userId)));
                throw ApiError{401, api::ErrorCode::AccountKeyInvalid, "wrong account key or link code"};
            }
            answer["userId"] = signedIn;
            return answer;
        }));

        h.Delete(api::Route::Sessions, Wrap("sign-out", Access::Session, false, [this](Call& c) {
            // Revokes the session this request came with, by the hash the wrapper left in the
            // call; nothing is read from the request body.
            storage->RevokeSession(c.tokenHash, c.now);
            return Json::object();
        }));

        h.Post(api::Route::LinkCodes, Wrap("link-code", Access::Session, false, [this](Call& c) {
            const std::string code = LinkCode::New();
            const int64_t expires = c.now + api::LinkCodeLifetimeSeconds;
            // Normalised before hashing exactly as in sign-in. If the two sides differed, the
            // hashes would not match and no code would be accepted. The expiry lies 600 seconds
            // ahead: made at 1000, a code runs until 1600.
            storage->AddLinkCode(c.userId, Sha256Hex(LinkCode::Normalize(code)), expires, c.now);
            return Json{{"linkCode", code}, {"expiresAtUnix", expires}};
        }));

        h.Post(api::Route::LegalAcceptances, Wrap("acceptance", Access::Session, true, [this](Call& c) {
            const std::string& terms = c.Text("termsVersion");
            RequireKnownTerms(terms);
            storage->RecordAcceptance(c.userId, terms, c.now);
            return Json::object();
        }));

        h.Get(api::Route::Snapshot, Wrap("snapshot-get", Access::Session, false, [this](Call& c) {
            const SnapshotRecord s = storage->GetSnapshot(c.userId);
            return Json{{"version", s.version}, {"text", s.text}, {"updatedAtUnix", s.updatedAtUnix}};
        }));

        h.Put(api::Route::Snapshot, Wrap("snapshot-put", Access::Session, true, [this](Call& c) {
            const int64_t base = c.Integer("baseVersion");
            const std::string& text = c.Text("text");
            if (base < 0) throw BadRequest("baseVersion is negative");
            // Counts bytes after JSON unescaping. A text of exactly 16777216 bytes passes. The
            // request limit is 1 MiB higher, which leaves room for the JSON around the text and
            // some escapes.
            if (text.size() > api::MaxSnapshotTextBytes) {
                throw ApiError{413, api::ErrorCode::PayloadTooLarge, "snapshot text over 16 MiB"};
            }
            // The write depends on the version the client started from, so two devices cannot
            // silently overwrite each other. The version in the result serves both cases: the new
            // one after a write, the current one in a conflict, which lets the client fetch and
            // try again.
            const SnapshotWrite w = storage->PutSnapshot(c.userId, base, text, c.now);
            if (!w.written) {
                throw ApiError{409, api::ErrorCode::SnapshotConflict, "the cloud copy changed since",
                               {{"currentVersion", w.version}}};
            }
            return Json{{"version", w.version}};
        }));

        h.Get(api::Route::Catalog, Wrap("catalog", Access::Signed, false, [this](Call&) {
            const CatalogRecord cat = storage->GetCatalog();
            Json offers;
            std::string error;
            // Stored as text but sent as real JSON inside "iap", so it is parsed first. Text that
            // does not parse becomes a 500 whose reason appears only in the log.
            if (!engine::ParseJsonWithDepthLimit(cat.iapJson, offers, error)) {
                throw std::runtime_error("stored catalogue is not JSON: " + error);
            }
            return Json{{"revision", cat.revision}, {"iap", std::move(offers)}};
        }));

        h.Post(api::Route::Purchases, Wrap("purchase-start", Access::Session, true, [this](Call& c) {
            const std::string& productId = c.Text("productId");
            const std::string& clientPurchaseId = c.Text("clientPurchaseId");
            if (!IsHex(clientPurchaseId, 32)) throw BadRequest("clientPurchaseId is not 32 hex digits");
            // Checked against the catalogue as stored at this moment, so a product removed from it
            // can no longer be bought, even by a client still showing an older list.
            if (!StoreCatalog::HasProduct(storage->GetCatalog().iapJson, productId)) {
                throw ApiError{400, api::ErrorCode::ProductUnknown, "no such product"};
            }
            TransactionRecord t{"", c.userId, productId, clientPurchaseId, TransactionState::Started, "", c.now, c.now};
            // A random key that is already taken is replaced, up to three times in all. A
            // clientPurchaseId already in use ends the loop at once, since a new key would not
            // help.
            for (int attempt = 0; attempt < 3; ++attempt) {
                t.transactionKey = "tx-" + engine::SecureRandom::NewId128Hex();
                switch (storage->StartPurchase(t)) {
                    case StartPurchaseResult::Started:
                        return Json{{"transactionKey", t.transactionKey}, {"state", t.state}};
                    case StartPurchaseResult::ClientPurchaseIdUsed:
                        throw ApiError{409, api::ErrorCode::ClientPurchaseIdUsed,
                                       "a purchase with this clientPurchaseId was already started"};
                    // This break leaves only the switch; the loop then goes on with a new key.
                    case StartPurchaseResult::TransactionKeyUsed: break;
                }
            }
            throw std::runtime_error("no free transaction key");
        }));

        // The pattern spells out the path that Route::PurchaseBilling() builds for clients, so the
        // two must change together. The group admits 1 to 64 letters, digits and hyphens, which
        // the "tx-" keys made above fit.
        h.Post(R"(/v1/purchases/([A-Za-z0-9-]{1,64})/billing)",
               Wrap("purchase-billing", Access::Session, true, [this](Call& c) {
                   const std::string key = c.req.matches[1];
                   const std::string& outcome = c.Text("outcome");
                   const std::optional<std::string> reward = c.OptionalText("rewardJson");
                   // The states this outcome may start from. Approval also accepts a pending
                   // purchase; the other outcomes apply only to one just started, so cancelling a
                   // pending purchase gives a 409.
                   std::vector<std::string> from = {TransactionState::Started};
                   const char* to = nullptr;
                   const char* billingError = nullptr;
                   if (outcome == "approve") {
                       to = TransactionState::Verified;
                       from.push_back(TransactionState::Pending);
                   } else if (outcome == "pending") {
                       to = TransactionState::Pending;
                   } else if (outcome == "cancel") {
                       to = TransactionState::Canceled;
                   } else if (outcome == "decline") {
                       to = TransactionState::StartFailed;
                       billingError = api::BillingErrorCode::Declined;
                   } else if (outcome == "fail") {
                       to = TransactionState::StartFailed;
                       billingError = api::BillingErrorCode::Unavailable;
                   } else {
                       throw BadRequest("outcome is not approve, decline, pending, cancel or fail");
                   }
                   // A reward is stored only on approval, as "" when none was sent. For other
                   // outcomes nullopt goes to the storage, and a rewardJson in the request has no
                   // effect beyond having to be text.
                   const std::optional<std::string> newReward =
                       outcome == "approve" ? std::optional<std::string>(reward.value_or("")) : std::nullopt;
                   // The user id goes along with the key, so the lookup is made for the caller's
                   // own account. A result without a record is answered 404.
                   const TransitionResult r = storage->TransitionTransaction(c.userId, key, from, to, newReward, c.now);
                   if (!r.after) throw ApiError{404, api::ErrorCode::NotFound, "no such transaction"};
                   // The same verdict again (an answer lost on the way) is answered as the first was.
                   if (!r.changed && r.after->state != to) {
                       throw ApiError{409, api::ErrorCode::TransactionState, "the transaction is " + r.after->state,
                                      {{"state", r.after->state}}};
                   }
                   // State and reward come from the stored record, not from the request. A
                   // repeated approval with a different reward is therefore answered with the
                   // reward already stored.
                   Json answer = {{"transactionKey", key}, {"state", r.after->state},
                                  {"rewardJson", r.after->rewardJson}};
                   if (billingError) answer["billingErrorCode"] = billingError;
                   return answer;
               }));

        h.Get(api::Route::OpenPurchases, Wrap("purchases-open", Access::Session, false, [this](Call& c) {
            Json list = Json::array();
            for (const auto& t : storage->OpenTransactions(c.userId)) list.push_back(TransactionJson(t));
            return Json{{"transactions", std::move(list)}};
        }));

        h.Post(R"(/v1/purchases/([A-Za-z0-9-]{1,64})/finish)",
               Wrap("purchase-finish", Access::Session, true, [this](Call& c) {
                   const std::string key = c.req.matches[1];
                   const bool handled = c.Bool("handled");
                   const char* to = handled ? TransactionState::Finished : TransactionState::Refused;
                   // Only a verified purchase can be closed: handled leads to Finished, not
                   // handled to Refused.
                   const TransitionResult r = storage->TransitionTransaction(
                       c.userId, key, {TransactionState::Verified}, to, std::nullopt, c.now);
                   if (!r.after) throw ApiError{404, api::ErrorCode::NotFound, "no such transaction"};
                   const std::string& state = r.after->state;
                   // A purchase already closed is answered with its stored state, whichever way it
                   // was closed. Sending handled = false after it was finished still returns the
                   // finished state, so the first verdict stands and a repeat after a lost answer
                   // succeeds.
                   if (!r.changed && state != TransactionState::Finished && state != TransactionState::Refused) {
                       throw ApiError{409, api::ErrorCode::TransactionState, "the transaction is " + state,
                                      {{"state", state}}};
                   }
                   return Json{{"transactionKey", key}, {"state", state}};
               }));

        h.Post(api::Route::Redeem, Wrap("redeem", Access::Session, true, [this](Call& c) {
            const std::string& code = c.Text("code");
            // The length is counted in bytes, so a code with non-ASCII characters reaches the
            // limit before it has 128 characters.
            if (code.empty() || code.size() > api::MaxGiftCodeLength) {
                throw BadRequest("code is empty or longer than 128 characters");
            }
            // Derived from the user and the code, not random, so the same user redeeming the same
            // code always gets the same key. Hashing keeps both out of the key's readable text.
            const std::string key = "rd-" + api::Hash8(c.userId) + "-" + api::Hash8(code);
            const RedeemOutcome o = storage->RedeemCode(c.userId, code, key, c.now);
            switch (o.status) {
                case RedeemStatus::Redeemed: return Json{{"transactionKey", key}, {"rewardJson", o.rewardJson}};
                case RedeemStatus::UnknownCode:
                    throw ApiError{404, api::ErrorCode::RedeemInvalidCode, "This gift code is not valid"};
                case RedeemStatus::EventEnded:
                    throw ApiError{409, api::ErrorCode::ActivityUnavailable, "This gift code event has ended"};
                case RedeemStatus::Expired:
                    throw ApiError{409, api::ErrorCode::ServerRejected, "This code has expired"};
                // Expired, used and limit-reached codes share one errorCode and differ only in the
                // message; a client that must tell them apart has nothing else to go by.
                case RedeemStatus::AlreadyUsed:
                    throw ApiError{409, api::ErrorCode::ServerRejected, "You have already used this code"};
                case RedeemStatus::LimitReached:
                    throw ApiError{409, api::ErrorCode::ServerRejected, "You have reached the limit"};
            }
            // Each listed status returns or throws, so this is reached only if RedeemStatus gains
            // a value the switch does not handle.
            throw std::logic_error("unhandled redeem status");
        }));

        // Only the caller's own: the session says whose, nothing in the request can name another.
        h.Get(api::Route::Redemptions, Wrap("redemptions", Access::Session, false, [this](Call& c) {
            Json list = Json::array();
            for (const auto& r : storage->RecentRedemptions(c.userId, c.now - api::RedemptionWindowSeconds,
                                                            api::MaxRedemptionsListed)) {
                list.push_back({{"transactionKey", r.transactionKey},
                                {"rewardJson", r.rewardJson},
                                {"redeemedAtUnix", r.redeemedAtUnix}});
            }
            return Json{{"redemptions", std::move(list)}};
        }));

        h.Post(api::Route::Telemetry, Wrap("telemetry", Access::OptionalSession, true, [this](Call& c) {
            const Json& events = c.Field("events");
            if (!events.is_array()) throw BadRequest("events is not an array");
            // Events are checked and gathered first and stored together after the loop, so one bad
            // event refuses the whole batch and nothing of it is kept.
            if (events.size() > api::MaxTelemetryEvents) throw BadRequest("more than 500 events");
            std::vector<TelemetryEvent> batch;
            batch.reserve(events.size());
            for (const auto& e : events) {
                if (!e.is_object()) throw BadRequest("an event is not an object");
                auto name = e.find("name");
                auto props = e.find("props");
                auto at = e.find("atUnix");
                // The order matters: the end test must come before the iterator is used, and the
                // type test before the text is read. Names of 1 to 128 bytes pass.
                if (name == e.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
                    name->get_ref<const std::string&>().size() > 128) {
                    throw BadRequest("an event's name is missing, empty or too long");
                }
                if (props == e.end() || !props->is_object()) throw BadRequest("an event's props is not an object");
                if (at == e.end() || !at->is_number_integer()) throw BadRequest("an event's atUnix is not an integer");
                batch.push_back({name->get<std::string>(), props->dump(), at->get<int64_t>()});
            }
            // Without a session the user id is "", which stores the events as belonging to no
            // account.
            storage->AddTelemetry(c.userId, batch, c.now);
            return Json{{"accepted", batch.size()}};
        }));

        // Answers httplib makes on its own (no route, body over the limit, a broken request line)
        // get the API's error body too.
        h.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // httplib also calls this for error statuses set by the handlers. Those already have a
            // body from SendError(), and replacing it would lose their errorCode and message.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const char* code = ErrorCodeForStatus(res.status);
            SendError(res, {res.status, code,
                            res.status == 404   ? "no such route"
                            : res.status == 413 ? "request body over the limit"
                                                : "request refused"});
            return httplib::Server::HandlerResponse::Handled;
        }));
        // A last net for what escapes Wrap(), such as an exception thrown while it builds an error
        // answer. The cause is not passed on to the client.
        h.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            SendError(res, {500, api::ErrorCode::Internal, "internal error"});
        });
    }
};

BackendServer::BackendServer(std::shared_ptr<Storage> storage, BackendServerConfig config)
    : impl_(std::make_unique<Impl>()) {
    impl_->storage = std::move(storage);
    impl_->config = std::move(config);
}

// The listening thread must be joined before Impl goes away, because destroying a joinable
// std::thread terminates the process.
BackendServer::~BackendServer() { Stop(); }

// Returns once the port is bound and the listening thread has been launched; on failure it sets
// error and leaves nothing running. After Stop() it may be called again.
bool BackendServer::Start(const std::string& bindAddress, int port, std::string& error) {
    if (impl_->thread.joinable()) {
        error = "the backend is already running";
        return false;
    }
    const std::string cert = impl_->config.certPath.string();
    const std::string key = impl_->config.keyPath.string();
    bool loaded = false;
    impl_->http = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
        // The chain is loaded before the key because the last check compares the key with the
        // certificate already in the context. The callback runs inside the constructor, so
        // capturing locals by reference is fine.
        loaded = SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
                 SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) == 1 &&
                 SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
                 SSL_CTX_check_private_key(&ctx) == 1;
        return loaded;
    });
    if (!loaded || !impl_->http->is_valid()) {
        impl_->http.reset();
        error = "the certificate " + cert + " or its key " + key + " cannot be used";
        return false;
    }
    auto& h = *impl_->http;
    // httplib refuses a larger body by itself with a 413, and the error handler then gives it the
    // API's error form.
    h.set_payload_max_length(api::MaxRequestBytes);
    h.set_read_timeout(10, 0);
    h.set_write_timeout(10, 0);
    // An idle kept-alive connection holds Stop() up until it times out (httplib does not end it
    // early), so idle ones are closed after a second; a reconnection on loopback costs about a
    // millisecond.
    h.set_keep_alive_timeout(1);
    // Without it a small answer waits for the client's delayed ACK: about 40 ms on every request.
    h.set_tcp_nodelay(true);
    if (const int threads = impl_->config.workerThreads; threads > 0) {
        h.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    }
    impl_->AddRoutes();

    // Port 0 lets the system choose a free port, which Port() then reports. The other branch gives
    // back the requested port, or -1 if it cannot be bound.
    const int bound = port == 0 ? h.bind_to_any_port(bindAddress) : (h.bind_to_port(bindAddress, port) ? port : -1);
    if (bound <= 0) {
        impl_->http.reset();
        error = "cannot listen on " + bindAddress + ":" + std::to_string(port);
        return false;
    }
    impl_->port = bound;
    // The thread uses this plain pointer, so the HTTP server must stay alive until the thread is
    // joined.
    httplib::SSLServer* server = impl_->http.get();
    impl_->thread = std::thread([server] { server->listen_after_bind(); });
    // Stop() is only safe once the loop runs: before that, httplib's stop() would do nothing.
    for (int i = 0; i < 5000 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine::PlatformLog::Info("[backend] listening on " + bindAddress + ":" + std::to_string(bound));
    return true;
}

int BackendServer::Port() const { return impl_->port; }

// Does nothing when not running, so calling it twice in a row, or from the destructor after an
// explicit stop, has no effect. The order is fixed: stop() ends the accept loop, join() waits for
// it, and only then is the server destroyed.
void BackendServer::Stop() {
    if (!impl_->thread.joinable()) return;
    impl_->http->stop();
    impl_->thread.join();
    impl_->http.reset();
    impl_->port = 0;
    engine::PlatformLog::Info("[backend] stopped");
}

}  // namespace server
