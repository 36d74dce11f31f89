#pragma once
#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "engine/core/event.h"

namespace engine {

enum class HapticType { Light, Medium, Heavy, Success, Warning, Selection };

std::string_view HapticTypeName(HapticType type);

// Vibration feedback. The desktop has no motor, so a request is only recorded; the phone build
// would hand it to the device here. Nothing is recorded while feedback is switched off.
class Haptics {
public:
    struct Request {
        HapticType type = HapticType::Light;
        double realtime = 0;  // Time::realtimeSinceStartup() of the request
    };
    static constexpr size_t kRecentRequests = 64;

    static Haptics& Instance();

    // Returns whether the request went to the device (false while disabled).
    bool Play(HapticType type);

    bool enabled() const { return enabled_; }
    // Raises onEnabledChanged once when the value changed.
    void SetEnabled(bool enabled);
    Event<bool> onEnabledChanged;

    // The last kRecentRequests requests, oldest first.
    std::vector<Request> RecentRequests() const { return {recent_.begin(), recent_.end()}; }
    // Forgets the requests and switches feedback back on.
    void Reset();

private:
    bool enabled_ = true;
    std::deque<Request> recent_;
};

}  // namespace engine
