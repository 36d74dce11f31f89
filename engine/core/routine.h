#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct RoutineTask;

// A timed routine: a coroutine resumed by the frame loop.
//
//   engine::Routine Fade() {
//       co_await engine::WaitRealSeconds(0.5);
//       co_await Other();            // runs Other to its end, then continues
//   }
//
// A routine does nothing until it is started on the scheduler (usually through
// Component::StartRoutine); it then runs at once up to its first wait.
class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        RoutineTask* task = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr exception;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() { exception = std::current_exception(); }
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool Valid() const { return static_cast<bool>(handle_); }

    // Awaiting a routine inside another runs it as part of the same task.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume();

private:
    friend class RoutineScheduler;
    explicit Routine(Handle h) : handle_(h) {}
    Handle handle_;
};

// Shared state of a started routine, kept by whoever started it.
class RoutineHandle {
public:
    RoutineHandle() = default;
    bool IsRunning() const;
    bool IsDone() const { return !IsRunning(); }
    bool Failed() const;            // ended by an exception
    std::string Error() const;      // its message
    void Stop();
    explicit operator bool() const { return static_cast<bool>(state_); }

    // co_await on a handle waits until that routine has ended.
    bool await_ready() const noexcept { return IsDone(); }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}

    struct State {
        bool done = false;
        bool failed = false;
        std::string error;
        uint64_t taskId = 0;
    };

private:
    friend class RoutineScheduler;
    explicit RoutineHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

// ---- awaitables ----

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Game time: stands still while the time scale is 0.
struct WaitSeconds {
    explicit WaitSeconds(double s) : seconds(s) {}
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Real time: unaffected by the time scale.
struct WaitRealSeconds {
    explicit WaitRealSeconds(double s) : seconds(s) {}
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Checked at once, then once per frame until the predicate holds.
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
    std::function<bool()> pred;
    bool await_ready() const { return pred(); }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

struct WaitWhile {
    explicit WaitWhile(std::function<bool()> p) : pred(std::move(p)) {}
    std::function<bool()> pred;
    bool await_ready() const { return !pred(); }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

// Runs every started routine. The frame loop calls RunUpdate after the component updates
// and RunEndOfFrame after drawing.
class RoutineScheduler {
public:
    static RoutineScheduler& Instance();

    RoutineHandle Start(Routine routine, const void* owner = nullptr);
    void StopAll(const void* owner);
    void StopAllRoutines();  // every routine of every owner
    void RunUpdate();
    void RunEndOfFrame();
    size_t RunningCount() const;

    // Internal: used by the awaitables.
    void Stop(uint64_t taskId);

private:
    void Resume(RoutineTask& task);
    void Finish(RoutineTask& task);
    void Compact();
    std::vector<std::unique_ptr<RoutineTask>> tasks_;
    uint64_t nextId_ = 0;
    int depth_ = 0;
};

enum class WaitKind { None, NextFrame, EndOfFrame, GameTime, RealTime, Until, While };

struct RoutineTask {
    uint64_t id = 0;
    const void* owner = nullptr;
    Routine root;
    Routine::Handle leaf;
    std::shared_ptr<RoutineHandle::State> state;
    WaitKind wait = WaitKind::None;
    double until = 0;
    int64_t suspendFrame = 0;
    std::function<bool()> pred;
    bool running = false;
    bool stopRequested = false;
    bool finished = false;
};

}  // namespace engine
