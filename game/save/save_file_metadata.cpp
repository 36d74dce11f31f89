/*
 * Stamps, ranks and prints versions of a save file. Ranking works on the raw count and UTC
 * seconds; local time enters only when a time is formatted as text.
 */
#include "game/save/save_file_metadata.h"

#include <cstdio>
#include <ctime>

#include "engine/core/time.h"

namespace game {

bool SaveFileMetadata::IsNewerThan(const SaveFileMetadata* other) const {
    if (other == nullptr) return true;
    // Count 5 beats count 4 even with an earlier timestamp, so a wrong device clock matters only
    // between equal counts.
    if (saveCount == other->saveCount) return timestampUnix > other->timestampUnix;
    return saveCount > other->saveCount;
}

SaveFileMetadata SaveFileMetadata::CreateCurrent(int32_t nextSaveCount) {
    SaveFileMetadata m;
    // Integer division drops the milliseconds: 1999 becomes 1.
    m.timestampUnix = engine::Time::UtcNowUnixMillis() / 1000;
    m.saveCount = nextSaveCount;
    return m;
}

std::string SaveFileMetadata::ToString() const {
    return "SaveFileMetadata(count=" + std::to_string(saveCount) + ", time=" + FormatLocalDateTime(timestampUnix, false) +
           ")";
}

std::string FormatLocalDateTime(int64_t unixSeconds, bool withSeconds) {
    if (unixSeconds < 1) return withSeconds ? "0001-01-01 00:00:00" : "0001-01-01 00:00";
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // Fills the caller's own tm, where localtime would share one static buffer between threads.
    localtime_r(&t, &tm);
    char buf[48];
    if (withSeconds) {
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 print as 2026-01.
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min);
    }
    return buf;
}

}  // namespace game
