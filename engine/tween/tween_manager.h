#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "engine/core/types.h"
#include "engine/tween/animation_curve.h"
#include "engine/tween/ease.h"
#include "engine/tween/loop_type.h"
#include "engine/tween/tween_builder.h"
#include "engine/tween/tween_handle.h"

namespace engine::tween {

// Runs every tween, delayed call and wait of the game. The frame loop calls Update once per
// frame after the component updates; nothing else moves tweens.
//
// Callbacks may freely start, kill and complete tweens (their own included): tweens started
// while the manager is running callbacks are queued and first move on the next Update, and
// killed ones are only marked, then swap-removed once no callback is running. A frame with
// many live tweens therefore costs one pass over a packed array and one setter call each.
// Main thread only.
class TweenManager {
public:
    TweenManager();
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    static TweenManager& Instance();

    // The start value is read from the getter when the tween starts (after its delay); the
    // setter receives every new value, the exact final value last. A negative or non-finite
    // duration counts as 0, which completes on the next Update. A missing getter or setter is refused
    // with an error and an inactive builder.
    TweenBuilder To(std::function<float()> get, std::function<void(float)> set, float end, float duration);
    TweenBuilder To(std::function<Vec2()> get, std::function<void(Vec2)> set, Vec2 end, float duration);
    TweenBuilder To(std::function<Vec3()> get, std::function<void(Vec3)> set, Vec3 end, float duration);
    TweenBuilder To(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration);

    // Calls fn once, after the given seconds of game time (or real time when unscaled). Kill
    // by target, links, delays and pausing work as for tweens, loops do not; completing it
    // early calls fn now. OnComplete, when set, runs right after fn.
    TweenBuilder DelayedCall(float seconds, std::function<void()> fn, bool unscaled = false);
    // Calls fn once, on the first Update at which condition() is true (checked every Update,
    // also at time scale 0, after any delay).
    TweenBuilder WaitUntil(std::function<bool()> condition, std::function<void()> fn);

    // Every tween, delayed call and wait with that target; returns how many were stopped.
    // A null target matches nothing.
    int Kill(const void* target, bool complete = false);
    void KillAll(bool complete = false);
    bool IsTweening(const void* target) const;

    // Negative or non-finite steps count as no time. A call from inside a tween callback is
    // ignored with a warning.
    void Update(float deltaTime, float unscaledDeltaTime);

    // Live tweens, delayed calls and waits, queued ones included.
    size_t ActiveCount() const { return live_; }
    // Room for this many tweens without growing during play.
    void Reserve(size_t count);

private:
    friend class TweenHandle;
    friend class TweenBuilder;

    enum class Kind : uint8_t { Float, Vec2, Vec3, Color, Call, Wait };

    // What a tween reads: the getter of its value kind, or a wait's condition.
    using Source = std::variant<std::function<float()>, std::function<Vec2()>, std::function<Vec3()>,
                                std::function<Color()>, std::function<bool()>>;
    // What a tween does: the setter of its value kind, or the action of a delayed call or wait.
    using Sink = std::variant<std::function<void(float)>, std::function<void(Vec2)>, std::function<void(Vec3)>,
                              std::function<void(Color)>, std::function<void()>>;

    struct Tween {
        // Read every frame (kept together at the front).
        float duration = 0;   // a delayed call's seconds
        float position = 0;   // seconds into the current cycle
        float delayLeft = 0;
        float start[4] = {};  // components of the value (1 to 4 used)
        float end[4] = {};
        uint32_t slot = 0;
        int32_t loops = 1;    // < 0: until killed
        Kind kind = Kind::Float;
        Ease ease = Ease::Linear;
        LoopType loopType = LoopType::Restart;
        bool alive = true;
        bool started = false;
        bool paused = false;
        bool unscaled = false;
        bool relative = false;
        bool hasLink = false;
        bool finishing = false;
        int64_t cycle = 0;    // cycles completed
        std::shared_ptr<const AnimationCurve> curve;  // replaces the ease when set
        Sink sink;
        std::function<void()> onUpdate;
        std::weak_ptr<const void> link;
        // Used once.
        Source source;
        std::function<void()> onComplete;
        const void* target = nullptr;
    };

    // Where a handle's tween lives. The generation changes when the tween dies, so stale
    // handles stop matching at once, before the storage is reclaimed.
    struct Slot {
        uint32_t generation = 1;
        uint32_t index = 0;
        bool queued = false;  // index into queued_ rather than tweens_
    };

    // Held while callbacks may run; the outermost one reclaims dead tweens and moves queued ones in.
    class Busy {
    public:
        explicit Busy(TweenManager& m) : m_(m) { ++m_.busy_; }
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        TweenManager& m_;
    };

    // Tweens started while callbacks run. They live in fixed blocks so that they never move
    // while a callback may hold on to one, and the blocks are kept for the next frame.
    class Queue {
    public:
        Tween& Push();
        Tween& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }
        const Tween& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        void Clear();

    private:
        static constexpr size_t kBlock = 64;
        std::vector<std::unique_ptr<Tween[]>> blocks_;
        size_t size_ = 0;
    };

    // A new live tween, made in its final place (running or queued).
    Tween& Emplace(Kind kind, float duration);
    TweenBuilder BuilderFor(const Tween& t) { return TweenBuilder(this, t.slot, slots_[t.slot].generation); }
    template <class T>
    TweenBuilder AddValue(Kind kind, std::function<T()> get, std::function<void(T)> set, T end, float duration);
    Tween* Find(const TweenHandle& handle);
    const Tween* Find(const TweenHandle& handle) const;

    void KillOne(const TweenHandle& handle, bool complete);
    template <class Visit>
    void ForEachLive(Visit&& visit);
    template <class F>
    void Guarded(Tween& t, F&& f);

    void Step(Tween& t, float dt);
    bool Begin(Tween& t);
    void Finish(Tween& t);
    void CompleteNow(Tween& t);
    void MarkDead(Tween& t);
    bool Live(Tween& t);
    static void ReadValue(Tween& t, float out[4]);
    static void WriteValue(Tween& t, const float v[4]);
    static void SampleAt(const Tween& t, int64_t cycle, float fraction, float out[4]);
    static void FinalValue(const Tween& t, float out[4]);
    void Reclaim();
    void FreeSlot(uint32_t slot);

    std::vector<Tween> tweens_;
    Queue queued_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<uint32_t> deadSlots_;  // dead tweens still in tweens_
    size_t live_ = 0;
    int busy_ = 0;
    bool updating_ = false;
};

}  // namespace engine::tween
