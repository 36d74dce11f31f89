/*
 * Decides whether the device has a usable network address, without contacting a server.
 * InternetReachability returns the forced value if one is set; otherwise it fetches the interface
 * list, passes it to ClassifyInterfaces and frees it. The forced value is a single atomic, so one
 * thread can set it while another reads it.
 */
#include "engine/net/reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#include "engine/core/log.h"

namespace engine::net {
namespace {

// -1: no override; otherwise the forced Reachability value.
std::atomic<int> g_override{-1};

bool RoutableAddress(const sockaddr* address) {
    // getifaddrs can list an interface that has no address.
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const uint32_t host = ntohl(in->sin_addr.s_addr);
        if (host == 0) return false;                             // 0.0.0.0
        if ((host >> 24) == 127) return false;                   // loopback range
        if ((host & 0xFFFF0000u) == 0xA9FE0000u) return false;   // 169.254/16 link-local
        return true;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        const in6_addr& a = in6->sin6_addr;
        if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a)) return false;
        return true;
    }
    return false;  // AF_PACKET and friends carry no IP address
}

}  // namespace

// An interface has one entry per address, so a link-local entry does not rule out a later entry of
// the same interface. An empty list gives NotReachable.
Reachability ClassifyInterfaces(const ifaddrs* interfaces) {
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        if (RoutableAddress(i->ifa_addr)) return Reachability::ReachableViaLocalArea;
    }
    return Reachability::NotReachable;
}

Reachability InternetReachability() {
    if (const int forced = g_override.load(std::memory_order_acquire); forced >= 0) {
        return static_cast<Reachability>(forced);
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        // Without an interface list we cannot tell; saying offline keeps the game on its
        // offline path instead of waiting on probes that cannot succeed.
        LogManager::LogWarning("Reachability: getifaddrs failed, reporting not reachable", LogCategory::Services);
        return Reachability::NotReachable;
    }
    const Reachability result = ClassifyInterfaces(list);
    freeifaddrs(list);
    return result;
}

void SetReachabilityOverride(std::optional<Reachability> forced) {
    g_override.store(forced ? static_cast<int>(*forced) : -1, std::memory_order_release);
}

std::optional<Reachability> ReachabilityOverride() {
    const int forced = g_override.load(std::memory_order_acquire);
    if (forced < 0) return std::nullopt;
    return static_cast<Reachability>(forced);
}

}  // namespace engine::net
