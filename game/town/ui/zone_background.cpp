/*
 * Pushes the current zone's picture into a page through a setter. Bind applies it once, then
 * follows zone changes until OnDestroy ends the subscription, whose handler holds a plain this.
 */
#include "game/town/ui/zone_background.h"

#include "game/town/zone_controller.h"

namespace game {

void ZoneBackgroundBinder::Apply(const std::string& emoji) const {
    if (!emoji.empty() && setBackground) setBackground(emoji);
}

void ZoneBackgroundBinder::Bind(std::function<void(const std::string& emoji)> set) {
    // Letting go of the earlier subscription first means a second Bind does not leave two handlers
    // behind.
    ZoneController::OnZoneChanged.Unsubscribe(zoneChanged_);
    setBackground = std::move(set);
    if (const ZoneData* zone = ZoneController::CurrentZone()) Apply(zone->backgroundSprite);
    zoneChanged_ = ZoneController::OnZoneChanged.Subscribe([this](const ZoneData& zone) { Apply(zone.backgroundSprite); });
}

void ZoneBackgroundBinder::OnDestroy() {
    ZoneController::OnZoneChanged.Unsubscribe(zoneChanged_);
    zoneChanged_ = {};
}

ZoneBackgroundBinder* BindBoardBackground(engine::Node* owner,
                                          std::function<void(const std::string& emoji)> setBackground) {
    if (!owner) return nullptr;
    auto* binder = owner->AddComponent<ZoneBackgroundBinder>();
    binder->Bind(std::move(setBackground));
    return binder;
}

}  // namespace game
