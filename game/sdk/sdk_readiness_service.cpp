/*
 * Answers from SdkHost on each call and keeps only its own subscriber list, which a single host
 * handler feeds.
 */
#include "game/sdk/sdk_readiness_service.h"

#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_host.h"

namespace game {

// The handler holds `this`, so the destructor has to remove it. It stays through SdkHost::Stop,
// which drops event subscribers only.
SdkReadinessService::SdkReadinessService() {
    hostToken_ = SdkHost::AddStateChanged([this](SdkHostState state) { changed_.Invoke(state); });
}

SdkReadinessService::~SdkReadinessService() { SdkHost::RemoveStateChanged(hostToken_); }

SdkHostState SdkReadinessService::State() const { return SdkHost::State(); }
bool SdkReadinessService::IsReady() const { return SdkHost::IsReady(); }
// Asked of the host each time: billing may go away while the game runs.
bool SdkReadinessService::CanPayments() const { return SdkHost::IsReady() && SdkBridge::CanUsePayments(); }
std::string SdkReadinessService::UserId() const { return SdkHost::UserId(); }

engine::Subscription SdkReadinessService::AddStateChanged(std::function<void(SdkHostState)> handler) {
    // An empty handler is not stored and gives a default subscription.
    if (!handler) return {};
    return changed_.Subscribe(std::move(handler));
}

void SdkReadinessService::RemoveStateChanged(engine::Subscription token) { changed_.Unsubscribe(token); }

}  // namespace game
