/*
 * Keeps a bounded list of vibration requests, dropping the oldest when full, behind an on/off
 * switch that Play checks first.
 */
#include "engine/platform/haptics.h"

#include "engine/core/time.h"

namespace engine {

std::string_view HapticTypeName(HapticType type) {
    switch (type) {
        case HapticType::Light: return "Light";
        case HapticType::Medium: return "Medium";
        case HapticType::Heavy: return "Heavy";
        case HapticType::Success: return "Success";
        case HapticType::Warning: return "Warning";
        case HapticType::Selection: return "Selection";
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return "Unknown";
}

Haptics& Haptics::Instance() {
    static Haptics instance;
    return instance;
}

bool Haptics::Play(HapticType type) {
    if (!enabled_) return false;
    if (recent_.size() >= kRecentRequests) recent_.pop_front();
    recent_.push_back(Request{type, Time::realtimeSinceStartup()});
    return true;
}

void Haptics::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Raised after the assignment, so handlers that read enabled() see the new value.
    onEnabledChanged.Invoke(enabled);
}

void Haptics::Reset() {
    recent_.clear();
    // Set directly, so onEnabledChanged is not raised.
    enabled_ = true;
}

}  // namespace engine
