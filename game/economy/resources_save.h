#pragma once
#include <cstdint>

#include "game/save/save_object.h"

namespace game {

// The energy balance, the time of its last regeneration step and whether the next recovery is
// free, persisted under "Resources".
//
// The timestamp keeps the packed date layout older saves were written with: bits 0 to 61 are
// 100 ns ticks since 0001-01-01 00:00:00, bits 62 and 63 the kind of time (01 = UTC, the only kind
// the game writes). 0 means never set.
struct ResourcesSave : ISaveObject {
    static constexpr const char* KEY = "Resources";

    int32_t Energy = 0;
    int64_t EnergyTimestampBinary = 0;
    bool IsEnergyFirstTimeFree = true;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Energy", Energy);
        v("EnergyTimestampBinary", EnergyTimestampBinary);
        v("IsEnergyFirstTimeFree", IsEnergyFirstTimeFree);
    }

    static constexpr int64_t TICKS_PER_MILLISECOND = 10'000;
    static constexpr int64_t TICKS_PER_SECOND = 10'000'000;
    // Ticks from 0001-01-01 to 1970-01-01.
    static constexpr int64_t UNIX_EPOCH_TICKS = 621'355'968'000'000'000;
    // The last tick of 9999-12-31; larger tick counts are not dates.
    static constexpr int64_t MAX_TICKS = 3'155'378'975'999'999'999;
    // The game's clock never reads earlier than 1970 nor later than 9999 (a device clock outside
    // that span is pinned to its edge), so a stored time outside it was never written by us.
    static constexpr int64_t MIN_TICKS = UNIX_EPOCH_TICKS;
    static constexpr uint64_t TICKS_MASK = (uint64_t{1} << 62) - 1;
    static constexpr uint64_t KIND_UTC = uint64_t{1} << 62;

    // Unix milliseconds as ticks, pinned to [MIN_TICKS, MAX_TICKS] before multiplying so that a
    // clock tens of thousands of years off cannot overflow.
    static constexpr int64_t TicksFromUnixMillis(int64_t unixMillis) {
        constexpr int64_t maxMillis = (MAX_TICKS - UNIX_EPOCH_TICKS) / TICKS_PER_MILLISECOND;
        if (unixMillis < 0) unixMillis = 0;
        if (unixMillis > maxMillis) unixMillis = maxMillis;
        return UNIX_EPOCH_TICKS + unixMillis * TICKS_PER_MILLISECOND;
    }
    static constexpr int64_t PackUtcTicks(int64_t ticks) {
        if (ticks < MIN_TICKS) ticks = MIN_TICKS;
        if (ticks > MAX_TICKS) ticks = MAX_TICKS;
        return static_cast<int64_t>(static_cast<uint64_t>(ticks) | KIND_UTC);
    }
    static constexpr int64_t PackUtc(int64_t unixMillis) { return PackUtcTicks(TicksFromUnixMillis(unixMillis)); }
    // The ticks of a packed value whatever its kind (a local or unspecified time is read as if it
    // were UTC; the game never wrote one). False when the value holds no time the game could
    // have written.
    static constexpr bool UnpackTicks(int64_t binary, int64_t& ticks) {
        const auto t = static_cast<int64_t>(static_cast<uint64_t>(binary) & TICKS_MASK);
        if (t < MIN_TICKS || t > MAX_TICKS) return false;
        ticks = t;
        return true;
    }
};

}  // namespace game
