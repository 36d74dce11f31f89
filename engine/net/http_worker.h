#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/net/http.h"

namespace engine::net {

// The single network thread: every transfer runs on one curl multi handle, so the number of
// requests in flight never means a number of threads. Internal to engine/net.
class HttpWorker {
public:
    // Never destroyed, so that a request cancelled during process exit still finds it; the
    // thread itself is stopped by Shutdown, which is also registered to run at exit.
    static HttpWorker& Instance();

    void Submit(std::shared_ptr<HttpRequest> request);
    // Makes the worker look at its queue and at cancellations now rather than at its next tick.
    void Wake();
    void Shutdown();

private:
    HttpWorker() = default;
    void Run();
    void FailQueuedLocked(TransportFailure failure, const std::string& message);

    std::mutex mutex_;
    std::deque<std::shared_ptr<HttpRequest>> queue_;
    std::thread thread_;
    bool stopping_ = false;
    bool initFailed_ = false;
    void* multi_ = nullptr;  // CURLM*, published by the worker once it is ready for wake-ups
};

}  // namespace engine::net
