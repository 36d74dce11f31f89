/*
 * Sends signed requests to the backend over TLS and folds each outcome, from a bad address to a
 * refused certificate or an HTTP reply, into one BackendResult. The constructor parses the address
 * but does not fail; a parse error is kept and returned by each Send. Send signs the request,
 * takes the lock, creates the client when there is none, and then reads the reply. The mutex
 * guards the client, so concurrent callers wait for one another through the whole exchange.
 */
#include "host/https_backend.h"

#include <httplib.h>

#include <charconv>

#include "engine/core/json_limits.h"
#include "engine/core/log.h"
#include "game/sdk/sdk_diagnostics.h"
#include "server/request_signing.h"

namespace host {

using nlohmann::json;

namespace {

// Used for failures without an HTTP reply, where the status is 0. The body is an empty object, so
// callers can look up keys in it.
BackendResult Failure(int status, std::string code, std::string message) {
    return {false, status, std::move(code), std::move(message), json::object()};
}

}  // namespace

// The part between the prefix and the next slash is replaced by its hash and the rest is kept:
// "/v1/purchases/abc/finish" is logged with Hash8("abc") followed by "/finish". A path outside
// that prefix comes back unchanged.
std::string HttpsBackend::LoggedRoute(const std::string& method, const std::string& path) {
    constexpr std::string_view purchases = "/v1/purchases/";
    if (path.compare(0, purchases.size(), purchases) != 0 || path.size() == purchases.size() ||
        path.compare(purchases.size(), 4, "open") == 0)
        return method + " " + path;
    const std::string rest = path.substr(purchases.size());
    const auto slash = rest.find('/');
    const std::string key = rest.substr(0, slash);
    return method + " " + std::string(purchases) + game::SdkDiagnostics::Hash8(key) +
           (slash == std::string::npos ? std::string() : rest.substr(slash));
}

HttpsBackend::HttpsBackend(std::string baseUrl, std::string caFile, std::string appId, std::string signingKey,
                           std::shared_ptr<engine::Clock> clock)
    : baseUrl_(std::move(baseUrl)),
      caFile_(std::move(caFile)),
      appId_(std::move(appId)),
      signingKey_(std::move(signingKey)),
      clock_(std::move(clock)) {
    // A bad address leaves its reason in urlError_, which Send checks before anything else.
    ParseUrl(baseUrl_, hostName_, port_, urlError_);
}

HttpsBackend::~HttpsBackend() = default;

bool HttpsBackend::ParseUrl(const std::string& url, std::string& hostName, int& port, std::string& error) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || url.compare(0, scheme.size(), scheme) != 0) {
        error = "backend address is not https";
        return false;
    }
    std::string rest = url.substr(scheme.size());
    if (const auto slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
    port = 443;
    // A bracketed IPv6 address has colons of its own, so a colon is not taken for the start of a
    // port when there is a "]".
    if (const auto colon = rest.rfind(':'); colon != std::string::npos && rest.find(']') == std::string::npos) {
        const std::string digits = rest.substr(colon + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole text after the colon must be a number from 1 to 65535. "80x" fails because
        // parsing stops early, and an empty port fails because there are no digits.
        if (ec != std::errc() || end != digits.data() + digits.size() || value <= 0 || value > 65535) {
            error = "backend address has a bad port";
            return false;
        }
        port = value;
        rest.erase(colon);
    }
    if (rest.empty()) {
        error = "backend address has no host";
        return false;
    }
    // The host name is written only on success; a refused address leaves the caller's value as it
    // was.
    hostName = rest;
    return true;
}

BackendResult HttpsBackend::Send(const std::string& method, const std::string& path, const json& body,
                                 const std::string& bearer) {
    if (!urlError_.empty()) return Failure(0, NetworkError, urlError_);
    // The body is serialised once, and the same text is signed and posted. Serialising it again
    // for the request could let the two drift apart. A null body is signed as empty text.
    const std::string text = body.is_null() ? std::string() : body.dump();
    // The signature's time is in whole seconds, while the clock gives milliseconds: 1999 becomes
    // 1.
    const int64_t now = clock_->UtcUnixMillis() / 1000;
    const auto signature = server::SignRequest(appId_, signingKey_, method, path, text, now, server::NewNonce());
    httplib::Headers headers{{server::AppIdHeader, signature.appId},
                             {server::TimestampHeader, signature.timestamp},
                             {server::NonceHeader, signature.nonce},
                             {server::SignatureHeader, signature.signature}};
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);

    std::lock_guard lock(mutex_);
    // The client is made on first use and again after a failed request, so its settings belong in
    // this block to hold for each new one.
    if (!client_) {
        client_ = std::make_unique<httplib::SSLClient>(hostName_, port_);
        client_->set_connection_timeout(ConnectTimeoutSeconds, 0);
        client_->set_read_timeout(ReadTimeoutSeconds, 0);
        client_->set_write_timeout(ReadTimeoutSeconds, 0);
        client_->enable_server_certificate_verification(true);
        if (!caFile_.empty()) client_->set_ca_cert_path(caFile_.c_str());
        // A fresh connection per request: a kept one the server has just closed would turn a good
        // request into a network error, and a resend could post a purchase twice.
        client_->set_keep_alive(false);
        // Headers and body go out as separate writes; waiting to coalesce them cost a large upload
        // more than half its time on loopback.
        client_->set_tcp_nodelay(true);
    }
    // Anything other than GET, DELETE or PUT is sent as POST. The GET and DELETE branches do not
    // pass the body text on.
    httplib::Result response = method == "GET"      ? client_->Get(path.c_str(), headers)
                               : method == "DELETE" ? client_->Delete(path.c_str(), headers)
                               : method == "PUT"    ? client_->Put(path.c_str(), headers, text, "application/json")
                                                    : client_->Post(path.c_str(), headers, text, "application/json");
    if (!response) {
        const auto error = response.error();
        // A broken connection must not poison the next request.
        client_.reset();
        // A certificate mismatch is logged as an error of its own, apart from a server that is
        // merely down. Callers get NetworkError with status 0 in both cases and can tell them
        // apart only by the message.
        if (error == httplib::Error::SSLServerVerification) {
            engine::PlatformLog::Error("[host] backend refused: its certificate does not match the pinned one (" +
                                       LoggedRoute(method, path) + ")");
            return Failure(0, NetworkError, "the backend's certificate is not trusted");
        }
        engine::PlatformLog::Warning("[host] backend unreachable (" + LoggedRoute(method, path) +
                                     "): " + httplib::to_string(error));
        return Failure(0, NetworkError, "the backend cannot be reached");
    }
    BackendResult result;
    result.httpStatus = response->status;
    json parsed;
    std::string why;
    // Only a JSON object within the depth limit becomes the result's body. Any other reply does
    // not stop here; the checks below judge it.
    if (engine::ParseJsonWithDepthLimit(response->body, parsed, why) && parsed.is_object())
        result.body = std::move(parsed);
    if (const auto code = result.body.find("errorCode"); code != result.body.end() && code->is_string())
        result.errorCode = code->get<std::string>();
    if (const auto message = result.body.find("message"); message != result.body.end() && message->is_string())
        result.message = message->get<std::string>();
    const auto ok = result.body.find("ok");
    // Success needs both status 200 and a boolean true in "ok": a 201 with true fails, and so does
    // a 200 with the string "true".
    result.ok = response->status == 200 && ok != result.body.end() && ok->is_boolean() && ok->get<bool>();
    // A 5xx status replaces whatever errorCode the body carried, but a message read from it stays.
    if (response->status >= 500) {
        result.ok = false;
        result.errorCode = ServerError;
    } else if (!result.ok && result.errorCode.empty()) {
        result.errorCode = ResponseInvalid;
    }
    return result;
}

}  // namespace host
