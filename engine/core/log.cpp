/*
 * Formats log lines and sends them to a hook, standard error and an optional file. Two logs share
 * this path in outline but keep separate state: development lines, checkpoints included, go
 * through WriteDev and stop at the hook unless enabled, while platform lines go through
 * PlatformLog::Write and can only be muted on standard error. One mutex covers both, so lines from
 * different threads do not interleave and settings change between lines.
 */
#include "engine/core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

namespace engine {
namespace {

// Guards all the state below. Sinks are called while it is held and it is not recursive, so a sink
// must not log or call any function here that takes the lock.
std::mutex g_mutex;
bool g_devEnabled = false;
std::ofstream g_devFile;
LogManager::Sink g_devSink = nullptr;
void* g_devSinkUser = nullptr;

std::ofstream g_platformFile;
bool g_platformQuiet = false;
PlatformLog::Sink g_platformSink = nullptr;
void* g_platformSinkUser = nullptr;

const char* CategoryName(LogCategory c) {
    switch (c) {
        case LogCategory::Game: return "Game";
        case LogCategory::Systems: return "Systems";
        case LogCategory::Services: return "Services";
        case LogCategory::Checkpoint: return "Checkpoint";
    }
    return "?";
}

// UTC time with milliseconds: 5 ms after the epoch gives 1970-01-01T00:00:00.005Z. gmtime_r fills
// the local tm instead of a shared static one; tm_year counts from 1900 and tm_mon from 0, hence
// the additions.
std::string Stamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// The level indexes kLevels directly, so it must stay within 0 to 2.
void WriteDev(LogCategory category, int level, std::string_view message) {
    std::lock_guard lock(g_mutex);
    if (g_devSink) g_devSink(category, level, message, g_devSinkUser);
    if (!g_devEnabled) return;
    static const char* kLevels[] = {"info", "warning", "error"};
    std::string line = Stamp() + " [dev:" + CategoryName(category) + "] " + kLevels[level] + ": " + std::string(message);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (g_devFile.is_open()) {
        g_devFile << line << '\n';
        // Flushed line by line, so that what was logged before a crash has already left the
        // stream's buffer.
        g_devFile.flush();
    }
}

}  // namespace

void LogManager::Log(std::string_view m, LogCategory c) { WriteDev(c, 0, m); }
void LogManager::LogWarning(std::string_view m, LogCategory c) { WriteDev(c, 1, m); }
void LogManager::LogError(std::string_view m, LogCategory c) { WriteDev(c, 2, m); }

void LogManager::SetEnabled(bool enabled) {
    std::lock_guard lock(g_mutex);
    g_devEnabled = enabled;
}
bool LogManager::Enabled() {
    std::lock_guard lock(g_mutex);
    return g_devEnabled;
}
void LogManager::SetFile(const std::filesystem::path& file) {
    std::lock_guard lock(g_mutex);
    if (g_devFile.is_open()) g_devFile.close();
    if (!file.empty()) g_devFile.open(file, std::ios::app);
}
void LogManager::SetTestSink(Sink sink, void* user) {
    std::lock_guard lock(g_mutex);
    g_devSink = sink;
    g_devSinkUser = user;
}

void Checkpoint::Log(std::string_view label) { WriteDev(LogCategory::Checkpoint, 0, label); }
void Checkpoint::Log(std::string_view label, std::string_view context) {
    WriteDev(LogCategory::Checkpoint, 0, std::string(label) + " (" + std::string(context) + ")");
}

void PlatformLog::Info(std::string_view m) { Write(Level::Info, m); }
void PlatformLog::Warning(std::string_view m) { Write(Level::Warning, m); }
void PlatformLog::Error(std::string_view m) { Write(Level::Error, m); }

void PlatformLog::Write(Level level, std::string_view message) {
    std::lock_guard lock(g_mutex);
    if (g_platformSink) g_platformSink(level, message, g_platformSinkUser);
    static const char* kLevels[] = {"info", "warning", "error"};
    std::string line = Stamp() + " " + kLevels[static_cast<int>(level)] + ": " + std::string(message);
    if (!g_platformQuiet) std::fprintf(stderr, "%s\n", line.c_str());
    if (g_platformFile.is_open()) {
        g_platformFile << line << '\n';
        g_platformFile.flush();
    }
}

void PlatformLog::OpenFile(const std::filesystem::path& file) {
    std::lock_guard lock(g_mutex);
    if (g_platformFile.is_open()) g_platformFile.close();
    std::error_code ec;
    // An error lands in ec and is ignored: if the folder cannot be made, the open below fails too
    // and Write simply skips the file.
    std::filesystem::create_directories(file.parent_path(), ec);
    g_platformFile.open(file, std::ios::app);
}
void PlatformLog::CloseFile() {
    std::lock_guard lock(g_mutex);
    g_platformFile.close();
}
void PlatformLog::SetQuiet(bool quiet) {
    std::lock_guard lock(g_mutex);
    g_platformQuiet = quiet;
}
void PlatformLog::SetTestSink(Sink sink, void* user) {
    std::lock_guard lock(g_mutex);
    g_platformSink = sink;
    g_platformSinkUser = user;
}

}  // namespace engine
