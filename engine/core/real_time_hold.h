#pragma once
// A headless run computes frames as fast as it can, so game time runs far ahead of the wall clock.
// That is what scripts want, except while the game waits on something that lives in real time (a
// host with its own threads, a server): a script's "wait 3 s" would then end before that party had
// even answered. Code that waits on such a party holds one of these; while any is held, headless
// frames keep real-time pace. Thread-safe.
#include <atomic>

namespace engine {

class RealTimeHold {
public:
    RealTimeHold() { count_.fetch_add(1, std::memory_order_relaxed); }
    ~RealTimeHold() { count_.fetch_sub(1, std::memory_order_relaxed); }
    RealTimeHold(const RealTimeHold&) = delete;
    RealTimeHold& operator=(const RealTimeHold&) = delete;

    static bool Active() { return count_.load(std::memory_order_relaxed) > 0; }

private:
    static inline std::atomic<int> count_{0};
};

}  // namespace engine
