#include "app/lib/game_app.h"
#include "app/lib/desktop_host_setup.h"

#include <CLI/CLI.hpp>
#include <signal.h>

#include <csignal>
#include <iostream>

#include "engine/automation/automation_state.h"
#include "engine/automation/driver.h"
#include "engine/core/folder_lock.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "engine/core/random.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/application.h"
#include "engine/platform/open_url.h"
#include "game/tutorial/first_start_tutorial.h"
#include "game/core/app_settings.h"
#include "game/scene/game_registration.h"
#include "game/sdk/sdk_automation.h"
#include "game/core/content_errors.h"
#include "game/scene/packaged_files_check.h"
#include "game/ui/ui_registration.h"

namespace app {

namespace {

bool ParseSize(const std::string& text, int& w, int& h) {
    auto x = text.find('x');
    if (x == std::string::npos) return false;
    try {
        w = std::stoi(text.substr(0, x));
        h = std::stoi(text.substr(x + 1));
    } catch (...) {
        return false;
    }
    return w >= 64 && h >= 64 && w <= 8192 && h <= 8192;
}

}  // namespace

namespace {
// Ctrl+C, a polite kill, a closed terminal (SIGHUP), SIGQUIT and SIGUSR1 all end the run the
// normal way, so what changed is saved.
void OnStopSignal(int) { engine::Application::RequestQuitFromSignal(); }

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked read of automation commands returns
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) sigaction(sig, &action, nullptr);
    // A closed pipe (a reader of the automation answers gone) is an error on the write, not
    // the end of the process.
    signal(SIGPIPE, SIG_IGN);
}

// Unix seconds from year 1 to year 9999: the wall clock counts milliseconds in 64 bits.
constexpr int64_t kEarliestClockStart = -62135596800;
constexpr int64_t kLatestClockStart = 253402300799;
}  // namespace

int Main(int argc, char** argv) {
    CLI::App cli{"Mergeshire — a merge-and-build game about a little seaside tea town"};
    bool headless = false, automation = false, devLog = false;
    double fixedStep = 1.0 / 60.0;
    std::optional<uint64_t> seed;
    std::optional<int64_t> clockStart;
    std::optional<std::string> probeUrl;
    std::optional<double> quitAfter;
    std::string dataDir, assetsDir, windowSize;
    DesktopHostFlags hostFlags;
    bool startHost = false;
    cli.add_flag("--headless", headless, "Run without a window at a fixed time step");
    cli.add_flag("--automation", automation, "Read JSON commands from standard input, one per line");
    cli.add_option("--fixed-step", fixedStep, "Seconds per frame in headless mode (default 1/60)")
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_option("--seed", seed, "Seed of the random source (default: from the device)");
    cli.add_option("--data-dir", dataDir, "Folder for the save file, preferences and logs");
    cli.add_option("--assets", assetsDir, "Folder of the packaged assets")->check(CLI::ExistingDirectory);
    cli.add_option("--clock-start", clockStart, "Unix seconds the wall clock starts at")
        ->check(CLI::Range(kEarliestClockStart, kLatestClockStart));
    cli.add_option("--probe-url", probeUrl, "Connection probe endpoint (empty: no remote backend)");
    cli.add_option("--window-size", windowSize, "Window or headless frame size, WIDTHxHEIGHT");
    cli.add_option("--quit-after", quitAfter, "Quit after this many seconds of running (headless without automation)");
    // The host always starts with the game now; the flag stays so that older scripts still run.
    cli.add_flag("--start-host", startHost, "Accepted for older scripts: the desktop host always starts");
    cli.add_option("--player", hostFlags.player,
                   "Accept the terms and sign in as this player (made on first use) without the screens");
    cli.add_option("--backend-url", hostFlags.backendUrl,
                   "A standalone game backend, https://HOST:PORT (default: one runs inside the game)");
    cli.add_option("--backend-ca", hostFlags.backendCaFile, "CA file the standalone backend's certificate is checked with")
        ->check(CLI::ExistingFile);
    bool skipTutorial = false;
    cli.add_flag("--skip-tutorial", skipTutorial,
                 "Start past the first-start tutorial (for trying later parts of the game)");
    cli.add_flag("--dev-log", devLog, "Write the development log to standard error and dev.log");
    CLI11_PARSE(cli, argc, argv);
    game::FirstStartTutorial::leaveOut = skipTutorial;

    engine::AppConfig config;
    config.headless = headless;
    config.fixedStep = fixedStep;
    config.clockStartUnixSeconds = clockStart;
    if (!windowSize.empty() && !ParseSize(windowSize, config.width, config.height)) {
        std::cerr << "--window-size must look like 540x960\n";
        return 2;
    }

    // The folder of every player's progress: never rename it.
    engine::Paths::SetDataFolder(dataDir.empty() ? engine::Paths::DefaultDataFolder("mergeshire")
                                                 : std::filesystem::path(dataDir));
    engine::Paths::SetAssetFolder(assetsDir.empty() ? engine::Paths::DefaultAssetFolder()
                                                    : std::filesystem::path(assetsDir));
    std::error_code ec;
    std::filesystem::create_directories(engine::Paths::DataFolder(), ec);
    if (ec) {
        std::cerr << "cannot create the data folder " << engine::Paths::DataFolder() << ": " << ec.message() << "\n";
        return 1;
    }
    // One copy of the game per data folder: a second one would overwrite the first one's saves.
    engine::FolderLock dataLock;
    if (std::string lockError; !dataLock.TryAcquire(engine::Paths::DataFolder(), &lockError)) {
        std::cerr << "Mergeshire cannot start: " << lockError << ".\n";
        return 1;
    }
    engine::PlatformLog::OpenFile(engine::Paths::DataFolder() / "mergeshire.log");
    engine::LogManager::SetEnabled(devLog);
    if (devLog) engine::LogManager::SetFile(engine::Paths::DataFolder() / "dev.log");
    if (!std::filesystem::is_directory(engine::Paths::AssetFolder())) {
        engine::PlatformLog::Error("No assets folder at " + engine::Paths::AssetFolder().string() +
                                   "; pass --assets <folder>.");
        return 1;
    }
    engine::Prefs::Open(engine::Paths::DataFolder() / "prefs.json");
    if (seed) engine::Random::Seed(*seed);
    else engine::Random::SeedFromDevice();

    auto& settings = game::AppSettings::Current();
    settings = game::AppSettings::Load(engine::Paths::AssetFolder() / "config" / "settings.json");
    if (probeUrl) settings.probeUrl = *probeUrl;

    game::RegisterGame();
    InstallDesktopHost(hostFlags);

    // Every packaged file is read once before the start: a damaged one stops the game on the
    // loading screen, naming the file and the field, instead of leaving a subsystem out.
    for (const auto& problem : game::CheckPackagedFiles(engine::Paths::AssetFolder()))
        game::ContentErrors::Report(problem);
    // The palette and the pictures in texts, before the loading screen is built with them.
    game::LoadUiLook(engine::Paths::AssetFolder());

    InstallStopSignals();
    engine::SetOpenUrlHeadless(headless);
    engine::Application application(config);
    std::string error;
    if (!application.Init(&error)) {
        engine::PlatformLog::Error("Cannot start: " + error);
        return 1;
    }
    engine::PlatformLog::Info("Mergeshire starting; data in " + engine::Paths::DataFolder().string());
    engine::SceneManager::Instance().LoadScene(0);
    engine::SceneManager::Instance().Tick();

    if (automation) {
        engine::automation::Driver driver(application);
        driver.RunLoop(std::cin, std::cout);
        application.NotifyQuit();
    } else if (headless) {
        double seconds = quitAfter.value_or(10.0);
        auto frames = static_cast<long>(seconds / fixedStep);
        for (long i = 0; i < frames && !application.quitRequested(); ++i) application.RunFrame();
        application.NotifyQuit();
    } else {
        application.Run();
    }
    ShutDownDesktopHost();
    engine::ShutdownRuntime();
    engine::Prefs::Close();
    engine::PlatformLog::Info("Mergeshire stopped");
    engine::PlatformLog::CloseFile();
    return 0;
}

}  // namespace app
