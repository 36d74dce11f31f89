/*
 * Collects log lines for a test by installing itself as the sink of both engine logs for as long
 * as the object exists. Two static callbacks turn the user pointer back into the object and pass
 * each message to one locked append, so lines from both logs share a single list in arrival order.
 * Queries work on a copy of that list, taken under the same mutex.
 */
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"

namespace test_support {

// Collects development-log and platform-log lines while it lives.
class LogCapture {
public:
    struct Line {
        bool platform;  // platform log, else development log
        int level;      // 0 info, 1 warning, 2 error
        std::string text;
    };

    LogCapture() {
        engine::LogManager::SetTestSink(&DevSink, this);
        engine::PlatformLog::SetTestSink(&PlatformSink, this);
        // Quiet mode belongs to the platform log as a whole, so the destructor has to turn it off
        // again.
        engine::PlatformLog::SetQuiet(true);
    }
    ~LogCapture() {
        // Sets null sinks and quiet off, whatever was in place before the constructor ran, so
        // captures must not overlap.
        engine::LogManager::SetTestSink(nullptr, nullptr);
        engine::PlatformLog::SetTestSink(nullptr, nullptr);
        engine::PlatformLog::SetQuiet(false);
    }

    std::vector<Line> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines of one log and level whose text starts with `prefix`.
    std::vector<std::string> Find(bool platform, int level, std::string_view prefix = {}) const {
        std::vector<std::string> found;
        // Lines() takes the lock itself and the mutex is not recursive, so the lock must not be
        // held here.
        for (const auto& l : Lines()) {
            if (l.platform == platform && l.level == level && std::string_view(l.text).starts_with(prefix))
                found.push_back(l.text);
        }
        return found;
    }
    std::vector<std::string> PlatformErrors(std::string_view prefix = {}) const { return Find(true, 2, prefix); }
    std::vector<std::string> DevWarnings(std::string_view prefix = {}) const { return Find(false, 1, prefix); }
    // Exact lines in either log.
    bool Has(std::string_view text) const { return Count(text) > 0; }
    int Count(std::string_view text) const {
        int n = 0;
        // The comparison yields 0 or 1, so each exact match adds one; a line that only contains
        // the text adds nothing.
        for (const auto& l : Lines()) n += l.text == text;
        return n;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    static void DevSink(engine::LogCategory, int level, std::string_view message, void* user) {
        static_cast<LogCapture*>(user)->Add(false, level, message);
    }
    static void PlatformSink(engine::PlatformLog::Level level, std::string_view message, void* user) {
        static_cast<LogCapture*>(user)->Add(true, static_cast<int>(level), message);
    }
    void Add(bool platform, int level, std::string_view text) {
        std::lock_guard lock(mutex_);
        // The view is copied into a string because the line is read long after the sink call has
        // returned.
        lines_.push_back({platform, level, std::string(text)});
    }

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace test_support
