/*
 * Serves canned or computed HTTP replies to tests over real loopback sockets. One thread accepts
 * connections and gives each its own thread, which reads a request head, records it, asks the
 * current handler for a reply and sends it. Blocking points poll the read end of a pipe as well as
 * their socket, so one byte written by Stop() ends them all. A mutex guards the handler and the
 * last request, which tests read and replace while connections run.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test {
namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("LoopbackHttpServer: ") + what + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Binds a TCP socket to 127.0.0.1 on a port chosen by the kernel.
int BindLoopback(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port; getsockname below reads back which one it picked.
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        Fail("bind");
    }
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        Fail("getsockname");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Adds the leading slash if it is missing, so "a" and "/a" give the same URL and an empty path
// gives the root.
std::string LoopbackUrl(uint16_t port, std::string_view path) {
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Codes not listed still need some reason text: 418 goes out as "HTTP/1.1 418 Status".
        default: return "Status";
    }
}

enum class Wait { Ready, Stopped, TimedOut, Error };

// Waits until `fd` is ready for `events` or the stop pipe fires; timeout < 0 waits forever.
Wait WaitFor(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
        // A signal restarts the wait with the full timeout, so an interrupted wait can last longer
        // than timeoutMs.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Wait::Error;
        if (n == 0) return Wait::TimedOut;
        // Stop is tested before readiness, so a busy socket cannot keep a connection going after
        // Stop().
        if (fds[1].revents) return Wait::Stopped;
        return Wait::Ready;
    }
}

Wait WaitStop(int wakeFd, int timeoutMs) {
    pollfd fd{wakeFd, POLLIN, 0};
    for (;;) {
        const int n = poll(&fd, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        // A poll error counts as the time having run out, so the caller goes on to answer.
        return n > 0 ? Wait::Stopped : Wait::TimedOut;
    }
}

bool SendAll(int fd, const std::string& data, int wakeFd) {
    size_t sent = 0;
    while (sent < data.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and could end the whole test process.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket's send buffer is full; wait until the client has read some, or give up on
            // stop.
            if (WaitFor(fd, POLLOUT, wakeFd, -1) != Wait::Ready) return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;  // the client went away
        }
    }
    return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(HttpReply reply) {
    // Set before the accept thread starts, so the first request already finds a handler.
    SetReply(std::move(reply));
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    try {
        listenFd_ = BindLoopback(port_);
        if (listen(listenFd_, 128) != 0) Fail("listen");
    } catch (...) {
        // Still -1 if BindLoopback threw, as it closes its own socket on failure. The destructor
        // does not run when a constructor throws, so the descriptors are released here.
        if (listenFd_ >= 0) close(listenFd_);
        close(wakeRead_);
        close(wakeWrite_);
        throw;
    }
    // A client may vanish between poll and accept; a blocking accept would then hang where the
    // stop pipe cannot wake it.
    SetNonBlocking(listenFd_);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    Stop();
    // The descriptors are closed only after Stop() has joined the threads that use them.
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
}

void LoopbackHttpServer::Stop() {
    // The first caller writes the wake byte; later ones only join if there is still something to
    // join.
    if (stopping_.exchange(true)) {
        if (acceptThread_.joinable()) acceptThread_.join();
        return;
    }
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable and wakes every waiter, including those
    // that start waiting later.
    while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    if (acceptThread_.joinable()) acceptThread_.join();
}

void LoopbackHttpServer::SetReply(HttpReply reply) {
    SetHandler([reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

void LoopbackHttpServer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::string LoopbackHttpServer::Url(std::string_view path) const { return LoopbackUrl(port_, path); }

std::string LoopbackHttpServer::LastMethod() const {
    std::lock_guard lock(mutex_);
    return last_.method;
}

std::string LoopbackHttpServer::LastTarget() const {
    std::lock_guard lock(mutex_);
    return last_.target;
}

void LoopbackHttpServer::AcceptLoop() {
    while (!Stopping()) {
        // Reap connections that are over so a long test does not pile up threads.
        for (auto it = connections_.begin(); it != connections_.end();) {
            // Runs once per pass, so finished threads stay in the list until the next connection
            // arrives or the loop ends.
            if (it->finished->load()) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        const Wait w = WaitFor(listenFd_, POLLIN, wakeRead_, -1);
        if (w != Wait::Ready) break;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;  // EAGAIN after a client gave up, EMFILE, ...: try again
        auto finished = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, fd, finished] {
                                    Serve(fd);
                                    close(fd);
                                    // Set last, after the close, so the join in the accept loop
                                    // has next to nothing to wait for.
                                    finished->store(true);
                                }),
                                finished});
    }
    // The same pipe byte has woken these threads, so the joins end once any running handler
    // returns.
    for (auto& c : connections_) c.thread.join();
    connections_.clear();
}

void LoopbackHttpServer::Serve(int fd) {
    std::string head;
    char buffer[4096];
    size_t end = std::string::npos;
    while (end == std::string::npos) {
        if (WaitFor(fd, POLLIN, wakeRead_, -1) != Wait::Ready) return;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return;  // closed before a whole request arrived
        head.append(buffer, static_cast<size_t>(n));
        // Checked before the search, so a head above 64 KiB is dropped without a reply even if its
        // end has just arrived.
        if (head.size() > kMaxRequestHead) return;
        // Searches all the text so far, because the blank line may be split across two reads.
        end = head.find("\r\n\r\n");
    }

    ReceivedRequest request;
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    request.method = line.substr(0, sp1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so 10 - 3 - 1 = 6 characters give
    // "/a?b=1". Without a second space the rest of the line is the target.
    if (sp1 != std::string::npos) request.target = line.substr(sp1 + 1, sp2 == std::string::npos ? sp2 : sp2 - sp1 - 1);

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        last_ = request;
        // The handler is copied and called after the lock is released, so it may be slow, or call
        // SetReply or LastTarget itself, without a deadlock.
        handler = handler_;
    }
    // Counted after last_ is stored, so a test that sees the count rise can already read the
    // request.
    requestCount_.fetch_add(1);
    const HttpReply reply = handler ? handler(request) : HttpReply{};

    if (reply.neverAnswer) {
        // Drain whatever the client sends until it hangs up or we stop.
        for (;;) {
            if (WaitFor(fd, POLLIN, wakeRead_, -1) != Wait::Ready) return;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
        }
    }
    if (reply.delay.count() > 0 && WaitStop(wakeRead_, static_cast<int>(reply.delay.count())) == Wait::Stopped) {
        return;
    }

    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    // HEAD announces the length of the body too, though the body itself is left out below.
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    response += "\r\n";
    if (request.method != "HEAD") response += reply.body;
    if (!SendAll(fd, response, wakeRead_)) return;
    // Let the client read everything before the close, which could otherwise reset the
    // connection with unread data in flight.
    shutdown(fd, SHUT_WR);
    for (;;) {
        // The second starts again after each read, so only a client that stays silent that long is
        // cut off.
        if (WaitFor(fd, POLLIN, wakeRead_, 1000) != Wait::Ready) return;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    }
}

RefusedPort::RefusedPort() { fd_ = BindLoopback(port_); }

// Frees the port, so the URL is sure to be refused only while this object exists.
RefusedPort::~RefusedPort() { close(fd_); }

std::string RefusedPort::Url(std::string_view path) const { return LoopbackUrl(port_, path); }

}  // namespace test
