#pragma once
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

// Keeps idle objects for reuse so that effects played every few frames do not allocate.
//
//   ObjectPool<std::unique_ptr<Burst>> pool([] { return std::make_unique<Burst>(); }, 16);
//   auto burst = pool.Get();          // an idle one, or a new one from the create function
//   pool.Release(std::move(burst));   // idle again; past the cap it is handed to destroy
//
// T is held by value: a smart pointer, a handle or a raw pointer whose owner lives elsewhere.
// An idle item can go stale while it waits (its owner may have been torn down); the optional
// `valid` check drops such items instead of handing them out. Main thread only.
template <class T>
class ObjectPool {
public:
    using CreateFn = std::function<T()>;
    using ItemFn = std::function<void(T&)>;
    using ValidFn = std::function<bool(const T&)>;

    // cap: the most idle items kept; 0 keeps none (every release is destroyed).
    explicit ObjectPool(CreateFn create, size_t cap = 32, ItemFn destroy = {}, ValidFn valid = {})
        : create_(std::move(create)), destroy_(std::move(destroy)), valid_(std::move(valid)), cap_(cap) {}

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    ~ObjectPool() { Clear(); }

    // The most recently released live item, else a new one.
    T Get() {
        while (!idle_.empty()) {
            T item = std::move(idle_.back());
            idle_.pop_back();
            if (!valid_ || valid_(item)) {
                ++reused_;
                return item;
            }
            // A stale item belongs to nobody any more; it is not handed to destroy.
        }
        ++created_;
        return create_();
    }

    // Keeps the item for the next Get while under the cap; otherwise destroys it.
    void Release(T item) {
        if (idle_.size() >= cap_) Prune();
        if (idle_.size() < cap_) {
            idle_.push_back(std::move(item));
            return;
        }
        if (destroy_) destroy_(item);
    }

    // Makes idle items up to count (never past the cap).
    void Prewarm(size_t count) {
        while (idle_.size() < count && idle_.size() < cap_) {
            ++created_;
            idle_.push_back(create_());
        }
    }

    // Lowering the cap destroys the idle items above it.
    void SetCap(size_t cap) {
        cap_ = cap;
        while (idle_.size() > cap_) {
            T item = std::move(idle_.back());
            idle_.pop_back();
            if (destroy_ && (!valid_ || valid_(item))) destroy_(item);
        }
    }
    size_t cap() const { return cap_; }

    // Drops the idle items that went stale; returns how many.
    size_t Prune() {
        if (!valid_) return 0;
        return std::erase_if(idle_, [this](const T& item) { return !valid_(item); });
    }

    // Destroys every live idle item.
    void Clear() {
        for (auto& item : idle_)
            if (destroy_ && (!valid_ || valid_(item))) destroy_(item);
        idle_.clear();
    }

    // Forgets the idle items without destroying them (their owner lives elsewhere).
    void Abandon() { idle_.clear(); }

    // Idle items, stale ones included until a Get or Clear drops them.
    size_t IdleCount() const { return idle_.size(); }
    size_t CreatedCount() const { return created_; }
    size_t ReusedCount() const { return reused_; }

    template <class F>
    void ForEachIdle(F&& f) const {
        for (const auto& item : idle_) f(item);
    }

private:
    CreateFn create_;
    ItemFn destroy_;
    ValidFn valid_;
    size_t cap_;
    std::vector<T> idle_;
    size_t created_ = 0;
    size_t reused_ = 0;
};

}  // namespace engine
