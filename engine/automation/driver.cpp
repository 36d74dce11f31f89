/*
 * Plays the game from a script: each input line is parsed as a JSON command, turned into queued
 * input events or application calls, and answered with one JSON line. Most commands run frames
 * themselves before they reply, so the reply already reflects their effect. Headless runs count
 * fixed steps and slow to real time only where something outside the game must be waited for,
 * while windowed waits follow the real clock. Bad arguments and exceptions thrown by a command
 * become replies with "ok" false, so a script error does not end the loop.
 */
#include "engine/automation/driver.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "engine/automation/automation_state.h"
#include "engine/core/json_limits.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/core/real_time_hold.h"
#include "engine/core/time.h"
#include "engine/net/reachability.h"
#include "engine/platform/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace engine::automation {

using nlohmann::json;

namespace {

json Fail(const std::string& error) { return json{{"ok", false}, {"error", error}}; }

// Bounds that keep one command from running for days or overflowing its frame count. Points
// are reference units; anything this far off the 1080 x 1920 layout is a mistake.
constexpr int64_t kMaxFrames = 1'000'000;
constexpr double kMaxDragSeconds = 60;
constexpr float kMaxCoordinate = 100'000;

bool ReadCoordinate(float v, float& out) {
    // The finite check is needed on its own, because a NaN compares false against the limit and
    // would pass.
    if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
    out = v;
    return true;
}

bool ReadPoint(const json& v, Vec2& out) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
    // When y is refused, out.x has already been written, so callers must drop the point on false.
    return ReadCoordinate(v[0].get<float>(), out.x) && ReadCoordinate(v[1].get<float>(), out.y);
}

void CollectTappable(Node* n, json& out) {
    // An inactive node hides its whole subtree, while the breaks below leave only the component
    // loop, so the children of an invisible node are still searched.
    if (!n->activeSelf() || n->IsDestroyed()) return;
    for (auto& c : n->components()) {
        if (c->IsDestroyed() || !c->enabled()) continue;
        auto* handler = dynamic_cast<ui::IPointerClickHandler*>(c.get());
        if (!handler) continue;
        if (!ui::UISystem::IsVisible(n)) break;
        auto* rt = n->GetComponent<ui::RectTransform>();
        if (!rt) break;
        // Reference units: pixels over the reference scale, origin top-left.
        float toRef = ui::UISystem::ScaleOf(n) / ui::UISystem::ReferenceScale();
        // With a node scale of 0.5 and a reference scale of 0.25, toRef is 2, and a rect starting
        // at x = 100 is reported at 200.
        const Rect& r = rt->worldRect();
        ui::GroupState g = ui::GroupStateOf(n);
        // A disabled control is still listed, with "interactable" false, so a script can tell it
        // from one that is absent. The break after it keeps a node with several click handlers to
        // one entry.
        out.push_back({{"path", n->Path()},
                       {"rect", {r.x * toRef, r.y * toRef, r.w * toRef, r.h * toRef}},
                       {"interactable", handler->IsInteractable() && g.interactable && g.blocksRaycasts}});
        break;
    }
    for (size_t i = 0; i < n->childCount(); ++i) CollectTappable(n->GetChild(i), out);
}

}  // namespace

Driver::Driver(Application& app) : app_(app) {
    // The executor is a single static slot holding this pointer. A second Driver would take it
    // over, and destroying either one empties it, so keep one alive at a time.
    AutomationState::SetExecutor([this](const json& c) { return Execute(c); });
}

Driver::~Driver() { AutomationState::SetExecutor(nullptr); }

json Driver::EngineState() {
    json state;
    auto& sm = SceneManager::Instance();
    state["scene"] = sm.ActiveScene() ? json(sm.ActiveScene()->name()) : json(nullptr);
    state["frame"] = Time::frameCount;
    state["time"] = Time::time;
    state["realtime"] = Time::realtimeSinceStartup();
    state["utcUnixMillis"] = Time::UtcNowUnixMillis();
    state["timeScale"] = Time::timeScale;
    json nodes = json::array();
    // The rects are read straight after this, so layout has to be up to date even if no frame was
    // drawn since the last change.
    ui::UISystem::Layout();
    for (ui::Canvas* c : ui::UISystem::CanvasesInDrawOrder()) {
        // Nested canvases are reached by walking down from their root; starting from them too
        // would list their nodes twice.
        if (!c->IsRootCanvas()) continue;
        CollectTappable(c->node(), nodes);
    }
    state["nodes"] = std::move(nodes);
    return state;
}

void Driver::RunFrames(int n) {
    const auto step = std::chrono::duration<double>(app_.config().fixedStep);
    for (int i = 0; i < n && !app_.quitRequested(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        app_.RunFrame();
        // Someone waits on a party that lives in real time: do not run ahead of it.
        if (app_.headless() && RealTimeHold::Active()) std::this_thread::sleep_until(started + step);
    }
}

void Driver::RunSeconds(double seconds) {
    if (app_.headless()) {
        // A script's seconds are the game's own: frames spent waiting on a party in real time (a
        // host that is slow on a loaded machine) do not use them up, so "wait 3" after a start
        // still means three seconds of game after the host answered. Bounded, so that a wait on
        // a party that never answers (a prompt nobody takes) still ends.
        constexpr double kMaxHeldSeconds = 60;
        // The small subtraction absorbs division error: a quotient of 180.00000000000003 would
        // otherwise round up to 181 frames. Zero seconds runs no frame.
        const int frames = std::max(0, static_cast<int>(std::ceil(seconds / app_.config().fixedStep - 1e-9)));
        // One budget for the whole call, started here; several holds within one wait share it
        // rather than getting 60 seconds each.
        const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::duration<double>(kMaxHeldSeconds);
        for (int counted = 0; counted < frames && !app_.quitRequested();) {
            // Sampled before the frame, so the frame in which a hold ends is not counted either.
            // If 100 frames are held during a wait of 180, 280 run in all. Once the budget is
            // spent, held frames count as well and the loop can finish.
            const bool held = RealTimeHold::Active() && std::chrono::steady_clock::now() < heldUntil;
            RunFrames(1);
            if (!held) ++counted;
        }
        return;
    }
    const double until = Time::realtimeSinceStartup() + seconds;
    while (Time::realtimeSinceStartup() < until && !app_.quitRequested()) app_.RunPacedFrame();
}

// Frames at real-time pace until a state section's field has the given value: for what a script
// cannot time in game seconds, such as a host that answers in real time.
json Driver::WaitUntil(const json& c) {
    if (!c.contains("section") || !c["section"].is_string() || !c.contains("field") || !c["field"].is_string())
        return Fail("\"section\" and \"field\" must be text");
    if (!c.contains("equals")) return Fail("\"equals\" is missing");
    const double timeout = c.value("timeoutSeconds", 60.0);
    if (!std::isfinite(timeout) || timeout < 0 || timeout > 600)
        return Fail("\"timeoutSeconds\" must be between 0 and 600");
    const std::string section = c["section"].get<std::string>();
    const std::string field = c["field"].get<std::string>();
    // A missing section, a section that is not an object and a missing field all read as null, so
    // "equals": null waits for the value to be absent.
    const auto read = [&] {
        const json s = AutomationState::SectionSnapshot(section);
        return s.is_object() && s.contains(field) ? s[field] : json(nullptr);
    };
    const auto step = std::chrono::duration<double>(app_.config().fixedStep);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    // Read once before any frame: a value that already matches returns at once, and a timeout of 0
    // makes the command a plain check.
    json value = read();
    while (value != c["equals"] && !app_.quitRequested()) {
        const auto started = std::chrono::steady_clock::now();
        if (started >= deadline)
            return json{{"ok", false}, {"error", "timed out waiting for " + section + "." + field}, {"value", value}};
        if (app_.headless()) {
            app_.RunFrame();
            // Paced even when no hold is active, unlike RunFrames, since the timeout is in real
            // time and unpaced frames would rush the game far ahead of it.
            std::this_thread::sleep_until(started + step);
        } else {
            app_.RunPacedFrame();
        }
        value = read();
    }
    // Also reached when the application quits during the wait; "ok" is then false unless the last
    // value happens to match.
    return json{{"ok", value == c["equals"]}, {"value", value}, {"frame", Time::frameCount}};
}

json Driver::Tap(const json& c) {
    Vec2 ref;
    std::string nodePath;
    if (c.contains("node")) {
        if (!c["node"].is_string()) return Fail("\"node\" must be a path string");
        nodePath = c["node"].get<std::string>();
        // Brings visibility and rects up to date before the node's centre is worked out.
        ui::UISystem::Layout();
        Node* n = SceneManager::Instance().FindNode(nodePath);
        if (!n) return Fail("no node at \"" + nodePath + "\"");
        if (!ui::UISystem::IsVisible(n)) return Fail("node \"" + nodePath + "\" is not visible");
        auto* rt = n->GetComponent<ui::RectTransform>();
        float toRef = ui::UISystem::ScaleOf(n) / ui::UISystem::ReferenceScale();
        ref = rt->worldRect().Center() * toRef;
    } else {
        if (!c.contains("x") || !c.contains("y") || !c["x"].is_number() || !c["y"].is_number())
            return Fail("tap needs \"x\" and \"y\" or \"node\"");
        if (!ReadCoordinate(c["x"].get<float>(), ref.x) || !ReadCoordinate(c["y"].get<float>(), ref.y))
            return Fail("\"x\" and \"y\" must be finite numbers within 100000 of the layout");
    }
    float s = ui::UISystem::ReferenceScale();
    // From here on the point is in pixels: at a reference scale of 0.5, (540, 960) becomes (270,
    // 480). The reply keeps the reference units the script works in.
    Vec2 px = ref * s;
    // What lies under the finger is named before the tap runs: the tap may destroy it.
    ui::Graphic* hit = ui::UISystem::Raycast(px, nullptr);
    json r{{"ok", true}, {"x", ref.x}, {"y", ref.y}};
    r["hit"] = hit ? json(hit->node()->Path()) : json(nullptr);
    // Press and release each get a frame of their own, so the game sees the pointer held down in
    // between.
    ui::InputQueue::Push({ui::InputEvent::Kind::PointerDown, px, {}});
    RunFrames(1);
    ui::InputQueue::Push({ui::InputEvent::Kind::PointerUp, px, {}});
    RunFrames(1);
    return r;
}

json Driver::Drag(const json& c) {
    Vec2 from, to;
    if (!c.contains("from") || !ReadPoint(c["from"], from) || !c.contains("to") || !ReadPoint(c["to"], to))
        return Fail("drag needs \"from\" and \"to\" as [x, y] of finite numbers within 100000 of the layout");
    double seconds = 0.3;
    if (c.contains("seconds")) {
        if (!c["seconds"].is_number()) return Fail("\"seconds\" must be a number");
        seconds = c["seconds"].get<double>();
    }
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxDragSeconds)
        return Fail("\"seconds\" must be between 0 and 60");
    float s = ui::UISystem::ReferenceScale();
    ui::InputQueue::Push({ui::InputEvent::Kind::PointerDown, from * s, {}});
    RunFrames(1);
    // Rounded up and never below one: 0.25 s at a step of 0.1 gives 3 moves, at t = 1/3, 2/3 and
    // 1. A drag of 0 seconds jumps to the end in a single move. With the press and the release,
    // the command runs steps + 2 frames.
    int steps = std::max(1, static_cast<int>(std::ceil(seconds / app_.config().fixedStep)));
    for (int i = 1; i <= steps; ++i) {
        // Starts at 1 because the press already covered the starting point, and ends at exactly 1
        // so that the last move lands where the release follows.
        float t = static_cast<float>(i) / static_cast<float>(steps);
        Vec2 p{Lerp(from.x, to.x, t), Lerp(from.y, to.y, t)};
        ui::InputQueue::Push({ui::InputEvent::Kind::PointerMove, p * s, {}});
        RunFrames(1);
    }
    ui::InputQueue::Push({ui::InputEvent::Kind::PointerUp, to * s, {}});
    RunFrames(1);
    return json{{"ok", true}};
}

// Also reached through AutomationState::Execute, so a registered command's handler can call back
// in here; the inner command then runs its own frames before the outer one replies.
json Driver::Execute(const json& c) {
    if (!c.is_object() || !c.contains("cmd") || !c["cmd"].is_string()) return Fail("a command needs \"cmd\"");
    const std::string cmd = c["cmd"].get<std::string>();
    try {
        if (cmd == "frames") {
            // Unsigned values are compared as unsigned: 18446744073709551615 read as a signed
            // number would turn into -1. A float such as 2.0 is refused, as it is not stored as an
            // integer.
            const bool fits = c.contains("n") && c["n"].is_number_integer() &&
                              (c["n"].is_number_unsigned() ? c["n"].get<uint64_t>() <= kMaxFrames
                                                           : c["n"].get<int64_t>() >= 0 && c["n"].get<int64_t>() <= kMaxFrames);
            if (!fits) return Fail("\"n\" must be a whole number from 0 to 1000000");
            RunFrames(static_cast<int>(c["n"].get<int64_t>()));
            return json{{"ok", true}, {"frame", Time::frameCount}};
        }
        if (cmd == "wait") {
            if (!c.contains("seconds") || !c["seconds"].is_number()) return Fail("\"seconds\" must be a number");
            double s = c["seconds"].get<double>();
            if (!std::isfinite(s) || s < 0 || s > 86400) return Fail("\"seconds\" must be between 0 and 86400");
            RunSeconds(s);
            return json{{"ok", true}, {"frame", Time::frameCount}};
        }
        if (cmd == "waitUntil") return WaitUntil(c);
        if (cmd == "tap") return Tap(c);
        if (cmd == "drag") return Drag(c);
        if (cmd == "type") {
            if (!c.contains("text") || !c["text"].is_string()) return Fail("\"text\" must be a string");
            // The whole text travels as one event and is handled in one frame, not key by key.
            ui::InputQueue::Push({ui::InputEvent::Kind::Text, {}, c["text"].get<std::string>()});
            RunFrames(1);
            return json{{"ok", true}};
        }
        if (cmd == "key") {
            if (!c.contains("key") || !c["key"].is_string()) return Fail("\"key\" must be a string");
            ui::InputQueue::Push({ui::InputEvent::Kind::Key, {}, c["key"].get<std::string>()});
            RunFrames(1);
            return json{{"ok", true}};
        }
        if (cmd == "pause" || cmd == "resume") {
            app_.SetPaused(cmd == "pause");
            // Gives the game a frame in its new state before the reply goes out.
            RunFrames(1);
            return json{{"ok", true}};
        }
        if (cmd == "focus") {
            if (!c.contains("value") || !c["value"].is_boolean()) return Fail("\"value\" must be true or false");
            app_.SetFocused(c["value"].get<bool>());
            RunFrames(1);
            return json{{"ok", true}};
        }
        if (cmd == "clock") {
            if (!c.contains("advanceUtcSeconds") || !c["advanceUtcSeconds"].is_number())
                return Fail("\"advanceUtcSeconds\" must be a number");
            if (!app_.manualClock()) return Fail("the wall clock can be moved only in headless mode");
            const double advance = c["advanceUtcSeconds"].get<double>();
            if (!std::isfinite(advance) || std::fabs(advance) > 1e10)
                return Fail("\"advanceUtcSeconds\" must be a finite number of at most 10000000000 seconds");
            app_.manualClock()->AdvanceUtc(advance);
            // No frame runs here, so a script that wants to see the game react to the new time
            // must ask for frames next. The same holds for "network" below.
            return json{{"ok", true}, {"utcUnixMillis", Time::UtcNowUnixMillis()}};
        }
        if (cmd == "network") {
            if (!c.contains("reachable") || !(c["reachable"].is_boolean() || c["reachable"].is_null()))
                return Fail("\"reachable\" must be true, false or null");
            // Null removes the override, which differs from true and false: both of those force a
            // result.
            if (c["reachable"].is_null()) net::SetReachabilityOverride(std::nullopt);
            else
                net::SetReachabilityOverride(c["reachable"].get<bool>() ? net::Reachability::ReachableViaLocalArea
                                                                        : net::Reachability::NotReachable);
            return json{{"ok", true}};
        }
        if (cmd == "state") {
            json state = EngineState();
            json sections = AutomationState::Snapshot();
            // Sections are merged into the top level, so one named like an engine field, such as
            // "time", replaces it. "ok" is written afterwards and cannot be replaced this way.
            for (auto& [k, v] : sections.items()) state[k] = v;
            state["ok"] = true;
            return state;
        }
        if (cmd == "screenshot") {
            if (!c.contains("path") || !c["path"].is_string() || c["path"].get<std::string>().empty())
                return Fail("\"path\" must be a file name");
            std::string error;
            if (!app_.Screenshot(c["path"].get<std::string>(), &error)) return Fail("screenshot failed: " + error);
            return json{{"ok", true}, {"path", c["path"]}};
        }
        if (cmd == "quit") {
            app_.NotifyQuit();
            app_.RequestQuit();
            // Ends RunLoop after this reply has been written.
            quit_ = true;
            return json{{"ok", true}};
        }
        // Looked up after the built-in names, so a registered command cannot replace one of them.
        // The reply is made before the extra frame and does not show what that frame changes.
        if (const auto* custom = AutomationState::FindCommand(cmd)) {
            json reply = (*custom)(c);
            RunFrames(1);
            return reply;
        }
    } catch (const std::exception& e) {
        return Fail(std::string("command failed: ") + e.what());
    }
    return Fail("unknown command \"" + cmd + "\"");
}

json Driver::ExecuteLine(const std::string& line) {
    json doc;
    std::string error;
    // Parsing happens outside Execute's try block, so failure is reported through the return value
    // and the error text.
    if (!ParseJsonWithDepthLimit(line, doc, error)) return Fail("not a JSON object: " + error);
    return Execute(doc);
}

void Driver::RunLoop(std::istream& in, std::ostream& out) {
    std::string line;
    // The quit flags are tested before getline; the other way round, the loop would block for one
    // more line after "quit".
    while (!quit_ && !app_.quitRequested() && std::getline(in, line)) {
        // Blank lines get no reply, so a client that pairs replies with lines must not count them.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        json reply = ExecuteLine(line);
        // An indent of -1 keeps the reply on one line. The replace handler swaps invalid UTF-8 for
        // a substitute character instead of throwing, which nothing here would catch. std::endl
        // flushes, so a client waiting on a pipe gets its answer at once.
        out << reply.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    }
}

}  // namespace engine::automation
