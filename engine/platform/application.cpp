/*
 * Sets up a window or a headless renderer with its clock, then drives the game frame by frame. Run
 * repeats RunPacedFrame, which calls RunFrame and sleeps until the next frame is due; headless
 * callers can step RunFrame themselves. Within a frame, window events become queued input and
 * state changes, the updates follow, and layout and drawing come after them. Flags carry news
 * between steps: exposed_ asks the presenter for the picture again, and the quit flags end the
 * loop between frames.
 */
#include "engine/platform/application.h"

#include <SDL.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/routine.h"
#include "engine/core/scene_manager.h"
#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/net/http.h"
#include "engine/render/frame_presenter.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/pointer.h"
#include "engine/ui/ui_system.h"

namespace engine {

namespace {
constexpr Color kClear = Color::FromRgb(0xFFF6E5);
}

// One missing dimension replaces both: 800 x 0 in window mode becomes 540 x 960.
Application::Application(AppConfig config) : config_(std::move(config)) {
    if (config_.width <= 0 || config_.height <= 0) {
        config_.width = config_.headless ? 1080 : 540;
        config_.height = config_.headless ? 1920 : 960;
    }
}

// Takes things down in the reverse order of Init and copes with an Init that stopped halfway.
// instance_ is cleared only if it still points here, as a newer Application may have replaced it.
Application::~Application() {
    presenter_.reset();
    renderer_.reset();
    if (window_) SDL_DestroyWindow(window_);
    if (sdlVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (instance_ == this) instance_ = nullptr;
}

// A false return leaves whatever was already made in the members, and the destructor releases it.
bool Application::Init(std::string* error) {
    instance_ = this;
    if (config_.headless) {
        int64_t start = config_.clockStartUnixSeconds
                            ? *config_.clockStartUnixSeconds * 1000
                            : SystemClock().UtcUnixMillis();
        manualClock_ = std::make_shared<ManualClock>(start);
        Time::SetClock(manualClock_);
        renderer_ = render::CreateSoftwareRenderer(config_.width, config_.height, error);
        if (!renderer_) return false;
    } else {
        if (config_.clockStartUnixSeconds)
            Time::SetClock(std::make_shared<SystemClock>(*config_.clockStartUnixSeconds * 1000));
        else
            Time::SetClock(std::make_shared<SystemClock>());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error) *error = std::string("cannot start the video system: ") + SDL_GetError();
            return false;
        }
        sdlVideo_ = true;
        window_ = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config_.width,
                                   config_.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 270, 480);
        SDL_DisplayMode mode{};
        // SDL gives a refresh rate of 0 when it is unknown; the value already in Screen then
        // stays.
        if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate > 0)
            Screen::currentRefreshRate = {static_cast<uint32_t>(mode.refresh_rate), 1};
        renderer_ = render::CreateWindowRenderer(window_, error);
        if (!renderer_) return false;
        presenter_ = std::make_unique<render::FramePresenter>();
        SDL_StartTextInput();
    }
    ui::UISystem::SetScreenSize(screenSize());
    Time::Reset();
    return true;
}

Vec2 Application::screenSize() const {
    if (renderer_) return renderer_->Size();
    return {static_cast<float>(config_.width), static_cast<float>(config_.height)};
}

void Application::RunFrame() {
    if (manualClock_) {
        // Work on other threads (a request on the wire, a save being written) takes real time;
        // let the frames wait for it as a device would, each for at most its own step.
        MainThreadQueue::Main().WaitForOutsideWork(std::chrono::duration<double>(config_.fixedStep));
        manualClock_->Advance(config_.fixedStep);
    }
    Time::BeginFrame();
    if (window_) PumpWindowEvents();
    // Input hits last frame's layout, which the end of that frame made; only a new screen size
    // (a resized window) needs a fresh one first.
    const Vec2 size = screenSize();
    if (size != ui::UISystem::ScreenSize()) {
        ui::UISystem::SetScreenSize(size);
        ui::UISystem::Layout();
    }

    // What other threads handed over is in before anything of this frame updates.
    MainThreadQueue::Main().Drain();
    World::RunStart();
    World::RunUpdate();
    RoutineScheduler::Instance().RunUpdate();
    tween::TweenManager::Instance().Update(Time::deltaTime, Time::unscaledDeltaTime);
    World::RunLateUpdate();
    SceneManager::Instance().Tick();

    // Comes after all the updates, so drawing and the next frame's input both use the positions
    // they led to. It runs headless too, where RunFrame draws nothing.
    ui::UISystem::Layout();
    if (window_) DrawWindow();
    RoutineScheduler::Instance().RunEndOfFrame();
    // Last, so that end-of-frame routines run before the objects destroyed in this frame are
    // flushed.
    World::FlushDestroyed();
}

void Application::DrawWindow() {
    if (!renderer_ || !presenter_) return;
    // Everything that moves, fades or changes text shows up in the recording, so a frame that
    // records what is already on screen costs the recording alone.
    ui::UISystem::Draw(presenter_->Record(*renderer_, kClear));
    // exposed_ is used up by this one call. Partial redraws count in drawn as well, so drawnInPart
    // is a subset of it; other outcomes add to neither.
    const auto outcome = presenter_->Present(*renderer_, exposed_);
    exposed_ = false;
    if (outcome == render::FramePresenter::Outcome::Redrawn) ++stats_.drawn;
    if (outcome == render::FramePresenter::Outcome::RedrawnInPart) {
        ++stats_.drawn;
        ++stats_.drawnInPart;
    }
}

// Draws straight through the renderer, so it works headless as well. Size and layout are set first
// because the window may have been resized since the last frame.
bool Application::Screenshot(const std::filesystem::path& path, std::string* error) {
    if (!renderer_) {
        if (error) *error = "no renderer";
        return false;
    }
    ui::UISystem::SetScreenSize(screenSize());
    ui::UISystem::Layout();
    renderer_->BeginFrame(kClear);
    ui::UISystem::Draw(*renderer_);
    renderer_->EndFrame();
    // The window now holds this picture, not the one the presenter put there.
    if (presenter_) presenter_->Invalidate();
    return renderer_->SavePng(path, error);
}

void Application::PumpWindowEvents() {
    SDL_Event e;
    Vec2 out = renderer_ ? renderer_->Size() : Vec2{};
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    // SDL reports the mouse in window units, while the queue takes renderer pixels: with a 540 x
    // 960 window and a 1080 x 1920 renderer, (270, 480) becomes (540, 960). The max avoids
    // dividing by a zero size.
    auto toPixels = [&](int x, int y) {
        return Vec2{x * out.x / std::max(1, ww), y * out.y / std::max(1, wh)};
    };
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: RequestQuit(); break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    mouseDown_ = true;
                    ui::InputQueue::Push({ui::InputEvent::Kind::PointerDown, toPixels(e.button.x, e.button.y), {}});
                }
                break;
            case SDL_MOUSEBUTTONUP:
                // A release counts only after a press seen here, so no PointerUp is queued without
                // its PointerDown.
                if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
                    mouseDown_ = false;
                    ui::InputQueue::Push({ui::InputEvent::Kind::PointerUp, toPixels(e.button.x, e.button.y), {}});
                }
                break;
            case SDL_MOUSEMOTION:
                ui::InputQueue::Push({ui::InputEvent::Kind::PointerMove, toPixels(e.motion.x, e.motion.y), {}});
                break;
            case SDL_MOUSEWHEEL: {
                // Notches, +y away from the user; "flipped" devices report the other way round.
                float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                ui::InputQueue::Push({ui::InputEvent::Kind::Scroll, toPixels(e.wheel.mouseX, e.wheel.mouseY), {},
                                      {e.wheel.preciseX * flip, e.wheel.preciseY * flip}});
                break;
            }
            case SDL_TEXTINPUT: ui::InputQueue::Push({ui::InputEvent::Kind::Text, {}, e.text.text}); break;
            case SDL_KEYDOWN: {
                const char* name = SDL_GetKeyName(e.key.keysym.sym);
                ui::InputQueue::Push({ui::InputEvent::Kind::Key, {}, name ? name : ""});
                break;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED: SetFocused(true); break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: SetFocused(false); break;
                    case SDL_WINDOWEVENT_MINIMIZED: SetPaused(true); break;
                    case SDL_WINDOWEVENT_RESTORED:
                        SetPaused(false);
                        exposed_ = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN: exposed_ = true; break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // The window's pixels may be made anew even when the size comes back.
                        if (presenter_) presenter_->Invalidate();
                        break;
                    default: break;
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                // The kept frame is gone with the textures.
                if (presenter_) presenter_->Invalidate();
                break;
            default: break;
        }
    }
}

void Application::RunPacedFrame() {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // A default time point marks the first paced frame. The beat and the statistics start here, so
    // the first period does not reach back to the clock's epoch.
    if (nextFrame_ == clock::time_point{}) {
        nextFrame_ = start;
        stats_ = {};
        stats_.since = std::chrono::duration<double>(start.time_since_epoch()).count();
    }
    if (Screen::sleepTimeout == Screen::NeverSleep) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
    RunFrame();
    const auto end = clock::now();
    CountFrame(std::chrono::duration<double>(end.time_since_epoch()).count(),
               std::chrono::duration<double>(end - start).count());
    // Frames start on a fixed beat, so the time a sleep oversleeps is not lost from the rate.
    // A frame that ran late starts the beat again rather than rushing to catch up.
    const int fps = std::clamp(Screen::targetFrameRate, 15, 240);
    // fps is at least 15 here, even for a target of 0 or -1, so the division is valid; 60 gives
    // about 16.7 ms.
    const auto budget = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps));
    nextFrame_ += budget;
    // At 60 fps with a frame started on its beat at 0: one ending at 10 ms sleeps until 16.7; one
    // ending at 20 skips the sleep and keeps the beat, so the following wait still aims for 33.3;
    // one ending at 40 is more than a budget late and restarts the beat at 40.
    if (nextFrame_ < end - budget) nextFrame_ = end;
    if (nextFrame_ > end) std::this_thread::sleep_until(nextFrame_);
}

// Quit is looked at between frames, so the frame that receives the request still runs to its end
// before the notifications.
void Application::Run() {
    while (!quitRequested()) RunPacedFrame();
    NotifyQuit();
}

// Both arguments are in seconds. Nothing is reported until the period spans at least a second: 61
// frames over 1.02 s with 0.305 s of work give 59.8 fps and 5.00 ms on average. A new period
// starts even with logging off, so the counts do not pile up.
void Application::CountFrame(double now, double busy) {
    ++stats_.frames;
    stats_.busy += busy;
    stats_.longest = std::max(stats_.longest, busy);
    const double span = now - stats_.since;
    if (span < 1) return;
    if (LogManager::Enabled()) {
        LogManager::Log(fmt::format("[Application]: {:.1f} fps, frame time {:.2f} ms on average and {:.2f} ms at most; "
                                    "{} of {} frames drawn, {} of them in part.",
                                    stats_.frames / span, stats_.busy * 1000 / stats_.frames, stats_.longest * 1000,
                                    stats_.drawn, stats_.frames, stats_.drawnInPart),
                        LogCategory::Systems);
    }
    stats_ = {};
    stats_.since = now;
}

void Application::NotifyQuit() {
    if (quitNotified_) return;
    // Set before the broadcast, so a handler that calls back in here does not raise the
    // notifications again.
    quitNotified_ = true;
    World::BroadcastQuit();
    onQuit.Invoke();
}

// Only a change is announced, and paused_ is updated first so that listeners asking paused() get
// the new value.
void Application::SetPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    World::BroadcastPause(paused);
    onPause.Invoke(paused);
}

// focused_ starts true, so a focus-gained event on a new window announces nothing unless focus was
// lost before.
void Application::SetFocused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    World::BroadcastFocus(focused);
    onFocus.Invoke(focused);
}

void ShutdownRuntime() {
    // Outcomes other threads handed over land while their owners still exist; nothing is left
    // behind for a later run in the same process.
    MainThreadQueue::Main().Drain();
    SceneManager::Instance().UnloadAll();
    RoutineScheduler::Instance().StopAllRoutines();
    tween::TweenManager::Instance().KillAll(false);
    ui::InputQueue::Clear();
    // HTTP goes last, so requests made while scenes, routines or tweens were being stopped are
    // cancelled too. This blocks until the network thread has ended.
    net::Shutdown();
}

}  // namespace engine
