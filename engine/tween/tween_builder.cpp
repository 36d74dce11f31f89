/*
 * Fluent setters that write straight into the tween's record in the manager. Each one looks the
 * tween up again through Find, since the record can move between calls, and does nothing when the
 * builder is empty or the tween has ended. Each returns the same builder, so calls can be chained.
 */
#include "engine/tween/tween_builder.h"

#include <cmath>
#include <utility>

#include "engine/core/log.h"
#include "engine/tween/tween_manager.h"

namespace engine::tween {

TweenBuilder& TweenBuilder::SetEase(Ease ease) {
    if (auto* t = manager_ ? manager_->Find(*this) : nullptr) {
        t->ease = ease;
        // SampleAt prefers a curve over the ease, so a curve set earlier has to go or the new ease
        // would have no effect.
        t->curve.reset();
    }
    return *this;
}

TweenBuilder& TweenBuilder::SetEase(AnimationCurve curve) {
    if (!IsActive()) return *this;
    return SetEase(std::make_shared<const AnimationCurve>(std::move(curve)));
}

TweenBuilder& TweenBuilder::SetEase(std::shared_ptr<const AnimationCurve> curve) {
    auto* t = manager_ ? manager_->Find(*this) : nullptr;
    if (!t) return *this;
    if (curve && curve->Empty()) {
        // An empty curve would pin the value to the start; keep the ease instead.
        LogManager::LogWarning("[Tween] SetEase got a curve without keys; the tween keeps its ease");
        return *this;
    }
    // A null pointer gets here too: it removes the curve and brings the stored ease back.
    t->curve = std::move(curve);
    return *this;
}

TweenBuilder& TweenBuilder::SetDelay(float seconds) {
    auto* t = manager_ ? manager_->Find(*this) : nullptr;
    if (t && !t->started) t->delayLeft = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    return *this;
}

TweenBuilder& TweenBuilder::SetLoops(int loops, LoopType type) {
    if (auto* t = manager_ ? manager_->Find(*this) : nullptr) {
        t->loops = loops < 0 ? -1 : (loops == 0 ? 1 : loops);
        t->loopType = type;
    }
    return *this;
}

TweenBuilder& TweenBuilder::SetUnscaled(bool unscaled) {
    if (auto* t = manager_ ? manager_->Find(*this) : nullptr) t->unscaled = unscaled;
    return *this;
}

TweenBuilder& TweenBuilder::SetRelative(bool relative) {
    auto* t = manager_ ? manager_->Find(*this) : nullptr;
    if (t && !t->started) t->relative = relative;
    return *this;
}

TweenBuilder& TweenBuilder::SetTarget(const void* target) {
    if (auto* t = manager_ ? manager_->Find(*this) : nullptr) t->target = target;
    return *this;
}

TweenBuilder& TweenBuilder::SetLink(std::weak_ptr<const void> token) {
    if (auto* t = manager_ ? manager_->Find(*this) : nullptr) {
        t->link = std::move(token);
        // A weak_ptr cannot tell whether it was ever set: an empty one reports expired just like
        // one whose owner is gone. The flag keeps tweens without a link from being killed.
        t->hasLink = true;
    }
    return *this;
}

TweenBuilder& TweenBuilder::OnComplete(std::function<void()> fn) {
    if (auto* t = manager_ ? manager_->Find(*this) : nullptr) t->onComplete = std::move(fn);
    return *this;
}

TweenBuilder& TweenBuilder::OnUpdate(std::function<void()> fn) {
    if (auto* t = manager_ ? manager_->Find(*this) : nullptr) t->onUpdate = std::move(fn);
    return *this;
}

}  // namespace engine::tween
