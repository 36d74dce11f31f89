#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// The development log: silent unless the game was started with --dev-log.
enum class LogCategory { Game = 0, Systems = 1, Services = 2, Checkpoint = 3 };

class LogManager {
public:
    static void Log(std::string_view message, LogCategory category = LogCategory::Game);
    static void LogWarning(std::string_view message, LogCategory category = LogCategory::Game);
    static void LogError(std::string_view message, LogCategory category = LogCategory::Game);

    static void SetEnabled(bool enabled);
    static bool Enabled();
    // Where enabled development lines go besides standard error (empty: nowhere else).
    static void SetFile(const std::filesystem::path& file);

    // Tests read back what was written through this hook; it sees lines even when disabled.
    using Sink = void (*)(LogCategory, int level, std::string_view message, void* user);
    static void SetTestSink(Sink sink, void* user);
};

class Checkpoint {
public:
    static void Log(std::string_view label);
    static void Log(std::string_view label, std::string_view context);
};

// The platform log is always written: standard error and a log file in the data folder.
class PlatformLog {
public:
    enum class Level { Info = 0, Warning = 1, Error = 2 };
    static void Info(std::string_view message);
    static void Warning(std::string_view message);
    static void Error(std::string_view message);
    static void Write(Level level, std::string_view message);

    static void OpenFile(const std::filesystem::path& file);
    static void CloseFile();
    static void SetQuiet(bool quiet);  // keep standard error clean (automation on stdout is unaffected)

    using Sink = void (*)(Level, std::string_view message, void* user);
    static void SetTestSink(Sink sink, void* user);
};

}  // namespace engine
