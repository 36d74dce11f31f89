#include "game/boot/network_connection.h"

#include "engine/net/http.h"
#include "engine/net/reachability.h"
#include "game/core/app_settings.h"

namespace game {

engine::Routine NetworkConnection::CheckConnection(std::function<void(bool)> onResult) {
    if (SERVER_URL.empty()) {
        // No remote backend in this build: nothing to reach.
        onResult(true);
        co_return;
    }
    if (engine::net::InternetReachability() == engine::net::Reachability::NotReachable) {
        co_await engine::WaitRealSeconds(0.5);
        onResult(false);
        co_return;
    }
    auto request = engine::net::Head(SERVER_URL, timeoutSeconds_);
    // The awaited predicate is a named local: GCC 12 destroys a temporary that owns something
    // twice when it sits inside a co_await expression.
    engine::WaitUntil requestDone([request] { return request->IsDone(); });
    co_await requestDone;
    const auto& response = request->Response();
    bool ok = !response.transportError && response.status == 200;
    request.reset();
    onResult(ok);
}

NetworkLoadingStep::NetworkLoadingStep() : CHECK_URL(AppSettings::Current().probeUrl) {}

engine::Routine NetworkLoadingStep::Execute(Initializer*, std::function<void(bool)> onCompleted) {
    NetworkConnection probe(CHECK_URL, AppSettings::Current().probeTimeoutSeconds);
    engine::Routine check = probe.CheckConnection(std::move(onCompleted));
    co_await check;
}

}  // namespace game
