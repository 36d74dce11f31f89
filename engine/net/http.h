#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "engine/core/main_thread_queue.h"

namespace engine::net {

// Why a request ended without an HTTP response.
enum class TransportFailure {
    None,
    TimedOut,        // the connect or the whole transfer ran past its time-out
    Cancelled,       // Cancel() or Shutdown()
    InvalidRequest,  // malformed URL, a scheme other than http/https, a bad time-out
    Other,           // refused, unreachable, DNS, TLS, protocol error, body too large
};

struct HttpResponse {
    bool transportError = false;  // no usable HTTP response arrived
    std::string error;            // human-readable reason when transportError
    long status = 0;              // HTTP status code when a response arrived (0 otherwise)
    std::string body;             // GET only, at most kMaxBodyBytes
    TransportFailure failure = TransportFailure::None;

    bool TimedOut() const { return failure == TransportFailure::TimedOut; }
    bool Cancelled() const { return failure == TransportFailure::Cancelled; }
};

// A larger GET body fails the request instead of being cut short: a truncated document
// is worse than none.
inline constexpr size_t kMaxBodyBytes = 4u * 1024u * 1024u;

// One request, shared between the caller and the network worker. The caller polls
// IsDone() (typically from a routine through WaitUntil) and then reads Response(). From its
// making until it is done it counts as outside work of the main-thread queue, which is what
// headless frames pace themselves by.
class HttpRequest {
public:
    enum class Method { Head, Get };

    HttpRequest(Method method, std::string url, double timeoutSeconds);
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // The final response once IsDone(); before that an empty placeholder (status 0, no error),
    // never a half-written one.
    const HttpResponse& Response() const;
    // Best effort: a request still queued or in flight completes as a Cancelled transport
    // error shortly after; one that already finished keeps its response.
    void Cancel();

    Method GetMethod() const { return method_; }
    const std::string& Url() const { return url_; }
    double TimeoutSeconds() const { return timeoutSeconds_; }

private:
    friend class HttpWorker;
    bool CancelRequested() const { return cancel_.load(std::memory_order_acquire); }
    // Called exactly once, by whoever finishes the request.
    void Complete(HttpResponse response);

    const Method method_;
    const std::string url_;
    const double timeoutSeconds_;
    HttpResponse response_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancel_{false};
    OutsideWork outsideWork_;  // ends right after the response is published
};

// Both return at once; the transfer runs on the network worker. The time-out bounds the
// connect and the whole transfer. HEAD follows no redirect (a 301 is reported as 301);
// GET follows up to five, http and https only.
std::shared_ptr<HttpRequest> Head(const std::string& url, double timeoutSeconds);
std::shared_ptr<HttpRequest> Get(const std::string& url, double timeoutSeconds);

// Cancels every queued and in-flight request, waits for the worker to finish and returns.
// Safe to call more than once; it also runs at process exit. A request made afterwards
// starts a fresh worker.
void Shutdown();

}  // namespace engine::net
