/*
 * Keeps the instances of one style in a single list, where each instance's own flag says whether
 * it is free. Get and Prewarm drop entries whose instance has died, then reuse or make.
 */
#include "game/ui/floating_text_case.h"

#include <algorithm>

#include "engine/core/node.h"
#include "game/ui/floating_text_behavior.h"

namespace game {

FloatingTextBehavior* FloatingTextCase::Make() {
    if (!floatingTextBehavior || !objectsContainer) return nullptr;
    FloatingTextBehavior* b = floatingTextBehavior(objectsContainer);
    if (!b || !b->node()) return nullptr;
    // A new instance stays unseen until its user activates the node.
    b->node()->SetActive(false);
    pool_.push_back({b, b->LifeToken()});
    return b;
}

void FloatingTextCase::Prewarm() {
    std::erase_if(pool_, [](const Entry& e) { return e.life.expired(); });
    // A poolSize of 100 prewarms 64 and a negative one none; Get may grow past this.
    const int want = std::clamp(poolSize, 0, 64);
    while (static_cast<int>(pool_.size()) < want)
        if (!Make()) break;
}

FloatingTextBehavior* FloatingTextCase::Get() {
    // Has to come first: the loop below uses each behaviour without checking its life.
    std::erase_if(pool_, [](const Entry& e) { return e.life.expired(); });
    for (auto& e : pool_)
        if (e.behavior->InPool()) {
            e.behavior->Claim();
            return e.behavior;
        }
    FloatingTextBehavior* b = Make();
    if (b) b->Claim();
    return b;
}

std::vector<FloatingTextBehavior*> FloatingTextCase::Instances() const {
    std::vector<FloatingTextBehavior*> out;
    for (auto& e : pool_)
        if (!e.life.expired()) out.push_back(e.behavior);
    return out;
}

void FloatingTextCase::ReturnAll() {
    for (auto& e : pool_)
        if (!e.life.expired()) e.behavior->ReturnToPool();
}

}  // namespace game
