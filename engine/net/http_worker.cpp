/*
 * Runs HTTP transfers on one background thread through a curl multi handle. Submit checks a
 * request on the caller's thread, queues it and starts the worker if none is held. Run takes the
 * queue over into its own list of transfers, drives them and completes each request. The mutex
 * guards the queue, the flags, the thread handle and the pointer used for wake-ups, while the
 * transfer list belongs to the worker alone. Shutdown raises the stop flag, wakes the worker and
 * joins it.
 */
#include "engine/net/http_worker.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/core/log.h"

namespace engine::net {
namespace {

// A day: anything longer is a mistake, and it keeps the conversion to milliseconds in range.
constexpr double kMaxTimeoutSeconds = 86'400.0;
constexpr long kMaxRedirects = 5;
// Upper bound on one wait of the worker; wake-ups and curl's own timers cut it short.
constexpr int kPollMillis = 1000;

// Lives behind a unique_ptr because curl keeps the addresses of errorBuffer and, for GET, of the
// struct itself; neither may move when the list of transfers grows.
struct Transfer {
    std::shared_ptr<HttpRequest> request;
    CURL* easy = nullptr;
    std::string body;
    bool bodyTooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// curl calls this on the worker thread for each piece of a GET body. Exactly kMaxBodyBytes
// (4,194,304) still passes; with 4,190,000 bytes held, a piece of 16,384 would make 4,206,384, so
// none of it is stored.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > kMaxBodyBytes) {
        transfer->bodyTooLarge = true;
        return 0;  // anything short of `bytes` aborts the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

HttpResponse Failure(TransportFailure failure, std::string message) {
    HttpResponse r;
    r.transportError = true;
    r.failure = failure;
    r.error = std::move(message);
    return r;
}

// Checks that do not need curl; an empty result means the request may go ahead.
std::string Validate(const HttpRequest& request) {
    const double t = request.TimeoutSeconds();
    if (!std::isfinite(t) || t <= 0) return "time-out must be a positive number of seconds";
    if (request.Url().empty()) return "empty URL";
    // curl gets the URL as a C string and would stop at the NUL, fetching a shorter address than
    // was asked for.
    if (request.Url().find('\0') != std::string::npos) return "URL contains a NUL character";
    return {};
}

// Expects the positive, finite value Validate let through. 2.5 s gives 2500; 0.0004 s rounds to 0
// and is raised to 1, because 0 would switch curl's transfer time-out off.
long TimeoutMillis(double seconds) {
    const double clamped = std::min(seconds, kMaxTimeoutSeconds);
    return std::max(1L, std::lround(clamped * 1000.0));
}

bool GlobalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// Needs the easy handle alive, as the status is read from it. An HTTP error such as 404 is still
// CURLE_OK here and comes back as a normal response.
HttpResponse FromResult(Transfer& t, CURLcode code) {
    if (code == CURLE_OK) {
        HttpResponse r;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
        r.body = std::move(t.body);
        return r;
    }
    // Tested before the general mapping so that WriteBody's limit and curl's own size check end in
    // the same message.
    if (t.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        return Failure(TransportFailure::Other,
                       "response body larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    }
    std::string message = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Failure(TransportFailure::TimedOut, std::move(message));
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Failure(TransportFailure::InvalidRequest, std::move(message));
        default:
            return Failure(TransportFailure::Other, std::move(message));
    }
}

// Builds the easy handle for a request, or explains why it could not.
CURL* MakeEasy(Transfer& t, std::string& error) {
    CURL* easy = curl_easy_init();
    if (!easy) {
        error = "could not create a transfer";
        return nullptr;
    }
    const HttpRequest& request = *t.request;
    const long timeout = TimeoutMillis(request.TimeoutSeconds());
    const bool head = request.GetMethod() == HttpRequest::Method::Head;

    CURLcode c = CURLE_OK;
    // Keeps the first failure and skips the options after it. curl_easy_setopt is variadic, so
    // each value must already have the type its option expects, hence 1L and the curl_off_t cast.
    auto set = [&](CURLoption option, auto value) {
        if (c == CURLE_OK) c = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, t.errorBuffer);
    set(CURLOPT_URL, request.Url().c_str());
    // Signals are how curl times out a blocking name lookup; in a threaded program they
    // are unsafe, and the threaded resolver honours the time-out without them.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, timeout);
    set(CURLOPT_CONNECTTIMEOUT_MS, timeout);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_USERAGENT, "Mergeshire/" "0.1");
    if (head) {
        set(CURLOPT_NOBODY, 1L);
        set(CURLOPT_FOLLOWLOCATION, 0L);
    } else {
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, kMaxRedirects);
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
        set(CURLOPT_WRITEFUNCTION, &WriteBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    }
    if (c != CURLE_OK) {
        error = std::string("could not configure the transfer: ") + curl_easy_strerror(c);
        curl_easy_cleanup(easy);
        return nullptr;
    }
    return easy;
}

}  // namespace

HttpWorker& HttpWorker::Instance() {
    static HttpWorker* instance = [] {
        auto* w = new HttpWorker();
        std::atexit([] { HttpWorker::Instance().Shutdown(); });
        return w;
    }();
    return *instance;
}

// Each early return completes the request first, so a caller polling IsDone() is not left waiting.
// Two of those completions run with mutex_ held, so Complete must not call back into the worker.
void HttpWorker::Submit(std::shared_ptr<HttpRequest> request) {
    if (std::string problem = Validate(*request); !problem.empty()) {
        request->Complete(Failure(TransportFailure::InvalidRequest, std::move(problem)));
        return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
        request->Complete(Failure(TransportFailure::Cancelled, "network is shutting down"));
        return;
    }
    if (initFailed_) {
        request->Complete(Failure(TransportFailure::Other, "network could not be initialised"));
        return;
    }
    queue_.push_back(std::move(request));
    // A worker that has not published multi_ yet needs no wake-up: it does that under this mutex
    // before first taking the queue, so it will find the request.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Run(); });
    } else if (multi_) {
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
    }
}

void HttpWorker::Wake() {
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// The thread handle is moved out under the lock but joined outside it, because the worker needs
// the mutex to see stopping_ and finish. Until the join ends, Submit answers valid requests as
// cancelled.
void HttpWorker::Shutdown() {
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
        worker = std::move(thread_);
    }
    worker.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    initFailed_ = false;  // the next request tries again
}

void HttpWorker::FailQueuedLocked(TransportFailure failure, const std::string& message) {
    for (auto& request : queue_) request->Complete(Failure(failure, message));
    queue_.clear();
}

void HttpWorker::Run() {
    CURLM* multi = GlobalInit() ? curl_multi_init() : nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!multi) {
            initFailed_ = true;
            FailQueuedLocked(TransportFailure::Other, "network could not be initialised");
            PlatformLog::Error("HTTP: curl could not be initialised; requests fail until restart");
            return;
        }
        multi_ = multi;
    }

    std::vector<std::unique_ptr<Transfer>> active;
    auto finish = [&](std::vector<std::unique_ptr<Transfer>>::iterator it, HttpResponse response) {
        Transfer& t = **it;
        curl_multi_remove_handle(multi, t.easy);
        curl_easy_cleanup(t.easy);
        t.request->Complete(std::move(response));
        return active.erase(it);
    };

    for (;;) {
        std::deque<std::shared_ptr<HttpRequest>> incoming;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            // Queue and stop flag are read under one lock. Submit queues nothing once the flag is
            // set, so the round that sees it also holds the last requests.
            incoming.swap(queue_);
            stopping = stopping_;
        }

        for (auto& request : incoming) {
            if (stopping || request->CancelRequested()) {
                request->Complete(Failure(TransportFailure::Cancelled, "request cancelled"));
                continue;
            }
            auto t = std::make_unique<Transfer>();
            t->request = std::move(request);
            std::string error;
            t->easy = MakeEasy(*t, error);
            if (!t->easy) {
                t->request->Complete(Failure(TransportFailure::Other, std::move(error)));
                continue;
            }
            if (CURLMcode m = curl_multi_add_handle(multi, t->easy); m != CURLM_OK) {
                curl_easy_cleanup(t->easy);
                t->request->Complete(Failure(TransportFailure::Other, curl_multi_strerror(m)));
                continue;
            }
            active.push_back(std::move(t));
        }

        for (auto it = active.begin(); it != active.end();) {
            if (stopping || (*it)->request->CancelRequested()) {
                it = finish(it, Failure(TransportFailure::Cancelled, "request cancelled"));
            } else {
                ++it;
            }
        }
        if (stopping) break;

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // Copied out because msg is no longer valid once finish removes the handle. The
            // response is built before that for the same reason.
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            auto it = std::find_if(active.begin(), active.end(), [&](auto& t) { return t->easy == easy; });
            if (it == active.end()) continue;
            HttpResponse response = FromResult(**it, code);
            finish(it, std::move(response));
        }

        // A wake-up sent since the queue was read is not lost: curl remembers it and this call
        // returns at once.
        curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
    }

    {
        // Withdrawn under the lock before the handle is freed, so neither Submit nor Wake can use
        // it afterwards.
        std::lock_guard lock(mutex_);
        multi_ = nullptr;
    }
    curl_multi_cleanup(multi);
}

}  // namespace engine::net
