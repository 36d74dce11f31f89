#include "engine/core/crash_point.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

namespace engine {

namespace {

constexpr const char* kVariable = "MERGESHIRE_CRASH_POINT";

struct Armed {
    std::string name;
    long nth = 1;
};

// Written once before `armed` is published and only replaced by a test reload, which is not
// concurrent with the points it arms.
Armed g_armed;
std::atomic<bool> g_isArmed{false};
std::atomic<long> g_hits{0};
std::once_flag g_read;

void ReadVariable() {
    g_isArmed.store(false, std::memory_order_release);
    g_hits.store(0, std::memory_order_relaxed);
    const char* value = std::getenv(kVariable);
    if (!value || !*value) return;
    std::string_view setting(value);
    Armed armed;
    armed.name = std::string(setting);
    if (const size_t at = setting.rfind('@'); at != std::string_view::npos) {
        long nth = 0;
        const std::string_view digits = setting.substr(at + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), nth);
        // A count that does not read is part of the name, which then never matches: a typo in a
        // test's variable must not kill the game somewhere else.
        if (ec == std::errc() && end == digits.data() + digits.size() && nth >= 1) {
            armed.name = std::string(setting.substr(0, at));
            armed.nth = nth;
        }
    }
    g_armed = std::move(armed);
    g_isArmed.store(true, std::memory_order_release);
}

bool IsArmed() {
    std::call_once(g_read, ReadVariable);
    return g_isArmed.load(std::memory_order_acquire);
}

[[noreturn]] void Die() {
    ::kill(::getpid(), SIGKILL);
    // SIGKILL cannot be caught; should the signal be late, nothing else of this process may run.
    ::_exit(137);
}

void Reached(std::string_view scope, std::string_view step) {
    const std::string& name = g_armed.name;
    if (scope.empty()) {
        if (name != step) return;
    } else if (name.size() != scope.size() + 1 + step.size() || !name.starts_with(scope) ||
               name[scope.size()] != '.' || !name.ends_with(step)) {
        return;
    }
    if (g_hits.fetch_add(1, std::memory_order_acq_rel) + 1 == g_armed.nth) Die();
}

thread_local const CrashScope* t_scope = nullptr;

}  // namespace

void CrashPoint(std::string_view name) {
    if (!IsArmed()) return;
    Reached({}, name);
}

void ScopedCrashPoint(std::string_view step) {
    if (!IsArmed()) return;
    Reached(CrashScope::Current(), step);
}

CrashScope::CrashScope(std::string_view scope) : scope_(scope), outer_(t_scope) { t_scope = this; }

CrashScope::~CrashScope() { t_scope = outer_; }

std::string_view CrashScope::Current() { return t_scope ? t_scope->scope_ : std::string_view("save"); }

void ReloadCrashPointForTests() {
    std::call_once(g_read, [] {});
    ReadVariable();
}

}  // namespace engine
