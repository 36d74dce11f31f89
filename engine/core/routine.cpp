/*
 * Runs coroutines as tasks driven by the frame loop. Start runs a routine to its first wait; each
 * awaiter records in the task what it waits for, and RunUpdate or RunEndOfFrame resumes the task
 * once that is met. A task keeps its root routine and its leaf, the innermost one, which is the
 * one resumed. Finish puts the outcome in the state shared with handles, and Compact later
 * destroys the frames, only when depth_ shows that no pass or resume is in progress.
 */
#include "engine/core/routine.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (handle_) handle_.destroy();
        handle_ = o.handle_;
        // The source must let go of the frame, or both destructors would destroy it.
        o.handle_ = {};
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

// Runs when a routine's body has ended. A nested one makes its parent the leaf again and passes
// control straight to it; a root marks the task finished and returns to whoever resumed it. The
// frame stays alive because Finish still reads the exception from its promise.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.continuation) {
        auto parent = Handle::from_address(p.continuation.address());
        if (p.task) p.task->leaf = parent;
        return p.continuation;
    }
    if (p.task) p.task->finished = true;
    return std::noop_coroutine();
}

// Awaiting a routine links it into the parent's task and starts it at once, in the same resume, so
// nesting by itself costs no frame.
std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
    auto& child = handle_.promise();
    child.task = parent.promise().task;
    child.continuation = parent;
    if (child.task) {
        child.task->leaf = handle_;
        child.task->wait = WaitKind::None;
    }
    return handle_;
}

void Routine::await_resume() {
    // A child's exception reappears at the parent's co_await, which may catch it; if nobody does,
    // it climbs to the root, where Finish reports it.
    if (handle_ && handle_.promise().exception) std::rethrow_exception(handle_.promise().exception);
}

bool RoutineHandle::IsRunning() const { return state_ && !state_->done; }
bool RoutineHandle::Failed() const { return state_ && state_->failed; }
std::string RoutineHandle::Error() const { return state_ ? state_->error : std::string(); }
void RoutineHandle::Stop() {
    if (IsRunning()) RoutineScheduler::Instance().Stop(state_->taskId);
}

namespace {
RoutineTask& TaskOf(Routine::Handle h) { return *h.promise().task; }

void Suspend(Routine::Handle h, WaitKind kind) {
    auto& t = TaskOf(h);
    t.leaf = h;
    t.wait = kind;
    // RunUpdate skips a task suspended in the current frame: one that waits in frame 10 is first
    // looked at in frame 11, even for a wait of zero seconds.
    t.suspendFrame = Time::frameCount;
}
}  // namespace

void RoutineHandle::await_suspend(Routine::Handle h) {
    auto state = state_;
    Suspend(h, WaitKind::Until);
    // The lambda holds its own reference to the state, so the wait outlives this handle. It ends
    // however the other routine ended, by failure or stop too; an empty handle counts as done.
    TaskOf(h).pred = [state] { return !state || state->done; };
}

void NextFrame::await_suspend(Routine::Handle h) const { Suspend(h, WaitKind::NextFrame); }
void EndOfFrame::await_suspend(Routine::Handle h) const { Suspend(h, WaitKind::EndOfFrame); }

void WaitSeconds::await_suspend(Routine::Handle h) const {
    Suspend(h, WaitKind::GameTime);
    // The deadline is absolute: 2 seconds asked for at time 5.0 end in the first RunUpdate that
    // sees a time of 7.0 or more.
    TaskOf(h).until = Time::time + seconds;
}

void WaitRealSeconds::await_suspend(Routine::Handle h) const {
    Suspend(h, WaitKind::RealTime);
    TaskOf(h).until = Time::realtimeSinceStartup() + seconds;
}

void WaitUntil::await_suspend(Routine::Handle h) {
    Suspend(h, WaitKind::Until);
    TaskOf(h).pred = std::move(pred);
}

void WaitWhile::await_suspend(Routine::Handle h) {
    Suspend(h, WaitKind::While);
    TaskOf(h).pred = std::move(pred);
}

RoutineScheduler& RoutineScheduler::Instance() {
    static RoutineScheduler instance;
    return instance;
}

RoutineHandle RoutineScheduler::Start(Routine routine, const void* owner) {
    auto state = std::make_shared<RoutineHandle::State>();
    if (!routine.Valid()) {
        // An invalid routine yields a handle that is already done, so waiting on it does not hang.
        state->done = true;
        return RoutineHandle(state);
    }
    auto task = std::make_unique<RoutineTask>();
    task->id = ++nextId_;
    task->owner = owner;
    task->state = state;
    state->taskId = task->id;
    task->root = std::move(routine);
    // This link must be set before the first resume, since the awaiters reach the task through the
    // promise. The task is on the heap, so its address holds when the list grows or is reordered.
    task->root.handle_.promise().task = task.get();
    task->leaf = task->root.handle_;
    RoutineTask* raw = task.get();
    tasks_.push_back(std::move(task));
    Resume(*raw);  // run up to the first wait, like any started routine
    if (depth_ == 0) Compact();
    return RoutineHandle(state);
}

void RoutineScheduler::Resume(RoutineTask& task) {
    if (task.finished || task.stopRequested) return;
    // The old wait is cleared before resuming, because the resumed code records its next one in
    // the same fields.
    task.wait = WaitKind::None;
    task.pred = nullptr;
    task.running = true;
    ++depth_;
    task.leaf.resume();
    --depth_;
    task.running = false;
    // A routine stopped during its own run gets here at its next suspension; only then is it
    // finished.
    if (task.finished || task.stopRequested) Finish(task);
}

void RoutineScheduler::Finish(RoutineTask& task) {
    task.finished = true;
    // The outcome is recorded once, so a repeated call neither logs again nor changes the error. A
    // stopped routine with no exception ends as done but not failed.
    if (!task.state->done) {
        auto& p = task.root.handle_.promise();
        if (p.exception) {
            task.state->failed = true;
            try {
                std::rethrow_exception(p.exception);
            } catch (const std::exception& e) {
                task.state->error = e.what();
            } catch (...) {
                task.state->error = "unknown exception";
            }
            PlatformLog::Error("Routine ended by an exception: " + task.state->error);
        }
        task.state->done = true;
    }
    // Frames are destroyed later, from Compact, so that nothing is torn down under a running frame.
}

void RoutineScheduler::Stop(uint64_t taskId) {
    for (auto& t : tasks_) {
        if (t->id == taskId && !t->finished) {
            t->stopRequested = true;
            // A running task has its code on the call stack, so it is only flagged and Resume
            // finishes it.
            if (!t->running) Finish(*t);
            return;
        }
    }
}

void RoutineScheduler::StopAll(const void* owner) {
    // A null owner would match the tasks started without an owner and stop them all.
    if (!owner) return;
    for (auto& t : tasks_) {
        if (t->owner == owner && !t->finished) {
            t->stopRequested = true;
            if (!t->running) Finish(*t);
        }
    }
    if (depth_ == 0) Compact();
}

void RoutineScheduler::StopAllRoutines() {
    for (auto& t : tasks_) {
        if (!t->finished) {
            t->stopRequested = true;
            if (!t->running) Finish(*t);
        }
    }
    if (depth_ == 0) Compact();
}

void RoutineScheduler::RunUpdate() {
    const int64_t frame = Time::frameCount;
    const double gameTime = Time::time;
    const double realTime = Time::realtimeSinceStartup();
    // Routines started during this pass already ran to their first wait; they are not resumed again here.
    const size_t n = tasks_.size();
    // Raising the depth holds off Compact, so tasks_ can only grow during the loop and the indices
    // stay valid.
    ++depth_;
    for (size_t i = 0; i < n; ++i) {
        RoutineTask& t = *tasks_[i];
        if (t.finished || t.running || t.suspendFrame >= frame) continue;
        bool ready = false;
        try {
            switch (t.wait) {
                case WaitKind::NextFrame: ready = true; break;
                case WaitKind::GameTime: ready = gameTime >= t.until; break;
                case WaitKind::RealTime: ready = realTime >= t.until; break;
                // An empty condition never ends an Until wait, but ends a While wait at the first
                // check.
                case WaitKind::Until: ready = t.pred && t.pred(); break;
                case WaitKind::While: ready = !t.pred || !t.pred(); break;
                case WaitKind::EndOfFrame:
                case WaitKind::None: break;
            }
        } catch (...) {
            // A condition that throws ends its own routine, as a throw inside the routine would.
            t.root.handle_.promise().exception = std::current_exception();
            // The root's promise is where Finish looks for the error; the body is not resumed, so
            // no catch inside it sees this exception.
            Finish(t);
            continue;
        }
        if (ready) Resume(t);
    }
    --depth_;
    if (depth_ == 0) Compact();
}

void RoutineScheduler::RunEndOfFrame() {
    const size_t n = tasks_.size();
    ++depth_;
    for (size_t i = 0; i < n; ++i) {
        RoutineTask& t = *tasks_[i];
        // There is no frame check here, so a wait begun in this frame's update ends in the same
        // frame. A routine that waits for the end of frame again is resumed by the next call, as
        // each index is visited once.
        if (!t.finished && !t.running && t.wait == WaitKind::EndOfFrame) Resume(t);
    }
    --depth_;
    if (depth_ == 0) Compact();
}

void RoutineScheduler::Compact() {
    // Destroying a frame may run destructors that start or stop routines, so the dead tasks
    // leave the list first and are destroyed outside it; repeat until nothing more died.
    while (true) {
        // The partition is stable so that the surviving tasks keep running in the order they were
        // started.
        auto mid = std::stable_partition(tasks_.begin(), tasks_.end(),
                                         [](const auto& t) { return !(t->finished && !t->running); });
        if (mid == tasks_.end()) return;
        std::vector<std::unique_ptr<RoutineTask>> dead(std::make_move_iterator(mid),
                                                       std::make_move_iterator(tasks_.end()));
        tasks_.erase(mid, tasks_.end());
        // The raised depth keeps a destructor that starts or stops routines from entering Compact
        // again; the loop picks up whatever it finished.
        ++depth_;
        dead.clear();
        --depth_;
    }
}

size_t RoutineScheduler::RunningCount() const {
    size_t n = 0;
    // Finished tasks still waiting for Compact are not counted.
    for (auto& t : tasks_) n += !t->finished;
    return n;
}

}  // namespace engine
