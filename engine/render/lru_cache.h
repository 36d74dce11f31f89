#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace engine::render {

// Least-recently-used cache with string keys, bounded by entry count and by a byte cost that the
// caller states per entry. A hit costs one hash and a list splice, no allocation, which is what
// lets every frame look its textures up again.
template <class Value>
class LruCache {
public:
    LruCache(std::size_t maxEntries, std::size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    // The cached value (now the most recently used), or null.
    Value* Find(std::string_view key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }

    // Adds (or replaces) an entry, then drops the least recently used ones until both limits hold
    // again. The entry just added always stays, even when it alone is over the byte limit.
    Value& Insert(std::string_view key, Value value, std::size_t bytes) {
        if (auto it = index_.find(key); it != index_.end()) Erase(it->second);
        order_.push_front(Node{std::string(key), std::move(value), bytes});
        index_.emplace(std::string_view(order_.front().key), order_.begin());
        bytes_ += bytes;
        while (order_.size() > 1 && (order_.size() > maxEntries_ || bytes_ > maxBytes_)) Erase(std::prev(order_.end()));
        return order_.front().value;
    }

    void Clear() {
        index_.clear();
        order_.clear();
        bytes_ = 0;
    }

    std::size_t Size() const { return order_.size(); }
    std::size_t Bytes() const { return bytes_; }

private:
    struct Node {
        std::string key;
        Value value;
        std::size_t bytes;
    };
    using Iterator = typename std::list<Node>::iterator;

    void Erase(Iterator it) {
        bytes_ -= it->bytes;
        index_.erase(std::string_view(it->key));
        order_.erase(it);
    }

    std::size_t maxEntries_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::list<Node> order_;
    // Keys view the strings held by the list nodes, which never move.
    std::unordered_map<std::string_view, Iterator> index_;
};

}  // namespace engine::render
