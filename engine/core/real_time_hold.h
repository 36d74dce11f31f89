#pragma once
// A headless run computes frames as fast as it can, so game time runs far ahead of the wall clock.
// That is what scripts want, except while the game waits on something that lives in real time (a
// host with its own threads, a server): a script's "wait 3 s" would then end before that party had
// even answered. Code that waits on such a party holds one of these; while any is held, headless
// frames keep real-time pace and a script's waits do not count them.
//
// A hold may be conditional: it counts only while its condition is true (a wait on a host that is
// in turn waiting for the player is not held). The plain count is thread-safe; conditional holds
// are made, dropped and read on the main thread.
#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

class RealTimeHold {
public:
    RealTimeHold() { count_.fetch_add(1, std::memory_order_relaxed); }
    explicit RealTimeHold(std::function<bool()> whileTrue) : conditional_(true) {
        Conditions().emplace_back(this, std::move(whileTrue));
    }
    ~RealTimeHold() {
        if (!conditional_) {
            count_.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        auto& all = Conditions();
        all.erase(std::remove_if(all.begin(), all.end(), [this](const auto& c) { return c.first == this; }), all.end());
    }
    RealTimeHold(const RealTimeHold&) = delete;
    RealTimeHold& operator=(const RealTimeHold&) = delete;

    static bool Active() {
        if (count_.load(std::memory_order_relaxed) > 0) return true;
        for (const auto& [hold, condition] : Conditions())
            if (!condition || condition()) return true;
        return false;
    }

private:
    static std::vector<std::pair<const RealTimeHold*, std::function<bool()>>>& Conditions() {
        static std::vector<std::pair<const RealTimeHold*, std::function<bool()>>> all;
        return all;
    }
    static inline std::atomic<int> count_{0};
    bool conditional_ = false;
};

}  // namespace engine
