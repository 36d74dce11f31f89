#pragma once
// Brings the host's callbacks onto the main thread. Host threads post here; the posted work goes
// through the game's main-thread queue, so the frame loop's once-per-frame drain is the driver
// and the work runs where all game state lives, in the order it was posted.
//
// A host thread may also wait for its work (the cloud thread asking for a snapshot), but only
// for a bounded time: a paused main loop (the app in the background) must not hang the host.
#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace game {

// A blocking hand-over that did not complete normally. The cause is the work's own exception,
// or the reason the main thread could not take the work at all.
class MainThreadDispatchError : public std::runtime_error {
public:
    explicit MainThreadDispatchError(std::exception_ptr cause);
    const std::exception_ptr& Cause() const noexcept { return cause_; }
    // The cause's message, or "" when it carries none.
    std::string CauseMessage() const;

private:
    std::exception_ptr cause_;
};

class MainThreadDispatcher {
public:
    static constexpr int MainThreadDispatchTimeoutMs = 10000;

    // Main thread: records it as the main thread. False when another thread was recorded first.
    static bool InitializeOnMainThread();
    static void EnsureExists();
    static bool IsMainThread();

    // Any thread. Dropped (with a line on standard error) before the dispatcher is initialised,
    // since nothing would ever run it.
    static void Enqueue(std::function<void()> action);
    // Any thread. On the main thread the action runs inline (its exception passes unchanged).
    // Elsewhere the caller waits for the main thread up to the limit: false on a time-out (the
    // work is then skipped when its turn comes), MainThreadDispatchError when the work threw or
    // the main thread is inside a host call, std::runtime_error before initialisation.
    static bool TryEnqueueBlocking(std::function<void()> action, int timeoutMilliseconds);
    static void EnqueueBlocking(std::function<void()> action);
    // The limit EnqueueBlocking and the snapshot calls use: MainThreadDispatchTimeoutMs unless a
    // test set another.
    static int BlockingTimeoutMs();

    // Held by the bridge client around every call into the host. The host may wait inside such
    // a call for its own threads, so a host thread that would wait for the main thread meanwhile
    // is refused at once instead of both sides waiting out the time-out.
    class HostCallScope {
    public:
        HostCallScope();
        ~HostCallScope();
        HostCallScope(const HostCallScope&) = delete;
        HostCallScope& operator=(const HostCallScope&) = delete;

    private:
        bool counted_;
    };
    static bool InHostCall();

    // Tests.
    static void ResetForTests();
    static void SetBlockingTimeoutMsForTests(int timeoutMilliseconds);
    // Runs on the waiting thread when its wait has run out, just before it tries to cancel the
    // work, so a test can make the main thread pick the work up at exactly that moment.
    static void SetDeadlineHookForTests(std::function<void()> hook);
};

}  // namespace game
