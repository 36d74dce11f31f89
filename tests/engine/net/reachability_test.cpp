/*
 * Checks how a list of network interfaces is turned into a reachability answer, and how a forced
 * answer replaces the device's own. The classification tests build linked ifaddrs lists by hand
 * and pass the head to ClassifyInterfaces, so their results don't depend on the machine's network.
 * The override test does query the real device, but only compares that answer with itself before
 * and after.
 */
#include "engine/net/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

namespace engine::net {
namespace {

// Builds a hand-made interface list in the shape getifaddrs returns.
class InterfaceList {
public:
    // Appends one entry and returns the list for chaining. The name is stored as a bare pointer,
    // so it must outlive the list; string literals do. A colon in the address selects IPv6, and a
    // null address leaves ifa_addr null, as getifaddrs may also report.
    InterfaceList& Add(const char* name, unsigned flags, const char* address) {
        ifaddrs& entry = entries_.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = nullptr;
        if (address) {
            sockaddr_storage& storage = addresses_.emplace_back();
            storage = {};
            if (std::string(address).find(':') != std::string::npos) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
                in6->sin6_family = AF_INET6;
                // inet_pton returns 1 only for a well-formed address, so a typo in a test table
                // fails here instead of passing as an all-zero address.
                EXPECT_EQ(inet_pton(AF_INET6, address, &in6->sin6_addr), 1) << address;
            } else {
                auto* in = reinterpret_cast<sockaddr_in*>(&storage);
                in->sin_family = AF_INET;
                EXPECT_EQ(inet_pton(AF_INET, address, &in->sin_addr), 1) << address;
            }
            entry.ifa_addr = reinterpret_cast<sockaddr*>(&storage);
        }
        return *this;
    }
    // Links the entries in the order they were added, so call it after the last Add. Writing the
    // bound as i + 1 keeps an empty list from wrapping size() - 1 around; such a list gives null.
    // The pointers stay valid only while this object lives.
    const ifaddrs* Head() {
        for (size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
        if (!entries_.empty()) entries_.back().ifa_next = nullptr;
        return entries_.empty() ? nullptr : &entries_.front();
    }

private:
    std::deque<ifaddrs> entries_;  // deque: stable addresses while adding
    // Also a deque, since each ifa_addr points into it and must survive later additions.
    std::deque<sockaddr_storage> addresses_;
};

// Both flags are set for a working interface; the "down" case drops IFF_UP and keeps IFF_RUNNING.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

TEST(ReachabilityTest, OnlyAnUpNonLoopbackInterfaceWithARoutableAddressCounts) {
    struct Case {
        const char* what;
        unsigned flags;
        const char* address;
        Reachability expected;
    };
    const std::vector<Case> cases = {
        {"ipv4 up", kUp, "192.168.1.20", Reachability::ReachableViaLocalArea},
        {"ipv6 global", kUp, "2001:db8::5", Reachability::ReachableViaLocalArea},
        {"down", IFF_RUNNING, "192.168.1.20", Reachability::NotReachable},
        {"loopback flag", kUp | IFF_LOOPBACK, "10.0.0.1", Reachability::NotReachable},
        {"127/8 on a plain interface", kUp, "127.0.0.2", Reachability::NotReachable},
        {"ipv4 link-local", kUp, "169.254.3.4", Reachability::NotReachable},
        {"ipv6 link-local", kUp, "fe80::1", Reachability::NotReachable},
        {"ipv6 loopback", kUp, "::1", Reachability::NotReachable},
        {"unspecified", kUp, "0.0.0.0", Reachability::NotReachable},
        {"no address", kUp, nullptr, Reachability::NotReachable},
    };
    for (const auto& c : cases) {
        InterfaceList list;
        // A loopback entry always comes first, so each case also shows that it neither counts by
        // itself nor ends the search.
        list.Add("lo", kUp | IFF_LOOPBACK, "127.0.0.1").Add("eth0", c.flags, c.address);
        EXPECT_EQ(ClassifyInterfaces(list.Head()), c.expected) << c.what;
    }
    EXPECT_EQ(ClassifyInterfaces(nullptr), Reachability::NotReachable);
}

// Four entries fail for different reasons (loopback, no address, link-local, not up) before the
// last one qualifies, so a classifier that stops at the first eth0 would fail.
TEST(ReachabilityTest, AnyQualifyingEntryIsEnoughWhereverItIsInTheList) {
    InterfaceList list;
    list.Add("lo", kUp | IFF_LOOPBACK, "127.0.0.1")
        .Add("eth0", kUp, nullptr)          // the link-layer entry comes first
        .Add("eth0", kUp, "fe80::2")
        .Add("wlan0", IFF_RUNNING, "10.1.1.1")
        .Add("eth0", kUp, "10.0.0.7");
    EXPECT_EQ(ClassifyInterfaces(list.Head()), Reachability::ReachableViaLocalArea);
}

TEST(ReachabilityTest, OverrideWinsUntilCleared) {
    // Taken before any override is set, so the final check holds whether or not the machine is
    // online.
    const Reachability device = InternetReachability();
    for (Reachability forced : {Reachability::NotReachable, Reachability::ReachableViaLocalArea}) {
        SetReachabilityOverride(forced);
        EXPECT_EQ(ReachabilityOverride(), forced);
        EXPECT_EQ(InternetReachability(), forced);
    }
    // Clearing matters beyond this test as well: the override is reached through free functions
    // and would otherwise stay in force for later callers in the process.
    SetReachabilityOverride(std::nullopt);
    EXPECT_EQ(ReachabilityOverride(), std::nullopt);
    EXPECT_EQ(InternetReachability(), device);
}

}  // namespace
}  // namespace engine::net
