/*
 * Holds the running tweens, delayed calls and waits and moves them on with each Update. A handle
 * names a slot, and the slot tells where the tween is stored now, so tweens can move without
 * breaking handles. While callbacks may run, busy_ is above 0: new tweens go to the queue and
 * ended ones are just marked dead. When the last Busy guard goes, Reclaim destroys the dead and
 * moves the queue into tweens_. Step takes a tween through Begin, sampling and Finish, and Kill
 * with complete takes the short way through CompleteNow.
 */
#include "engine/tween/tween_manager.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "engine/core/log.h"

namespace engine::tween {
namespace {

float NonNegative(float seconds) { return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f; }

void Pack(float v, float out[4]) { out[0] = v; }
void Pack(Vec2 v, float out[4]) {
    out[0] = v.x;
    out[1] = v.y;
}
void Pack(Vec3 v, float out[4]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
void Pack(Color v, float out[4]) {
    out[0] = v.r;
    out[1] = v.g;
    out[2] = v.b;
    out[3] = v.a;
}

void ReportThrow(const char* what) {
    PlatformLog::Error(std::string("[Tween] a tween callback threw (") + what + "); that tween was stopped");
}

}  // namespace

TweenManager::TweenManager() = default;

TweenManager::~TweenManager() {
    // Captured state may call back into the manager while it is destroyed; let it find an
    // empty one.
    ++busy_;
    auto tweens = std::move(tweens_);
    auto queued = std::move(queued_);
    tweens_.clear();
    queued_ = Queue{};
}

TweenManager& TweenManager::Instance() {
    // Never destroyed: objects torn down at exit may still kill their tweens.
    static TweenManager* instance = new TweenManager();
    return *instance;
}

TweenManager::Busy::~Busy() {
    // Guards nest: a Kill inside an Update callback takes busy_ from 1 to 2 and back, and storage
    // is tidied only when the outermost guard brings it to 0.
    if (--m_.busy_ == 0) m_.Reclaim();
}

// --- starting ----------------------------------------------------------------------------

TweenManager::Tween& TweenManager::Queue::Push() {
    // Growing adds a block and leaves the existing ones in place, so a reference to a queued tween
    // stays valid while callbacks queue more.
    if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<Tween[]>(kBlock));
    return (*this)[size_++];
}

void TweenManager::Queue::Clear() {
    // What is left are husks whose tweens moved on; resetting them releases nothing of value.
    for (size_t i = 0; i < size_; ++i) (*this)[i] = Tween{};
    size_ = 0;
}

TweenManager::Tween& TweenManager::Emplace(Kind kind, float duration) {
    uint32_t slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.push_back(Slot{});
    }
    Slot& s = slots_[slot];
    // tweens_ must not move while callbacks run; the queue joins it afterwards.
    s.queued = busy_ > 0;
    s.index = static_cast<uint32_t>(s.queued ? queued_.size() : tweens_.size());
    Tween& t = s.queued ? queued_.Push() : tweens_.emplace_back();
    t.slot = slot;
    t.kind = kind;
    t.duration = NonNegative(duration);
    ++live_;
    return t;
}

template <class T>
TweenBuilder TweenManager::AddValue(Kind kind, std::function<T()> get, std::function<void(T)> set, T end,
                                    float duration) {
    if (!get || !set) {
        PlatformLog::Error("[Tween] To() needs both a getter and a setter; the tween was not started");
        return {};
    }
    Tween& t = Emplace(kind, duration);
    t.source = std::move(get);
    t.sink = std::move(set);
    Pack(end, t.end);
    return BuilderFor(t);
}

TweenBuilder TweenManager::To(std::function<float()> get, std::function<void(float)> set, float end, float duration) {
    return AddValue(Kind::Float, std::move(get), std::move(set), end, duration);
}
TweenBuilder TweenManager::To(std::function<Vec2()> get, std::function<void(Vec2)> set, Vec2 end, float duration) {
    return AddValue(Kind::Vec2, std::move(get), std::move(set), end, duration);
}
TweenBuilder TweenManager::To(std::function<Vec3()> get, std::function<void(Vec3)> set, Vec3 end, float duration) {
    return AddValue(Kind::Vec3, std::move(get), std::move(set), end, duration);
}
TweenBuilder TweenManager::To(std::function<Color()> get, std::function<void(Color)> set, Color end,
                              float duration) {
    return AddValue(Kind::Color, std::move(get), std::move(set), end, duration);
}

TweenBuilder TweenManager::DelayedCall(float seconds, std::function<void()> fn, bool unscaled) {
    Tween& t = Emplace(Kind::Call, seconds);
    t.unscaled = unscaled;
    t.sink = std::move(fn);
    return BuilderFor(t);
}

TweenBuilder TweenManager::WaitUntil(std::function<bool()> condition, std::function<void()> fn) {
    if (!condition) {
        PlatformLog::Error("[Tween] WaitUntil() needs a condition; the wait was not started");
        return {};
    }
    Tween& t = Emplace(Kind::Wait, 0.0f);
    t.source = std::move(condition);
    t.sink = std::move(fn);
    return BuilderFor(t);
}

void TweenManager::Reserve(size_t count) {
    tweens_.reserve(count);
    slots_.reserve(count);
    freeSlots_.reserve(count);
    deadSlots_.reserve(count);
}

// --- lookup and killing ------------------------------------------------------------------

TweenManager::Tween* TweenManager::Find(const TweenHandle& handle) {
    // A handle is good only while its generation equals the slot's: if it holds slot 3 with
    // generation 1 and that tween dies, the slot goes to 2 and the handle finds nothing, even
    // after reuse. Callers must not keep the pointer, as adding or reclaiming tweens can move the
    // record.
    if (handle.manager_ != this || handle.slot_ >= slots_.size()) return nullptr;
    const Slot& s = slots_[handle.slot_];
    if (s.generation != handle.generation_) return nullptr;
    Tween& t = s.queued ? queued_[s.index] : tweens_[s.index];
    return t.alive ? &t : nullptr;
}

const TweenManager::Tween* TweenManager::Find(const TweenHandle& handle) const {
    return const_cast<TweenManager*>(this)->Find(handle);
}

// Ends a tween but leaves its storage, so code still running on it can go on and read alive. Call
// it once per tween, or live_ drops twice and the slot is listed twice, and under a Busy guard,
// which leads to Reclaim.
void TweenManager::MarkDead(Tween& t) {
    t.alive = false;
    --live_;
    Slot& s = slots_[t.slot];
    if (++s.generation == 0) s.generation = 1;  // 0 is the generation of default handles
    if (!s.queued) deadSlots_.push_back(t.slot);
}

// True when the tween may touch its owner; kills it silently when the owner is gone.
bool TweenManager::Live(Tween& t) {
    if (!t.alive) return false;
    if (t.hasLink && t.link.expired()) {
        MarkDead(t);
        return false;
    }
    return true;
}

// Keeps a callback's exception inside the manager: it is logged and ends that tween alone. t must
// stay in place while f runs, which the callers' Busy guard ensures. Finish may have marked it
// dead already, hence the alive tests.
template <class F>
void TweenManager::Guarded(Tween& t, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ReportThrow(e.what());
        if (t.alive) MarkDead(t);
    } catch (...) {
        ReportThrow("unknown exception");
        if (t.alive) MarkDead(t);
    }
}

// Visits the tweens that exist now; ones started by the visits are left alone.
template <class Visit>
void TweenManager::ForEachLive(Visit&& visit) {
    // The sizes are taken up front, since a visit can queue more tweens; alive is tested before
    // each visit because an earlier one may have killed a later tween.
    const size_t running = tweens_.size();
    const size_t queued = queued_.size();
    for (size_t i = 0; i < running; ++i)
        if (tweens_[i].alive) visit(tweens_[i]);
    for (size_t i = 0; i < queued; ++i)
        if (queued_[i].alive) visit(queued_[i]);
}

void TweenManager::KillOne(const TweenHandle& handle, bool complete) {
    Busy busy(*this);
    Tween* t = Find(handle);
    if (!t) return;
    if (complete) Guarded(*t, [&] { CompleteNow(*t); });
    else MarkDead(*t);
}

int TweenManager::Kill(const void* target, bool complete) {
    if (!target) return 0;
    Busy busy(*this);
    int count = 0;
    ForEachLive([&](Tween& t) {
        if (t.target != target) return;
        ++count;
        if (complete) Guarded(t, [&] { CompleteNow(t); });
        else MarkDead(t);
    });
    return count;
}

void TweenManager::KillAll(bool complete) {
    Busy busy(*this);
    ForEachLive([&](Tween& t) {
        if (complete) Guarded(t, [&] { CompleteNow(t); });
        else MarkDead(t);
    });
}

bool TweenManager::IsTweening(const void* target) const {
    if (!target) return false;
    for (const Tween& t : tweens_)
        if (t.alive && t.target == target) return true;
    for (size_t i = 0; i < queued_.size(); ++i)
        if (queued_[i].alive && queued_[i].target == target) return true;
    return false;
}

// --- running -----------------------------------------------------------------------------

void TweenManager::Update(float deltaTime, float unscaledDeltaTime) {
    if (updating_) {
        LogManager::LogWarning("[Tween] Update() was called from inside a tween callback; ignored");
        return;
    }
    const float scaled = NonNegative(deltaTime);
    const float unscaled = NonNegative(unscaledDeltaTime);
    Busy busy(*this);
    updating_ = true;
    // Nothing is added to or removed from tweens_ while busy, so the references stay valid
    // whatever the callbacks do.
    const size_t count = tweens_.size();
    // Tweens started by callbacks wait in the queue and get their first step in a later Update.
    for (size_t i = 0; i < count; ++i) {
        Tween& t = tweens_[i];
        if (!t.alive) continue;
        if (t.paused) {
            if (t.hasLink) Live(t);
            continue;
        }
        Guarded(t, [&] { Step(t, t.unscaled ? unscaled : scaled); });
    }
    updating_ = false;
}

void TweenManager::Step(Tween& t, float dt) {
    if (!t.started) {
        if (t.delayLeft > dt) {
            t.delayLeft -= dt;
            if (t.hasLink) Live(t);  // drop tweens of destroyed owners early
            return;
        }
        // Time left over from the delay counts towards the tween: with a delay of 0.5 and steps of
        // 0.3, the second step starts it with 0.1 already played. Without a delay it starts even
        // on a step of 0.
        dt -= t.delayLeft;
        t.delayLeft = 0;
        if (!Begin(t)) return;
    } else if (dt <= 0.0f && t.kind != Kind::Wait) {
        return;  // time stands still
    }

    switch (t.kind) {
        case Kind::Call:
            t.position += dt;
            if (t.position >= t.duration) Finish(t);
            return;
        case Kind::Wait:
            // Asked on each step, also when the step is 0. The condition may kill its own wait,
            // hence the alive test after it.
            if (Live(t) && (*std::get_if<std::function<bool()>>(&t.source))() && t.alive) Finish(t);
            return;
        default: break;
    }

    t.position += dt;
    if (t.position >= t.duration) {
        if (t.duration <= 0.0f) {  // also ends an endless loop of length 0
            Finish(t);
            return;
        }
        // With a duration of 2 and a position of 5, two cycles are done: an endless tween goes on
        // at position 1 two cycles later, while one with 2 cycles left finishes.
        const double cycles = std::floor(static_cast<double>(t.position) / t.duration);
        if (t.loops >= 0 && cycles >= static_cast<double>(t.loops - t.cycle)) {
            Finish(t);
            return;
        }
        // Endless loops: a huge step skips whole cycles at once (parity kept for yoyo).
        t.cycle += cycles < 1e15 ? static_cast<int64_t>(cycles) : static_cast<int64_t>(1e15);
        t.position = static_cast<float>(std::fmod(static_cast<double>(t.position), t.duration));
        // Negated so that NaN is caught: a position that overflowed to infinity gives NaN from
        // fmod.
        if (!(t.position >= 0.0f && t.position < t.duration)) t.position = 0.0f;
    }

    float v[4];
    SampleAt(t, t.cycle, t.position / t.duration, v);
    if (!Live(t)) return;
    WriteValue(t, v);
    // The setter may have killed the tween or destroyed its owner, so both are checked again.
    if (t.onUpdate && Live(t)) t.onUpdate();
}

bool TweenManager::Begin(Tween& t) {
    if (!Live(t)) return false;
    // Set first so that a getter completing its own tween does not start it twice.
    t.started = true;
    if (t.kind == Kind::Call || t.kind == Kind::Wait) return true;
    float v[4] = {};
    ReadValue(t, v);
    if (!t.alive) return false;
    for (int i = 0; i < 4; ++i) {
        t.start[i] = v[i];
        // Turns the offset into an absolute end once: start 3 with offset 2 gives end 5. Later
        // sampling need not know about relative.
        if (t.relative) t.end[i] += v[i];
    }
    return true;
}

void TweenManager::Finish(Tween& t) {
    // Makes CompleteNow return at once when the setter or OnUpdate completes this same tween;
    // otherwise the two could call each other without end.
    t.finishing = true;
    if (t.kind == Kind::Call) {
        if (!Live(t)) return;
        // Dead before the action runs, so the action may start or kill anything, itself included.
        auto action = std::move(*std::get_if<std::function<void()>>(&t.sink));
        auto done = std::move(t.onComplete);
        MarkDead(t);
        if (action) action();
        if (done) done();
        return;
    }
    if (t.kind != Kind::Wait) {
        float v[4];
        FinalValue(t, v);
        if (!Live(t)) return;
        WriteValue(t, v);
        if (t.onUpdate && Live(t)) t.onUpdate();
    }
    if (!Live(t)) return;
    std::function<void()> action;
    if (t.kind == Kind::Wait) action = std::move(*std::get_if<std::function<void()>>(&t.sink));
    auto done = std::move(t.onComplete);
    // Marked dead with the callbacks held in locals, so in them the handle is already inactive and
    // a Kill finds nothing. If action throws, done does not run.
    MarkDead(t);
    if (action) action();
    if (done) done();
}

// Jumps to the end. A tween still in its delay runs Begin first, because the final value can
// depend on the start value, as with a relative end or a yoyo. A wait runs its action without its
// condition being met.
void TweenManager::CompleteNow(Tween& t) {
    if (!t.alive || t.finishing) return;
    if (!t.started) {
        t.delayLeft = 0;
        if (!Begin(t)) return;
    }
    Finish(t);
}

// get_if is dereferenced untested: each To overload passes a kind that matches its function type,
// so kind names the alternative stored in source. The same holds for sink in WriteValue.
void TweenManager::ReadValue(Tween& t, float out[4]) {
    switch (t.kind) {
        case Kind::Float: Pack((*std::get_if<std::function<float()>>(&t.source))(), out); break;
        case Kind::Vec2: Pack((*std::get_if<std::function<Vec2()>>(&t.source))(), out); break;
        case Kind::Vec3: Pack((*std::get_if<std::function<Vec3()>>(&t.source))(), out); break;
        case Kind::Color: Pack((*std::get_if<std::function<Color()>>(&t.source))(), out); break;
        case Kind::Call:
        case Kind::Wait: break;
    }
}

void TweenManager::WriteValue(Tween& t, const float v[4]) {
    switch (t.kind) {
        case Kind::Float: (*std::get_if<std::function<void(float)>>(&t.sink))(v[0]); break;
        case Kind::Vec2: (*std::get_if<std::function<void(Vec2)>>(&t.sink))(Vec2{v[0], v[1]}); break;
        case Kind::Vec3: (*std::get_if<std::function<void(Vec3)>>(&t.sink))(Vec3{v[0], v[1], v[2]}); break;
        case Kind::Color: (*std::get_if<std::function<void(Color)>>(&t.sink))(Color{v[0], v[1], v[2], v[3]}); break;
        case Kind::Call:
        case Kind::Wait: break;
    }
}

void TweenManager::SampleAt(const Tween& t, int64_t cycle, float fraction, float out[4]) {
    // Odd yoyo cycles mirror the progress before easing, so 0.25 is sampled as 0.75 and the way
    // back retraces the way out.
    const bool backwards = t.loopType == LoopType::Yoyo && (cycle & 1) != 0;
    const float p = backwards ? 1.0f - fraction : fraction;
    const float eased = t.curve ? t.curve->Evaluate(p) : Evaluate(t.ease, p);
    // Each incremental cycle adds the whole change: from 10 to 14, cycle 2 at eased 0.5 is
    // progress 2.5, which gives 20.
    const float progress = t.loopType == LoopType::Incremental ? static_cast<float>(cycle) + eased : eased;
    if (t.kind == Kind::Float) {
        out[0] = t.start[0] + (t.end[0] - t.start[0]) * progress;
        return;
    }
    for (int i = 0; i < 4; ++i) out[i] = t.start[i] + (t.end[i] - t.start[i]) * progress;
}

// The value at the end of the last cycle (of the current one for endless loops). Plain eases
// end exactly on the start or end value rather than on a rounded lerp.
void TweenManager::FinalValue(const Tween& t, float out[4]) {
    // Cycles count from 0: a yoyo of 2 loops ends in cycle 1, which is odd, and so on the start
    // value; 3 loops end on the end value.
    const int64_t last = t.loops > 0 ? t.loops - 1 : t.cycle;
    if (t.curve || t.loopType == LoopType::Incremental) {
        SampleAt(t, last, 1.0f, out);
        return;
    }
    const bool backwards = t.loopType == LoopType::Yoyo && (last & 1) != 0;
    for (int i = 0; i < 4; ++i) out[i] = backwards ? t.start[i] : t.end[i];
}

// --- reclaiming --------------------------------------------------------------------------

void TweenManager::FreeSlot(uint32_t slot) { freeSlots_.push_back(slot); }

void TweenManager::Reclaim() {
    // Dropping a tween destroys its callbacks, and their captured state may call back in:
    // stay busy so that such calls only queue and mark.
    ++busy_;
    // Destroying callbacks can kill or queue further tweens, so both lists are worked through
    // until they stay empty.
    while (!deadSlots_.empty() || !queued_.empty()) {
        while (!deadSlots_.empty()) {
            const uint32_t slot = deadSlots_.back();
            deadSlots_.pop_back();
            const uint32_t i = slots_[slot].index;
            // Held until the end of the pass, so its callbacks are destroyed when the storage and
            // slots agree again.
            Tween doomed = std::move(tweens_[i]);
            // The last tween fills the gap: with four tweens, removing index 1 moves index 3
            // there, and its slot must follow.
            if (i + 1 != tweens_.size()) {
                tweens_[i] = std::move(tweens_.back());
                slots_[tweens_[i].slot].index = i;
            }
            tweens_.pop_back();
            FreeSlot(slot);
        }
        for (size_t q = 0; q < queued_.size(); ++q) {
            Tween& t = queued_[q];
            if (!t.alive) {
                Tween doomed = std::move(t);
                FreeSlot(doomed.slot);
                continue;
            }
            Slot& s = slots_[t.slot];
            // Only the slot's entry changes; its number and generation stay, so handles given out
            // while the tween was queued keep working.
            s.queued = false;
            s.index = static_cast<uint32_t>(tweens_.size());
            tweens_.push_back(std::move(t));
            t.alive = false;  // the husk left in the queue is not a tween any more
        }
        queued_.Clear();
    }
    // A Busy guard would not do here: its destructor calls Reclaim again.
    --busy_;
}

}  // namespace engine::tween
