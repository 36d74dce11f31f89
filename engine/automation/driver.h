#pragma once
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace engine {
class Application;
}

namespace engine::automation {

// Drives the whole game from JSON commands, one per line, answering one JSON line each:
// {"ok":true,...} or {"ok":false,"error":"..."}. Frames run only as commands ask.
class Driver {
public:
    explicit Driver(Application& app);
    ~Driver();

    // Reads commands until "quit" or the end of input.
    void RunLoop(std::istream& in, std::ostream& out);
    nlohmann::json Execute(const nlohmann::json& command);
    nlohmann::json ExecuteLine(const std::string& line);
    bool quitRequested() const { return quit_; }

    // The built-in snapshot parts: "scene" and "nodes".
    static nlohmann::json EngineState();

private:
    void RunFrames(int n);
    void RunSeconds(double seconds);
    nlohmann::json WaitUntil(const nlohmann::json& c);
    nlohmann::json Tap(const nlohmann::json& c);
    nlohmann::json Drag(const nlohmann::json& c);
    Application& app_;
    bool quit_ = false;
};

}  // namespace engine::automation
