// Multicast events: tokens, and changes to the handler list while the event is being raised.
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

TEST(EventTest, SubscribeAndUnsubscribeByToken) {
    Event<int> e;
    std::vector<std::string> calls;
    Subscription a = e.Subscribe([&](int v) { calls.push_back("a" + std::to_string(v)); });
    Subscription b = e.Subscribe([&](int v) { calls.push_back("b" + std::to_string(v)); });
    EXPECT_TRUE(a);
    EXPECT_NE(a, b);
    // A default token stands for no subscription: it tests false, and unsubscribing it below
    // changes nothing and returns false.
    EXPECT_FALSE(Subscription{});

    e.Invoke(1);
    EXPECT_TRUE(e.Unsubscribe(a));
    EXPECT_FALSE(e.Unsubscribe(a)) << "a token unsubscribes once";
    EXPECT_FALSE(e.Unsubscribe(Subscription{}));
    e(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "b2"}));
    EXPECT_EQ(e.Count(), 1u);
}

TEST(EventTest, ChangesDuringARaise) {
    // Handlers run in subscription order; each case changes the list from inside the first one.
    struct Case {
        const char* name;
        std::vector<std::string> firstRaise, secondRaise;
    };
    // A handler removed before its turn is skipped in the same raise, one that has already run is
    // missing only from the next, and one added during a raise waits for the next.
    const Case cases[] = {
        {"removes itself", {"first", "second", "third"}, {"second", "third"}},
        {"removes a later one", {"first", "third"}, {"first", "third"}},
        {"removes an earlier one", {"zero", "first", "second", "third"}, {"first", "second", "third"}},
        {"adds one", {"first", "second", "third"}, {"first", "second", "third", "added"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name also selects the action inside the first handler, so the texts compared
        // there must match the table exactly.
        const std::string mode = c.name;
        Event<> e;
        std::vector<std::string> calls;
        // Declared ahead of the handlers, which capture them by reference; second gets its token
        // after the first handler is subscribed but before anything is raised.
        Subscription zero, second, self;
        // Limits the change to the first raise. In the second one the removed token would no
        // longer unsubscribe, and the EXPECT_TRUE would fail.
        bool done = false;
        if (mode == "removes an earlier one") zero = e.Subscribe([&] { calls.push_back("zero"); });
        self = e.Subscribe([&] {
            calls.push_back("first");
            if (done) return;
            done = true;
            if (mode == "removes itself") {
                // The handler goes on to read its captures after this, so the event has to keep
                // the function alive until it returns.
                EXPECT_TRUE(e.Unsubscribe(self));
            }
            if (mode == "removes a later one") {
                EXPECT_TRUE(e.Unsubscribe(second));
            }
            if (mode == "removes an earlier one") {
                EXPECT_TRUE(e.Unsubscribe(zero));
            }
            if (mode == "adds one") e.Subscribe([&] { calls.push_back("added"); });
        });
        second = e.Subscribe([&] { calls.push_back("second"); });
        e.Subscribe([&] { calls.push_back("third"); });

        e.Invoke();
        EXPECT_EQ(calls, c.firstRaise);
        calls.clear();
        e.Invoke();
        EXPECT_EQ(calls, c.secondRaise);
    }
}

TEST(EventTest, ClearInsideANestedRaiseStopsBothRaises) {
    Event<int> e;
    std::vector<std::string> calls;
    e.Subscribe([&](int depth) {
        calls.push_back("outer" + std::to_string(depth));
        // Raises again from within the first handler: outer0, then outer1 and clear1, which
        // empties the list. That skips late1, and back in the outer raise clear0 and late0 as
        // well.
        if (depth == 0) e.Invoke(1);
    });
    e.Subscribe([&](int depth) {
        calls.push_back("clear" + std::to_string(depth));
        if (depth == 1) e.Clear();
    });
    e.Subscribe([&](int depth) { calls.push_back("late" + std::to_string(depth)); });
    e.Invoke(0);
    // Cleared inside the nested raise: nothing more runs, in either raise.
    EXPECT_EQ(calls, (std::vector<std::string>{"outer0", "outer1", "clear1"}));
    EXPECT_EQ(e.Count(), 0u);
    e.Invoke(0);
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
}  // namespace engine
