#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/time.h"
#include "engine/core/types.h"

struct SDL_Window;

namespace engine::render {
class Renderer;
class FramePresenter;
}

namespace engine {

struct AppConfig {
    bool headless = false;
    double fixedStep = 1.0 / 60.0;         // headless: seconds each frame advances the clock
    int width = 0, height = 0;             // 0: 1080 x 1920 headless, 540 x 960 in a window
    std::optional<int64_t> clockStartUnixSeconds;
    std::string title = "Mergeshire";
};

// The frame loop and the platform around it: window or headless, the clock, input, drawing,
// and the pause / focus / quit notifications.
class Application {
public:
    static Application* instance() { return instance_; }

    explicit Application(AppConfig config);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool Init(std::string* error);
    // One frame: clock, input, start/update, routines, tweens, late update, scene loading,
    // drawing, end-of-frame routines, destruction.
    void RunFrame();
    // One frame, then the wait until the next one is due at the target frame rate (window mode).
    void RunPacedFrame();
    // Window mode: paced frames until quit, then the quit notifications.
    void Run();

    void RequestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_ || signalQuit_.load(); }
    // Safe from a signal handler: the loop quits the normal way (notifications, saves) at the
    // next frame.
    static void RequestQuitFromSignal() { signalQuit_.store(true); }
    // Raises the quit notifications once (components, then listeners).
    void NotifyQuit();
    void SetPaused(bool paused);
    void SetFocused(bool focused);
    bool paused() const { return paused_; }
    bool focused() const { return focused_; }

    // Draws the current state and writes it as a PNG.
    bool Screenshot(const std::filesystem::path& path, std::string* error);

    const AppConfig& config() const { return config_; }
    bool headless() const { return config_.headless; }
    ManualClock* manualClock() const { return manualClock_.get(); }
    render::Renderer* renderer() const { return renderer_.get(); }
    Vec2 screenSize() const;

    static inline Event<bool> onPause;
    static inline Event<bool> onFocus;
    static inline Event<> onQuit;

private:
    // What the window shows over the last second, for the development log.
    struct FrameStats {
        double since = 0;  // steady-clock seconds at the start of the period
        int frames = 0, drawn = 0, drawnInPart = 0;
        double busy = 0, longest = 0;  // seconds of frame work, without the wait for the next frame
    };

    void PumpWindowEvents();
    // Records the frame and puts on screen only what changed.
    void DrawWindow();
    void CountFrame(double now, double busy);
    static inline Application* instance_ = nullptr;
    static inline std::atomic<bool> signalQuit_{false};
    AppConfig config_;
    std::shared_ptr<ManualClock> manualClock_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<render::Renderer> renderer_;
    std::unique_ptr<render::FramePresenter> presenter_;
    bool exposed_ = false;  // the window needs its picture again
    FrameStats stats_;
    std::chrono::steady_clock::time_point nextFrame_{};  // when the next paced frame is due
    bool quitRequested_ = false;
    bool quitNotified_ = false;
    bool paused_ = false;
    bool focused_ = true;
    bool sdlVideo_ = false;
    bool mouseDown_ = false;
};

// Stops everything that lives across frames: scenes, routines, tweens, queued input, HTTP.
// Used at exit and between tests that run the game in one process.
void ShutdownRuntime();

}  // namespace engine
