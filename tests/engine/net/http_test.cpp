#include "engine/net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/core/main_thread_queue.h"
#include "support/loopback_http_server.h"

namespace engine::net {

void PrintTo(TransportFailure f, std::ostream* os) {
    static const char* kNames[] = {"None", "TimedOut", "Cancelled", "InvalidRequest", "Other"};
    *os << kNames[static_cast<int>(f)];
}

namespace {

using namespace std::chrono_literals;

// The loopback server must be reached directly even on a machine with a proxy configured.
// Done before main, while the process has a single thread.
const bool kProxiesCleared = [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    return true;
}();

// Waits for a real socket, not for game time; the bound only keeps a broken build from
// hanging the suite, and is generous for sanitizer builds.
bool WaitDone(const std::shared_ptr<HttpRequest>& request, std::chrono::seconds bound = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!request->IsDone()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

HttpResponse Finish(const std::shared_ptr<HttpRequest>& request) {
    EXPECT_TRUE(WaitDone(request)) << request->Url();
    return request->Response();
}

class HttpTest : public ::testing::Test {
protected:
    void TearDown() override { Shutdown(); }
};

class HttpStatusTest : public HttpTest, public ::testing::WithParamInterface<int> {};

// The status is reported as sent: no redirect is followed, an error status is not a
// transport error, and the server saw a real HEAD.
TEST_P(HttpStatusTest, HeadReportsTheStatusAsSent) {
    test::HttpReply reply;
    reply.status = GetParam();
    reply.body = "ignored for HEAD";
    if (GetParam() == 301) reply.headers = {{"Location", "/elsewhere"}};
    test::LoopbackHttpServer server(reply);

    const HttpResponse r = Finish(Head(server.Url("/ping"), 5.0));
    EXPECT_FALSE(r.transportError) << r.error;
    EXPECT_EQ(r.failure, TransportFailure::None);
    EXPECT_EQ(r.status, GetParam());
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(server.LastMethod(), "HEAD");
    EXPECT_EQ(server.LastTarget(), "/ping");
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest, ::testing::Values(200, 204, 301, 404, 503));

TEST_F(HttpTest, GetReturnsTheBodyAndFollowsRedirects) {
    test::LoopbackHttpServer server;
    server.SetHandler([](const test::ReceivedRequest& req) {
        test::HttpReply reply;
        if (req.target == "/old") {
            reply.status = 302;
            reply.headers = {{"Location", "/config.json"}};
        } else {
            reply.body = std::string("{\"x\":1}\0tail", 12);  // binary-safe
        }
        return reply;
    });

    const HttpResponse r = Finish(Get(server.Url("/old"), 5.0));
    ASSERT_FALSE(r.transportError) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string("{\"x\":1}\0tail", 12));
    EXPECT_EQ(server.RequestCount(), 2);
    EXPECT_EQ(server.LastMethod(), "GET");
}

TEST_F(HttpTest, GetBodyOverTheCapFailsInsteadOfTruncating) {
    test::HttpReply reply;
    reply.body.assign(kMaxBodyBytes + 1, 'x');
    test::LoopbackHttpServer server(reply);

    const HttpResponse r = Finish(Get(server.Url(), 10.0));
    EXPECT_TRUE(r.transportError);
    EXPECT_EQ(r.failure, TransportFailure::Other);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.status, 0);

    // Exactly at the cap is still fine.
    reply.body.assign(kMaxBodyBytes, 'y');
    server.SetReply(reply);
    const HttpResponse ok = Finish(Get(server.Url(), 10.0));
    EXPECT_FALSE(ok.transportError) << ok.error;
    EXPECT_EQ(ok.body.size(), kMaxBodyBytes);
}

TEST_F(HttpTest, RefusedConnectionIsATransportError) {
    test::RefusedPort port;
    for (auto request : {Head(port.Url(), 5.0), Get(port.Url(), 5.0)}) {
        const HttpResponse r = Finish(request);
        EXPECT_TRUE(r.transportError);
        EXPECT_EQ(r.failure, TransportFailure::Other);
        EXPECT_FALSE(r.TimedOut());
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(HttpTest, SilentOrSlowServerTimesOut) {
    test::HttpReply silent;
    silent.neverAnswer = true;
    test::HttpReply slow;
    slow.delay = 3s;  // far beyond the time-out; the server stops early when the test ends
    for (const auto& reply : {silent, slow}) {
        test::LoopbackHttpServer server(reply);
        const HttpResponse r = Finish(Head(server.Url(), 0.3));
        EXPECT_TRUE(r.transportError);
        EXPECT_TRUE(r.TimedOut()) << r.error;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(server.RequestCount(), 1);
    }
}

TEST_F(HttpTest, BadRequestsFailCleanly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string url;
        double timeout;
    };
    test::LoopbackHttpServer server;
    const std::vector<Case> cases = {
        {"", 5.0},
        {"http://exa mple.com/", 5.0},
        {"http://[::1/", 5.0},
        {"ftp://127.0.0.1/file", 5.0},
        {"file:///etc/passwd", 5.0},
        {std::string("http://127.0.0.1/\0x", 19), 5.0},
        {server.Url(), 0.0},
        {server.Url(), -1.0},
        {server.Url(), nan},
        {server.Url(), inf},
    };
    for (const auto& c : cases) {
        for (auto request : {Head(c.url, c.timeout), Get(c.url, c.timeout)}) {
            const HttpResponse r = Finish(request);
            EXPECT_TRUE(r.transportError) << c.url << " " << c.timeout;
            EXPECT_EQ(r.failure, TransportFailure::InvalidRequest) << c.url << " " << c.timeout << ": " << r.error;
            EXPECT_FALSE(r.error.empty());
        }
    }
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(HttpTest, HugeTimeoutIsClampedNotOverflowed) {
    test::LoopbackHttpServer server;
    const HttpResponse r = Finish(Head(server.Url(), 1e300));
    EXPECT_FALSE(r.transportError) << r.error;
    EXPECT_EQ(r.status, 200);
}

// Requests made from several threads at once, some answered late, all complete and each
// reaches the server once.
TEST_F(HttpTest, ManyConcurrentRequestsComplete) {
    test::LoopbackHttpServer server;
    server.SetHandler([](const test::ReceivedRequest& req) {
        test::HttpReply reply;
        reply.body = req.target;
        if (req.target.back() == '0') reply.delay = 50ms;
        return reply;
    });

    constexpr int kThreads = 4;
    constexpr int kPerThread = 16;
    std::vector<std::shared_ptr<HttpRequest>> requests(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int n = t * kPerThread + i;
                const std::string url = server.Url("/r" + std::to_string(n));
                requests[n] = n % 2 ? Get(url, 10.0) : Head(url, 10.0);
            }
        });
    }
    for (auto& th : threads) th.join();

    for (size_t n = 0; n < requests.size(); ++n) {
        const HttpResponse r = Finish(requests[n]);
        EXPECT_FALSE(r.transportError) << n << ": " << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, n % 2 ? "/r" + std::to_string(n) : "");
    }
    EXPECT_EQ(server.RequestCount(), kThreads * kPerThread);
}

TEST_F(HttpTest, CancelEndsAnInFlightRequest) {
    test::HttpReply silent;
    silent.neverAnswer = true;
    test::LoopbackHttpServer server(silent);

    auto request = Head(server.Url(), 60.0);
    // Make sure it is on the wire, not merely queued.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server.RequestCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(server.RequestCount(), 1);

    request->Cancel();
    const HttpResponse r = Finish(request);
    EXPECT_TRUE(r.transportError);
    EXPECT_TRUE(r.Cancelled()) << r.error;

    // A finished request keeps its answer when cancelled late.
    server.SetReply({});
    auto done = Head(server.Url(), 5.0);
    ASSERT_TRUE(WaitDone(done));
    done->Cancel();
    EXPECT_EQ(done->Response().status, 200);
    EXPECT_FALSE(done->Response().transportError);
}

// A request the server never answers, with a time-out far in the future: Shutdown must end
// it as cancelled rather than wait it out, and the worker must come back for later requests.
TEST_F(HttpTest, ShutdownCancelsInFlightRequestsAndTheWorkerRestarts) {
    test::HttpReply silent;
    silent.neverAnswer = true;
    test::LoopbackHttpServer server(silent);

    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 3; ++i) requests.push_back(Head(server.Url(), 600.0));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server.RequestCount() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(server.RequestCount(), 3);
    requests.push_back(Get(server.Url("/queued"), 600.0));  // possibly still queued

    Shutdown();
    for (const auto& request : requests) {
        ASSERT_TRUE(request->IsDone()) << "Shutdown returned with a request still open";
        EXPECT_TRUE(request->Response().Cancelled()) << request->Response().error;
    }
    Shutdown();  // a second call is harmless

    server.SetReply({});
    const HttpResponse r = Finish(Head(server.Url(), 5.0));
    EXPECT_FALSE(r.transportError) << r.error;
    EXPECT_EQ(r.status, 200);
}

// Headless frames pace themselves by outside work, so a request must count from the moment it
// is made, and stop only once its response can be read.
TEST_F(HttpTest, ARequestCountsAsOutsideWorkUntilItsResponseIsOut) {
    MainThreadQueue& queue = MainThreadQueue::Main();
    ASSERT_EQ(queue.OutsideWorkCount(), 0u);  // the fixture ends every request of earlier tests
    test::HttpReply silent;
    silent.neverAnswer = true;
    test::LoopbackHttpServer server(silent);

    auto request = Get(server.Url(), 60.0);
    EXPECT_EQ(queue.OutsideWorkCount(), 1u);
    request->Cancel();
    ASSERT_TRUE(queue.WaitForOutsideWork(30s));
    EXPECT_TRUE(request->IsDone());
    EXPECT_TRUE(request->Response().Cancelled()) << request->Response().error;

    auto refused = Get("", 5.0);  // fails before it reaches the worker
    EXPECT_TRUE(refused->IsDone());
    EXPECT_EQ(queue.OutsideWorkCount(), 0u);
}

TEST_F(HttpTest, ResponseBeforeCompletionIsAnEmptyPlaceholder) {
    test::HttpReply silent;
    silent.neverAnswer = true;
    test::LoopbackHttpServer server(silent);
    auto request = Get(server.Url(), 60.0);
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(request->Response().status, 0);
    EXPECT_FALSE(request->Response().transportError);
    EXPECT_TRUE(request->Response().body.empty());
}

}  // namespace
}  // namespace engine::net
