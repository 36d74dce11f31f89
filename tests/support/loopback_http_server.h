#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test {

// What the server does with one request.
struct HttpReply {
    int status = 200;
    std::string body;                                          // sent for GET, not for HEAD
    std::vector<std::pair<std::string, std::string>> headers;  // extra header lines
    std::chrono::milliseconds delay{0};                        // wait before answering
    bool neverAnswer = false;  // read the request, then stay silent until the client leaves or the server stops
};

struct ReceivedRequest {
    std::string method;
    std::string target;  // path and query as sent
};

// A tiny HTTP/1.1 server on 127.0.0.1 and an ephemeral port, one thread per connection,
// one request per connection (it answers with Connection: close). Every wait inside it also
// watches a stop signal, so the destructor returns promptly even with clients stuck mid-request.
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const ReceivedRequest&)>;

    explicit LoopbackHttpServer(HttpReply reply = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Applies to requests that arrive from now on.
    void SetReply(HttpReply reply);
    void SetHandler(Handler handler);

    uint16_t Port() const { return port_; }
    std::string Url(std::string_view path = "/") const;
    // Requests whose head was read completely, answered or not.
    int RequestCount() const { return requestCount_.load(); }
    std::string LastMethod() const;
    std::string LastTarget() const;

    // Stops accepting, wakes every connection and joins all threads. Idempotent.
    void Stop();

private:
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void AcceptLoop();
    void Serve(int fd);
    bool Stopping() const { return stopping_.load(); }

    int listenFd_ = -1;
    int wakeRead_ = -1;   // becomes readable, and stays so, once Stop() was called
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requestCount_{0};
    mutable std::mutex mutex_;
    Handler handler_;
    ReceivedRequest last_;
    std::list<Connection> connections_;  // owned by the accept thread
    std::thread acceptThread_;
};

// A loopback port where nothing listens: the socket is bound but never listening, so a
// connect is refused, and holding it keeps anyone else from taking the port meanwhile.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    uint16_t Port() const { return port_; }
    std::string Url(std::string_view path = "/") const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace test
