/*
 * Forwards a handle's calls to its manager, which looks the tween up by slot and generation each
 * time; a default or outdated handle finds nothing and has no effect.
 */
#include "engine/tween/tween_handle.h"

#include "engine/tween/tween_manager.h"

namespace engine::tween {

bool TweenHandle::IsActive() const { return manager_ && manager_->Find(*this); }

bool TweenHandle::IsPaused() const {
    if (!manager_) return false;
    const auto* t = manager_->Find(*this);
    return t && t->paused;
}

void TweenHandle::Kill(bool complete) {
    if (manager_) manager_->KillOne(*this, complete);
}

void TweenHandle::SetPaused(bool paused) {
    if (!manager_) return;
    if (auto* t = manager_->Find(*this)) t->paused = paused;
}

}  // namespace engine::tween
