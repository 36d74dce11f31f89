#pragma once
#include <cstdint>
#include <string>

namespace game {

// The comparable identity of one version of a save file, used to decide between a local and a
// cloud copy. Its JSON is {"timestampUnix":N,"saveCount":N}.
struct SaveFileMetadata {
    int64_t timestampUnix = 0;  // UTC Unix seconds of the last counted flush
    int32_t saveCount = 0;

    // The save count decides; equal counts fall back to the later timestamp. Anything is newer
    // than no metadata at all; equal metadata is not newer.
    bool IsNewerThan(const SaveFileMetadata* other) const;
    // The current UTC time with the given count.
    static SaveFileMetadata CreateCurrent(int32_t nextSaveCount);
    // "SaveFileMetadata(count=3, time=2026-01-01 09:30)", the time in local time.
    std::string ToString() const;

    template <class V>
    void Fields(V& v) {
        v("timestampUnix", timestampUnix);
        v("saveCount", saveCount);
    }
};

// A Unix time as local date and time, "yyyy-MM-dd HH:mm" or, with seconds, "yyyy-MM-dd HH:mm:ss".
// Times below 1 stand for "never" and print as the first day of year 1.
std::string FormatLocalDateTime(int64_t unixSeconds, bool withSeconds);

}  // namespace game
