/*
 * Stands in for the game's side of the host's callbacks, together with a clock the test can move.
 * The listener and the catalogue store what arrives under a mutex and then notify; their waits
 * check the whole record so far, so something that came before the wait began still counts. The
 * provider also plays a part in the flow: the test sets its save text, its answer to
 * tryApplySnapshot, its failures and a hook. Getters return copies, which stay valid while the
 * host's threads add more.
 */
#pragma once
// What the host sends back, recorded with the thread it came from, and waited for with bounded
// waits on a condition variable.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/time.h"
#include "game/sdk/host_object.h"

namespace host_test {

// Only an upper limit: a wait returns as soon as its condition holds, so the full time is spent
// only when it fails.
inline constexpr auto kWait = std::chrono::seconds(20);

// A clock the test moves; readable from the host's threads while it does.
class TestClock final : public engine::Clock {
public:
    double RealSeconds() const override { return real_.load(); }
    // The system's time plus what the test has advanced: Advance(1.5) moves it 1500 ms ahead. It
    // also runs on by itself, while RealSeconds stands still between calls to Advance.
    int64_t UtcUnixMillis() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               static_cast<int64_t>(real_.load() * 1000);
    }
    // Call it from one thread only: load and store are separate steps, and of two calls at once
    // one could be lost.
    void Advance(double seconds) { real_.store(real_.load() + seconds); }

private:
    std::atomic<double> real_{0};
};

struct Recorded {
    std::string event;
    nlohmann::json payload;
    std::thread::id thread;
};

class RecordingListener final : public game::VantorEventListener {
public:
    void onVantorEvent(const std::string& event, const std::string& payloadJson) override {
        {
            std::lock_guard lock(mutex_);
            // A payload that is not valid JSON makes parse throw into the caller, and the event is
            // then not recorded.
            events_.push_back({event, nlohmann::json::parse(payloadJson), std::this_thread::get_id()});
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once.
        changed_.notify_all();
    }

    std::vector<Recorded> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Event names, with the stage for BootstrapProgress and the state for cloud changes
    // ("stage:ready", "cloud:IDLE"), in the order they came.
    std::vector<std::string> Trace() const {
        std::lock_guard lock(mutex_);
        return TraceOf(events_);
    }
    int Count(const std::string& event) const {
        // Events() takes the lock itself, so this must not be called with mutex_ held.
        const auto all = Events();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& e) { return e.event == event; }));
    }
    // Waits until `n` events named `event` came; throws after the bound.
    nlohmann::json WaitFor(const std::string& event, int n = 1) const {
        // n counts from the start of the record or the last Clear, not from this call, and must be
        // at least 1. With A, B, A recorded, WaitFor("A", 2) returns the third event's payload at
        // once.
        std::unique_lock lock(mutex_);
        nlohmann::json last;
        const bool ok = changed_.wait_for(lock, kWait, [&] {
            int seen = 0;
            for (const auto& e : events_)
                if (e.event == event && ++seen == n) {
                    last = e.payload;
                    return true;
                }
            return false;
        });
        if (!ok) throw std::runtime_error("no " + event + " #" + std::to_string(n));
        return last;
    }
    // Waits for an entry as Trace spells it, such as "cloud:IDLE", and is content with n or more
    // of them. The trace is built anew at each check.
    void WaitForTrace(const std::string& entry, int n = 1) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kWait, [&] {
                const auto trace = TraceOf(events_);
                return std::count(trace.begin(), trace.end(), entry) >= n;
            }))
            throw std::runtime_error("no " + entry + " #" + std::to_string(n));
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        // Counting starts over, so the next event of a name is number 1 again for the waits.
        events_.clear();
    }

private:
    // Takes no lock, because Trace and WaitForTrace call it while holding mutex_.
    static std::vector<std::string> TraceOf(const std::vector<Recorded>& events) {
        std::vector<std::string> trace;
        for (const auto& e : events) {
            // A payload without the field gives a bare "stage:" rather than an error.
            if (e.event == "BootstrapProgress") trace.push_back("stage:" + e.payload.value("stage", ""));
            else if (e.event == "CloudSyncStateChanged") trace.push_back("cloud:" + e.payload.value("state", ""));
            else trace.push_back(e.event);
        }
        return trace;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Recorded> events_;
};

// The game's side of the snapshot questions: a local save text the test sets, and a record of
// every call with its thread.
class RecordingProvider final : public game::VantorSnapshotProvider {
public:
    // The starting "{}" counts as no data in hasPersistableData, so a new provider has nothing
    // worth keeping.
    std::string local = "{}";
    bool tryApplyAnswer = true;
    int throwCalls = 0;  // the next calls that throw

    std::string buildSnapshot() override {
        // Comes first, so a call that is made to throw leaves the hook armed for a later build.
        Enter("build");
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = std::move(onBuild_);
            // A moved-from std::function has no guaranteed state; clearing it makes sure that the
            // hook runs once.
            onBuild_ = nullptr;
        }
        // Runs without the lock, so the hook may call SetLocal; local is read afterwards, and the
        // returned snapshot then holds the new text.
        if (hook) hook();
        std::lock_guard lock(mutex_);
        return local;
    }
    // Runs inside the next buildSnapshot, on the host's cloud thread.
    void OnNextBuild(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        onBuild_ = std::move(hook);
    }
    std::string migrateSnapshot(const std::string& data) override {
        Enter("migrate");
        return data;
    }
    bool tryApplySnapshot(const std::string& expected, const std::string& data) override {
        Enter("tryApply");
        std::lock_guard lock(mutex_);
        // The expected text is only recorded, not compared with local: tryApplyAnswer alone
        // decides, and a refusal leaves local as it was.
        lastExpected_ = expected;
        if (tryApplyAnswer) local = data;
        return tryApplyAnswer;
    }
    void applySnapshot(const std::string& data) override {
        Enter("apply");
        std::lock_guard lock(mutex_);
        local = data;
    }
    bool hasPersistableData(const std::string& data) override {
        Enter("has");
        return !data.empty() && data != "{}";
    }

    void SetLocal(std::string text) {
        // Takes the lock, unlike a direct write to the public field, so it can be used while the
        // host's threads call the provider.
        std::lock_guard lock(mutex_);
        local = std::move(text);
    }
    std::string Local() const {
        std::lock_guard lock(mutex_);
        return local;
    }
    void SetThrows(int n) {
        std::lock_guard lock(mutex_);
        // The count is shared by the five callbacks: after SetThrows(2), a build and a migrate
        // both throw, and the next call of any kind succeeds.
        throwCalls = n;
    }
    void SetTryApplyAnswer(bool answer) {
        std::lock_guard lock(mutex_);
        tryApplyAnswer = answer;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::string LastExpected() const {
        std::lock_guard lock(mutex_);
        return lastExpected_;
    }
    int Count(const std::string& call) const {
        const auto all = Calls();
        return static_cast<int>(std::count(all.begin(), all.end(), call));
    }

private:
    // Every callback goes through here before doing its work, without holding mutex_. The call is
    // recorded even when it then throws.
    void Enter(const char* call) {
        std::unique_lock lock(mutex_);
        calls_.push_back(call);
        // Added under the same lock as the name, so entry i of Threads() belongs to entry i of
        // Calls().
        threads_.push_back(std::this_thread::get_id());
        // The comma expression uses up one failure and yields true; at zero it isn't reached, so
        // the count does not go negative.
        const bool fail = throwCalls > 0 && (throwCalls--, true);
        lock.unlock();
        if (fail) throw std::runtime_error("provider failed");
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> threads_;
    std::string lastExpected_;
    std::function<void()> onBuild_;
};

class RecordingCatalog final : public game::VantorStoreCatalogCallback {
public:
    void onStoreCatalogResult(const std::string& requestId, const std::string& resultJson) override {
        {
            std::lock_guard lock(mutex_);
            // Kept as the raw text, not parsed as the listener does, so a test sees the answer
            // exactly as sent.
            answers_.emplace_back(requestId, resultJson);
        }
        changed_.notify_all();
    }
    // The first answer, once `n` came.
    std::pair<std::string, std::string> WaitForAnswer(size_t n = 1) {
        // n must be at least 1, since front() needs an entry. With n = 2 it waits for the second
        // answer but still returns the first.
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kWait, [&] { return answers_.size() >= n; }))
            throw std::runtime_error("no catalogue answer");
        return answers_.front();
    }
    size_t Answers() const {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> answers_;
};

// A config the game's rules accept.
inline std::string ValidConfig() {
    // The line breaks inside the raw string are plain JSON whitespace.
    return R"({"googleWebClientId":"test.local","directGameCenter":{"baseUrl":"https://127.0.0.1",
        "appId":"mergeshire-test","appSecret":"test-secret"},"paymentBackendMode":"VERIFY_PURCHASE",
        "backend":"embedded"})";
}

}  // namespace host_test
