/*
 * Creates HEAD and GET requests, hands them to the shared HttpWorker and holds each one's result.
 * The caller and the worker share the request object; Complete publishes the response, and until
 * then Response returns an empty placeholder.
 */
#include "engine/net/http.h"

#include "engine/net/http_worker.h"

#include <atomic>

namespace engine::net {

HttpRequest::HttpRequest(Method method, std::string url, double timeoutSeconds)
    : method_(method),
      url_(std::move(url)),
      timeoutSeconds_(timeoutSeconds),
      outsideWork_(MainThreadQueue::Main().BeginOutsideWork()) {}

const HttpResponse& HttpRequest::Response() const {
    static const HttpResponse kPending{};
    return IsDone() ? response_ : kPending;
}

// Only raises the flag and wakes the worker; the request is not marked done here.
void HttpRequest::Cancel() {
    if (IsDone()) return;
    cancel_.store(true, std::memory_order_release);
    HttpWorker::Instance().Wake();
}

void HttpRequest::Complete(HttpResponse response) {
    // The first result stands; a later call is ignored, so a response already handed out by
    // reference is not overwritten.
    if (IsDone()) return;
    response_ = std::move(response);
    // Stored after response_, with release order, so a thread that reads done_ with acquire order
    // also sees the full response.
    done_.store(true, std::memory_order_release);
    // After the response is out: a frame that stops waiting for the network finds it done.
    outsideWork_.End();
}

std::shared_ptr<HttpRequest> Head(const std::string& url, double timeoutSeconds) {
    auto request = std::make_shared<HttpRequest>(HttpRequest::Method::Head, url, timeoutSeconds);
    HttpWorker::Instance().Submit(request);
    return request;
}

std::shared_ptr<HttpRequest> Get(const std::string& url, double timeoutSeconds) {
    auto request = std::make_shared<HttpRequest>(HttpRequest::Method::Get, url, timeoutSeconds);
    HttpWorker::Instance().Submit(request);
    return request;
}

void Shutdown() { HttpWorker::Instance().Shutdown(); }

}  // namespace engine::net
