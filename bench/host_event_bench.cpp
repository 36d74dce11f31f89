// A host event from a host thread to the game's subscriber on the main thread: the time from the
// host sending it until the subscriber has it, which takes one frame's drain of the main-thread
// queue. Next to it, in the same run, an empty frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/headless_frame.h"
#include "game/core/main_thread_queue.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_registration.h"
#include "tests/game/sdk/fake_host.h"

namespace {

// A host thread that sends one event each time it is asked to.
class HostThread {
public:
    explicit HostThread(std::shared_ptr<game::VantorEventListener> listener)
        : listener_(std::move(listener)), thread_([this] { Loop(); }) {}
    ~HostThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void Send(int count = 1) {
        {
            std::lock_guard lock(mutex_);
            pending_ += count;
        }
        wake_.notify_one();
    }
    // Blocks until everything asked for has been handed to the listener.
    void WaitSent() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return pending_ == 0 && !sending_; });
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || pending_ > 0; });
            if (stop_) return;
            --pending_;
            sending_ = true;
            lock.unlock();
            listener_->onVantorEvent("CloudSyncStateChanged", R"({"state":"IDLE"})");
            lock.lock();
            sending_ = false;
            if (pending_ == 0) idle_.notify_all();
        }
    }

    std::shared_ptr<game::VantorEventListener> listener_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    int pending_ = 0;
    bool sending_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// A started host state machine over a host object whose listener a host thread can call.
struct StartedHost {
    StartedHost() {
        game::ResetSdkForTests();
        game::PellumSdkVantor::SetHostFactory([host = host] { return host; });
        game::SdkHost::Start();
        ok = game::SdkBridge::Initialize("{}");
    }
    ~StartedHost() { game::ResetSdkForTests(); }
    std::shared_ptr<game::test_sdk::FakeHost> host = std::make_shared<game::test_sdk::FakeHost>();
    bool ok = false;
};

void BM_EmptyFrame(benchmark::State& state) {
    bench::HeadlessFrame frame;
    for (auto _ : state) frame.app().RunFrame();
}
BENCHMARK(BM_EmptyFrame);

// The host side sends, and the main thread spins frames until the subscriber has the event: what
// it measures is mostly the host thread waking up, since a frame is far shorter than that.
void BM_HostEventToMainThreadSubscriber(benchmark::State& state) {
    bench::HeadlessFrame frame;
    StartedHost started;
    if (!started.ok) {
        state.SkipWithError("the host did not initialise");
        return;
    }
    std::atomic<int> received{0};
    game::SdkHost::AddSdkEvent([&](const std::string&, const nlohmann::ordered_json&) { ++received; });
    HostThread sender(started.host->listener);
    int64_t frames = 0;
    for (auto _ : state) {
        const int before = received.load();
        sender.Send();
        while (received.load() == before) {
            frame.app().RunFrame();
            ++frames;
        }
    }
    state.counters["framesPerEvent"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HostEventToMainThreadSubscriber);

// The main thread's share: one frame that drains 100 queued host events into the state machine
// and its subscriber.
void BM_FrameDrainingHundredHostEvents(benchmark::State& state) {
    bench::HeadlessFrame frame;
    StartedHost started;
    if (!started.ok) {
        state.SkipWithError("the host did not initialise");
        return;
    }
    int received = 0;
    game::SdkHost::AddSdkEvent([&](const std::string&, const nlohmann::ordered_json&) { ++received; });
    HostThread sender(started.host->listener);
    for (auto _ : state) {
        state.PauseTiming();
        sender.Send(100);
        sender.WaitSent();
        state.ResumeTiming();
        frame.app().RunFrame();
    }
    if (received != 100 * static_cast<int>(state.iterations())) state.SkipWithError("events were lost");
}
BENCHMARK(BM_FrameDrainingHundredHostEvents);

}  // namespace

BENCHMARK_MAIN();
