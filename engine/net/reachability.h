#pragma once
#include <optional>

struct ifaddrs;

namespace engine::net {

enum class Reachability { NotReachable, ReachableViaLocalArea };

// Whether the device could reach the internet at all: some interface other than loopback
// is up and has a routable address. It says nothing about a particular server; the game's
// periodic HEAD probe answers that. Cheap enough to call once per probe.
Reachability InternetReachability();

// Tests and the automation driver force the answer; nullopt goes back to asking the device.
void SetReachabilityOverride(std::optional<Reachability> forced);
std::optional<Reachability> ReachabilityOverride();

// The rule InternetReachability applies to the device's interface list, exposed so that it
// can be checked on lists made up by hand. IPv4 and IPv6 link-local addresses do not count:
// every interface gets one without any network behind it.
Reachability ClassifyInterfaces(const ifaddrs* interfaces);

}  // namespace engine::net
