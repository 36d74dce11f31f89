#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// Token returned by Event::Subscribe. A lambda cannot be compared, a token can.
struct Subscription {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const Subscription&) const = default;
};

// Multicast event raised synchronously on the caller's thread. Subscribing or unsubscribing
// from inside a handler is safe: a handler added during a raise is not called by that raise,
// a handler removed during a raise is not called after its removal.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Subscription Subscribe(Handler handler) {
        Subscription token{++nextId_};
        handlers_.push_back(Entry{token.id, std::make_shared<Handler>(std::move(handler))});
        return token;
    }

    bool Unsubscribe(Subscription token) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->id == token.id) {
                it->handler.reset();
                if (raising_ == 0) handlers_.erase(it);
                else dirty_ = true;
                return true;
            }
        }
        return false;
    }

    void Clear() {
        for (auto& e : handlers_) e.handler.reset();
        if (raising_ == 0) handlers_.clear();
        else dirty_ = true;
    }

    size_t Count() const {
        size_t n = 0;
        for (auto& e : handlers_) n += e.handler != nullptr;
        return n;
    }

    void Invoke(Args... args) {
        ++raising_;
        const size_t n = handlers_.size();
        for (size_t i = 0; i < n && i < handlers_.size(); ++i) {
            // Keep the handler alive while it runs even if it unsubscribes itself.
            std::shared_ptr<Handler> h = handlers_[i].handler;
            if (h) (*h)(args...);
        }
        if (--raising_ == 0 && dirty_) {
            std::erase_if(handlers_, [](const Entry& e) { return e.handler == nullptr; });
            dirty_ = false;
        }
    }
    void operator()(Args... args) { Invoke(args...); }

private:
    struct Entry {
        uint64_t id;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Entry> handlers_;
    uint64_t nextId_ = 0;
    int raising_ = 0;
    bool dirty_ = false;
};

}  // namespace engine
