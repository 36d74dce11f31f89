// Routines resumed by the real frame loop on a manual clock: when each wait lets go, how
// nesting and failures behave, and that a routine's frame dies with its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"
#include "support/headless_app.h"

namespace engine {
namespace {

using Lines = std::vector<std::string>;

// Stamps an entry with the current frame, so comparing against At("step") also checks that the
// step happened in the frame the test is looking at.
std::string At(const std::string& what) { return what + "@" + std::to_string(Time::frameCount); }

// Counts how many of the routine frames holding one have been destroyed.
struct Guard {
    int* destroyed;
    // Runs when the coroutine frame holding the guard goes away, whether the body finished, threw,
    // or was destroyed while suspended at a wait. The guards are built in place and not copied, so
    // one frame adds exactly one.
    ~Guard() { ++*destroyed; }
};

class Host : public Component {
public:
    // Null keeps the updates silent; a test sets it when it wants them interleaved with the
    // routine's own entries.
    Lines* journal = nullptr;
    void Update() override {
        if (journal) journal->push_back(At("Update"));
    }
    void LateUpdate() override {
        if (journal) journal->push_back(At("LateUpdate"));
    }
};

// Platform-log errors written while it lives.
class ErrorCapture {
public:
    ErrorCapture() {
        // Registers this object's address, so it must stay where it was built until the destructor
        // detaches it. The sink is shared by the process: a second capture alive at once would
        // replace the first.
        PlatformLog::SetTestSink(&Sink, this);
        PlatformLog::SetQuiet(true);
    }
    ~ErrorCapture() {
        PlatformLog::SetTestSink(nullptr, nullptr);
        PlatformLog::SetQuiet(false);
    }
    Lines errors;

private:
    static void Sink(PlatformLog::Level level, std::string_view message, void* self) {
        if (level == PlatformLog::Level::Error) static_cast<ErrorCapture*>(self)->errors.emplace_back(message);
    }
};

class RoutineTest : public ::testing::Test {
public:
    void SetUp() override {
        app.LoadEmptyScene();
        node = Node::Create("Host");
        host = node->AddComponent<Host>();
    }

    // Steps(2) started in frame f writes begin@f, step@f+1 and step@f+2. The last step and the
    // return share one resume, so the handle is done in frame f + count.
    Routine Steps(int count) {
        journal.push_back(At("begin"));
        for (int i = 0; i < count; ++i) {
            co_await NextFrame();
            journal.push_back(At("step"));
        }
    }

    // Has no way out of its loop, so its guard is destroyed only if somebody stops the routine or
    // ends its owner.
    Routine GuardedForever() {
        Guard g{&framesDestroyed};
        journal.push_back("begin");
        while (true) {
            co_await NextFrame();
            journal.push_back("tick");
        }
    }

    // Ends two frames after it starts; the guard then tells whether its frame was freed at that
    // point or kept with the parent's.
    Routine Child() {
        Guard g{&framesDestroyed};
        co_await NextFrame();
        co_await NextFrame();
        journal.push_back(At("child end"));
    }
    Routine Parent() {
        co_await Child();
        journal.push_back(At("after child"));
    }
    // The handle is taken by value, so the coroutine frame holds its own copy and does not depend
    // on the caller's variable.
    Routine Waiter(RoutineHandle other) {
        co_await other;
        journal.push_back(At("after handle"));
        co_await other;  // already done: goes straight on
        journal.push_back(At("again"));
    }
    // With wait false the exception leaves the body while StartRoutine is still running it; with
    // wait true it comes out of a resume by the frame loop.
    Routine Thrower(bool wait) {
        Guard g{&framesDestroyed};
        if (wait) co_await NextFrame();
        throw std::runtime_error("boom in routine");
    }
    Routine ThrowerParent() {
        co_await Thrower(true);
        journal.push_back("parent went on");
    }
    // Only the inner frame holds a guard, so a count of 1 shows that destroying the outer routine
    // reached the one it was waiting on.
    Routine NestedForever() { co_await GuardedForever(); }

    // Runs frames until the handle is done; returns how many it took (or limit + 1).
    int FramesUntilDone(const RoutineHandle& h, int limit) {
        // A frame is run before the first look at the handle, so a routine that is already done
        // still counts as 1.
        for (int i = 1; i <= limit; ++i) {
            app.RunFrames(1);
            if (h.IsDone()) return i;
        }
        return limit + 1;
    }

    // State the routines write to lives longer than the app, whose teardown destroys their frames.
    Lines journal;
    int framesDestroyed = 0;
    bool flag = false;
    int checks = 0;
    test_support::HeadlessApp app;
    Node* node = nullptr;
    Host* host = nullptr;
};

TEST_F(RoutineTest, StartRunsToTheFirstWaitAndNextFrameResumesOncePerFrame) {
    const int64_t f = Time::frameCount;
    RoutineHandle h = host->StartRoutine(Steps(2));
    // No frame has run since the start, so At still gives the starting frame: the body ran to its
    // first wait inside StartRoutine.
    EXPECT_EQ(journal, (Lines{At("begin")}));
    EXPECT_TRUE(h.IsRunning());

    app.RunFrames(2);
    EXPECT_EQ(journal, (Lines{"begin@" + std::to_string(f), "step@" + std::to_string(f + 1),
                              "step@" + std::to_string(f + 2)}));
    EXPECT_TRUE(h.IsDone());
    EXPECT_FALSE(h.Failed());
}

TEST_F(RoutineTest, RoutineStartedDuringAFrameWaitsForTheNextOne) {
    // Started from an Update, and from another routine while the routine pass runs: neither
    // may be resumed a second time in the frame it started.
    class Starter : public Component {
    public:
        RoutineTest* t = nullptr;
        RoutineHandle started;
        void Update() override {
            // The handle tests false until it has been assigned, which limits this to a single
            // start although Update runs each frame.
            if (!started) started = StartRoutine(t->Steps(1));
        }
    };
    // Takes its data as parameters, as the other routine lambdas here do: parameters are copied
    // into the coroutine frame, while captures stay in the lambda object and would dangle if that
    // went first.
    auto fromRoutine = [](RoutineTest* t, RoutineHandle* out) -> Routine {
        co_await NextFrame();
        *out = t->host->StartRoutine(t->Steps(1));
    };
    auto* starter = node->AddComponent<Starter>();
    starter->t = this;
    RoutineHandle inner;
    host->StartRoutine(fromRoutine(this, &inner));
    app.RunFrames(1);
    // Both inner routines have begun, one from Update and one from the routine pass that follows
    // it. A "step" here would mean one was resumed again in its starting frame.
    EXPECT_EQ(journal, (Lines{At("begin"), At("begin")}));
    app.RunFrames(1);
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[2], At("step"));
    EXPECT_EQ(journal[3], At("step"));
    EXPECT_TRUE(starter->started.IsDone());
    EXPECT_TRUE(inner.IsDone());
}

TEST_F(RoutineTest, EndOfFrameResumesInTheSameFrameAfterTheUpdates) {
    host->journal = &journal;
    auto body = [](Lines& j) -> Routine {
        co_await EndOfFrame();
        j.push_back(At("eof"));
        co_await NextFrame();
        j.push_back(At("next"));
        co_await EndOfFrame();
        j.push_back(At("eof"));
        co_await EndOfFrame();  // awaited from an end-of-frame pass: the next frame's end
        j.push_back(At("eof"));
    };
    host->StartRoutine(body(journal));
    app.RunFrames(3);
    // Three frames have run, so the first of them is the current count minus 2.
    const int64_t f = Time::frameCount - 2;
    auto at = [](const char* what, int64_t frame) { return std::string(what) + "@" + std::to_string(frame); };
    // The order within a frame is Update, then NextFrame resumes, then LateUpdate, then EndOfFrame
    // resumes. The routine started before frame f, so its first end of frame is that of f itself;
    // the last wait, begun in the end pass of f + 1, is let go in f + 2.
    EXPECT_EQ(journal, (Lines{at("Update", f), at("LateUpdate", f), at("eof", f),                          //
                              at("Update", f + 1), at("next", f + 1), at("LateUpdate", f + 1), at("eof", f + 1),  //
                              at("Update", f + 2), at("LateUpdate", f + 2), at("eof", f + 2)}));
}

TEST_F(RoutineTest, GameTimeWaitsFollowTheTimeScaleAndRealTimeWaitsDoNot) {
    struct Case {
        const char* name;
        float timeScale;
        bool realTime;
        // One second takes 60 frames at full speed. At scale 0.5 each frame adds 1/120 s of game
        // time, so a game-time wait needs 120, while a real-time wait still needs 60.
        int frames;  // at 60 frames per second; 0: still waiting after 10 s
    };
    const Case cases[] = {
        {"game time", 1.0f, false, 60},
        {"game time at half speed", 0.5f, false, 120},
        {"game time while paused", 0.0f, false, 0},
        {"real time at half speed", 0.5f, true, 60},
        {"real time while paused", 0.0f, true, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Time::timeScale = c.timeScale;
        auto body = [](bool real) -> Routine {
            if (real) co_await WaitRealSeconds(1.0);
            else co_await WaitSeconds(1.0);
        };
        RoutineHandle h = host->StartRoutine(body(c.realTime));
        // The limit of 600 frames is the 10 s a paused wait is watched for; if it is still
        // waiting, the result is 601.
        int took = FramesUntilDone(h, 600);
        if (c.frames == 0) {
            EXPECT_TRUE(h.IsRunning());
            Time::timeScale = 1;
            // No game time passed during those 600 frames, so the whole second is still owed:
            // about 60 frames once the scale is back at 1. The tolerance of one frame allows for
            // rounding when frame times are summed.
            EXPECT_NEAR(FramesUntilDone(h, 600), 60, 1) << "a paused wait must resume where it stood";
        } else {
            EXPECT_NEAR(took, c.frames, 1);
        }
        // The scale is global, so it is put back before the next case or test; the checks above do
        // not return early.
        Time::timeScale = 1;
    }
}

TEST_F(RoutineTest, WaitUntilAndWaitWhileCheckAtOnceThenEveryFrame) {
    struct Case {
        const char* name;
        bool useWhile;
        bool flagAtStart;
        bool doneAtOnce;
    };
    const Case cases[] = {
        {"until, already true", false, true, true},
        {"until, false at first", false, false, false},
        {"while, already false", true, false, true},
        {"while, true at first", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flag = c.flagAtStart;
        checks = 0;
        // Counts through this, not in a captured copy: std::function copies the closure, and a
        // counter kept inside it would not be seen by the test.
        auto pred = [this] {
            ++checks;
            return flag;
        };
        auto body = [](bool useWhile, std::function<bool()> p) -> Routine {
            if (useWhile) co_await WaitWhile(std::move(p));
            else co_await WaitUntil(std::move(p));
        };
        RoutineHandle h = host->StartRoutine(body(c.useWhile, pred));
        EXPECT_EQ(h.IsDone(), c.doneAtOnce);
        // The first check, made inside StartRoutine, already let the routine finish, so there are
        // no frames left to observe.
        if (c.doneAtOnce) continue;
        app.RunFrames(3);
        EXPECT_TRUE(h.IsRunning());
        EXPECT_EQ(checks, 4);  // once at the await, then once per frame
        // One flip serves both kinds: WaitUntil sees false turn true, WaitWhile sees true turn
        // false.
        flag = !flag;
        app.RunFrames(1);
        EXPECT_TRUE(h.IsDone());
    }
}

TEST_F(RoutineTest, AwaitingANestedRoutineOrAHandleContinuesWhenItEnds) {
    const int64_t f = Time::frameCount;
    RoutineHandle p = host->StartRoutine(Parent());
    // Waits on the parent's handle from a separate routine, in contrast to the parent, which
    // awaits its child directly.
    RoutineHandle w = host->StartRoutine(Waiter(p));
    app.RunFrames(1);
    // The child has passed only the first of its two waits, so its frame must still exist.
    EXPECT_EQ(framesDestroyed, 0);
    app.RunFrames(1);
    EXPECT_TRUE(p.IsDone());
    EXPECT_EQ(framesDestroyed, 1) << "the child's frame goes when it ends";
    app.RunFrames(1);
    auto at = [](const char* what, int64_t frame) { return std::string(what) + "@" + std::to_string(frame); };
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0], at("child end", f + 2));
    EXPECT_EQ(journal[1], at("after child", f + 2)) << "the parent goes on in the same resume";
    // A handle wait notices in the frame the routine ended or the next one, and a done handle at once.
    EXPECT_TRUE(journal[2] == at("after handle", f + 2) || journal[2] == at("after handle", f + 3)) << journal[2];
    // Compares from the '@' on, so whichever frame the first await ended in, the second await on
    // the finished handle must not have cost another one.
    EXPECT_EQ(journal[3], "again" + journal[2].substr(journal[2].find('@')));
    EXPECT_TRUE(w.IsDone());
}

TEST_F(RoutineTest, AnExceptionEndsTheRoutineLogsItAndMarksTheHandleFailed) {
    enum class Where { BeforeFirstWait, AfterAWait, InNestedChild };
    struct Case {
        const char* name;
        Where where;
    };
    // A bystander on another node, with far more steps than the six frames this test runs, shows
    // that a failure elsewhere does not disturb it.
    RoutineHandle other = Node::Create("Other")->AddComponent<Host>()->StartRoutine(Steps(100));
    for (const Case& c : {Case{"before the first wait", Where::BeforeFirstWait}, Case{"after a wait", Where::AfterAWait},
                          Case{"in a nested routine", Where::InNestedChild}}) {
        SCOPED_TRACE(c.name);
        ErrorCapture log;
        framesDestroyed = 0;
        // Also drops the bystander's "begin", so the two entries expected below are exactly its
        // steps from the two frames of this case.
        journal.clear();
        RoutineHandle h = c.where == Where::InNestedChild ? host->StartRoutine(ThrowerParent())
                                                          : host->StartRoutine(Thrower(c.where == Where::AfterAWait));
        app.RunFrames(2);
        // Holds for the first case too: the throw happens inside StartRoutine, which still returns
        // a usable handle instead of passing the exception on to the caller.
        EXPECT_TRUE(h.IsDone());
        EXPECT_TRUE(h.Failed());
        EXPECT_EQ(h.Error(), "boom in routine");
        // One entry even when nested: the exception travels from the child through the parent and
        // is reported once, for the routine as a whole.
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("boom in routine"), std::string::npos);
        EXPECT_EQ(framesDestroyed, 1);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "parent went on"), 0);
        EXPECT_EQ(journal.size(), 2u) << "another routine stopped being resumed";
        EXPECT_TRUE(other.IsRunning());
    }
}

TEST_F(RoutineTest, AParentMayCatchItsChildsException) {
    auto parent = [](RoutineTest* t) -> Routine {
        try {
            co_await t->Thrower(true);
        } catch (const std::exception& e) {
            t->journal.push_back(std::string("caught ") + e.what());
        }
        // Stands after the catch block because C++ does not allow co_await inside a handler.
        // Reaching it also shows that the parent can still wait normally after the child failed.
        co_await NextFrame();
        t->journal.push_back("went on");
    };
    RoutineHandle h = host->StartRoutine(parent(this));
    app.RunFrames(2);
    EXPECT_EQ(journal, (Lines{"caught boom in routine", "went on"}));
    EXPECT_TRUE(h.IsDone());
    // The failure belongs to the child; since the parent caught it, the handle of the started
    // routine stays clean.
    EXPECT_FALSE(h.Failed());
}

TEST_F(RoutineTest, AThrowingWaitConditionFailsOnlyThatRoutine) {
    ErrorCapture log;
    auto body = [](bool* armed) -> Routine {
        // The condition runs inside the scheduler's pass, not in the routine's body, so an
        // exception from it has to be turned into a failure of this routine without escaping the
        // pass.
        co_await WaitUntil([armed]() -> bool {
            if (*armed) throw std::runtime_error("bad condition");
            return false;
        });
    };
    RoutineHandle other = host->StartRoutine(GuardedForever());
    RoutineHandle h = host->StartRoutine(body(&flag));
    // The condition is checked once unarmed, so the throw comes from a later per-frame check and
    // not from the first one inside StartRoutine.
    app.RunFrames(1);
    flag = true;
    EXPECT_NO_THROW(app.RunFrames(2));
    EXPECT_TRUE(h.Failed());
    EXPECT_EQ(h.Error(), "bad condition");
    EXPECT_TRUE(other.IsRunning());
    const size_t ticks = journal.size();
    app.RunFrames(1);
    // Only GuardedForever writes to the journal in this test, so exactly one more entry means it
    // was resumed exactly once.
    EXPECT_EQ(journal.size(), ticks + 1) << "the scheduler stopped resuming routines";
}

TEST_F(RoutineTest, RoutinesStopWithTheirComponentAndTheirFramesAreDestroyed) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; each uses
        // just the argument it needs.
        void (*end)(Node* parent, Node* node, Host* host);
    };
    const Case cases[] = {
        {"node destroyed", [](Node*, Node* n, Host*) { Node::Destroy(n); }},
        {"component destroyed", [](Node*, Node*, Host* h) { Node::Destroy(h); }},
        {"node deactivated", [](Node*, Node* n, Host*) { n->SetActive(false); }},
        {"parent deactivated", [](Node* p, Node*, Host*) { p->SetActive(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        framesDestroyed = 0;
        Node* parent = Node::Create("Parent");
        Node* n = Node::Create("Child", parent);
        auto* h = n->AddComponent<Host>();
        auto* sibling = Node::Create("Sibling")->AddComponent<Host>();
        RoutineHandle mine = h->StartRoutine(NestedForever());
        RoutineHandle theirs = sibling->StartRoutine(Steps(5));
        // Takes the nested routine through one tick, so the owner ends while the outer routine
        // waits on the inner one and that waits for a frame.
        app.RunFrames(1);

        c.end(parent, n, h);
        // Checked before another frame runs: ending the owner must stop the routine and free its
        // frames at once, not at the next pass.
        EXPECT_TRUE(mine.IsDone());
        EXPECT_FALSE(mine.Failed());
        EXPECT_EQ(framesDestroyed, 1) << "the routine's locals were not destroyed";
        const auto ticks = std::count(journal.begin(), journal.end(), "tick");
        parent->SetActive(true);
        // A destroyed node stays allocated until the next frame, so this call has to come before
        // RunFrames. Reactivating must not bring the stopped routine back.
        n->SetActive(true);
        app.RunFrames(2);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "tick"), ticks) << "resumed after its owner ended";
        // Three of its five steps are done by now, so it must still be running if only the other
        // owner's routines were stopped.
        EXPECT_TRUE(theirs.IsRunning());
        Node::Destroy(parent);
        Node::Destroy(sibling->node());
    }
}

TEST_F(RoutineTest, ARoutineCanStopItself) {
    // Through its own handle after a wait, and through its owner before its first wait.
    auto byHandle = [](Lines& j, int* destroyed, RoutineHandle* self) -> Routine {
        Guard g{destroyed};
        co_await NextFrame();
        // The body is executing, so its frame cannot be destroyed yet: the stop is noted, the code
        // runs on to its next wait, and the frame is freed there. Hence the entry below is written
        // and "never" is not.
        self->Stop();
        j.push_back("until the next wait");
        co_await NextFrame();
        j.push_back("never");
    };
    auto byOwner = [](Lines& j, int* destroyed, Component* owner) -> Routine {
        Guard g{destroyed};
        // Called while StartRoutine is still running the body, before the caller has a handle; the
        // start must still return one that is done.
        owner->StopAllRoutines();
        co_await NextFrame();
        j.push_back("never");
    };
    RoutineHandle self;
    // The body gets the address of self because the handle does not exist until StartRoutine
    // returns. It reads it only after its first wait, when the assignment has been made.
    self = host->StartRoutine(byHandle(journal, &framesDestroyed, &self));
    RoutineHandle second = host->StartRoutine(byOwner(journal, &framesDestroyed, host));
    EXPECT_TRUE(second.IsDone());
    EXPECT_TRUE(self.IsDone()) << "StopAllRoutines on the owner stops every routine of it";

    // The same again with only the handle-stopped one running.
    framesDestroyed = 0;
    journal.clear();
    self = host->StartRoutine(byHandle(journal, &framesDestroyed, &self));
    app.RunFrames(3);
    EXPECT_EQ(journal, (Lines{"until the next wait"}));
    EXPECT_TRUE(self.IsDone());
    EXPECT_FALSE(self.Failed());
    // Exactly one: a frame freed both by the stop and by the end of the resume would count twice,
    // or crash.
    EXPECT_EQ(framesDestroyed, 1);
}

TEST_F(RoutineTest, ARoutineStartedOnAnInactiveOrDestroyedComponentIsNotLeftRunning) {
    struct Case {
        const char* name;
        void (*end)(Node* n, Host* h);
        bool destroysNode;  // its memory is gone after the frame, so the test must not touch it
    };
    const Case cases[] = {
        {"node inactive", [](Node* n, Host*) { n->SetActive(false); }, false},
        {"component destroyed", [](Node*, Host* h) { Node::Destroy(h); }, false},
        {"node destroyed", [](Node* n, Host*) { Node::Destroy(n); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* n = Node::Create("Late");
        auto* h = n->AddComponent<Host>();
        c.end(n, h);
        // Calling through h is still valid after Node::Destroy because the memory is released by
        // the next frame, not at once.
        RoutineHandle r = h->StartRoutine(GuardedForever());
        EXPECT_TRUE(r.IsDone()) << "nothing would ever stop it";
        app.RunFrames(1);
        if (!c.destroysNode) Node::Destroy(n);
    }
}

}  // namespace
}  // namespace engine
