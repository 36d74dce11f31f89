/*
 * Drives the scale tweens that bring store rows in, and cuts them short on demand. PlayAnimation
 * turns a row's index into a delay and passes its rectangles to Appear; KillTweenCases sends them
 * through Settle, which leaves them at full size. With a step of 0.05 s and a duration of 0.3 s,
 * index 3 starts at 0.15 s and ends at 0.45 s.
 */
#include "game/commerce/ui/store_element.h"

#include <vector>

#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"

namespace game {

using engine::tween::Ease;
using engine::tween::TweenManager;
using engine::ui::RectTransform;

namespace {

// Scale 0 to 1, circular ease-out, on real time so the store pops in over a paused game.
void Appear(engine::Component* owner, RectTransform* rt, float delay, std::function<void()> done) {
    auto& tweens = TweenManager::Instance();
    tweens.Kill(rt);
    // Zeroed at once rather than by the tween, so the row stays unseen through its delay.
    rt->localScale = {0, 0};
    auto builder = tweens.To([rt] { return rt->localScale.x; }, [rt](float s) { rt->localScale = {s, s}; }, 1.0f,
                             IStoreElement::APPEAR_DURATION);
    // The target lets Kill(rt) find this tween, and the link ties it to the owner's life, because
    // the callbacks hold raw pointers.
    builder.SetEase(Ease::OutCirc).SetDelay(delay).SetUnscaled().SetTarget(rt).SetLink(owner->LifeToken());
    if (done) builder.OnComplete(std::move(done));
}

void Settle(RectTransform* rt) {
    if (!rt) return;
    TweenManager::Instance().Kill(rt);
    rt->localScale = {1, 1};
}

float RowHeight(const engine::Node* node) {
    const RectTransform* rt = RectTransform::Of(const_cast<engine::Node*>(node));
    return rt ? rt->sizeDelta.y : 0;
}

}  // namespace

bool DefaultStoreElement::IsActive() const { return node()->activeSelf(); }
float DefaultStoreElement::Height() const { return RowHeight(node()); }
void DefaultStoreElement::Init() {
    if (auto* rt = RectTransform::Of(node())) rt->localScale = {1, 1};
}

void DefaultStoreElement::PlayAnimation(int elementIndex) {
    RectTransform* rt = RectTransform::Of(node());
    if (!rt) return;
    // onComplete_ is read when the tween ends, so a callback set after this call still runs.
    Appear(this, rt, static_cast<float>(elementIndex) * APPEAR_STEP, [this] {
        if (onComplete_) onComplete_();
    });
}

void DefaultStoreElement::KillTweenCases() { Settle(RectTransform::Of(node())); }

bool GroupStoreElement::IsActive() const { return node()->activeSelf(); }
float GroupStoreElement::Height() const { return RowHeight(node()); }

void GroupStoreElement::PlayAnimation(int elementIndex) {
    std::vector<RectTransform*> children;
    for (const auto& child : node()->children())
        if (!child->IsDestroyed() && child->activeSelf())
            if (auto* rt = RectTransform::Of(child.get())) children.push_back(rt);
    const float delay = static_cast<float>(elementIndex) * APPEAR_STEP;
    // With no child to animate the row is done at once, inside this call and without its delay.
    if (children.empty()) {
        if (onComplete_) onComplete_();
        return;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        // Delay and duration are the same for all children, so a callback on the last one alone
        // reports the row once.
        const bool last = i + 1 == children.size();
        Appear(this, children[i], delay, last ? std::function<void()>([this] {
            if (onComplete_) onComplete_();
        })
                                               : nullptr);
    }
}

void GroupStoreElement::KillTweenCases() {
    for (const auto& child : node()->children())
        if (!child->IsDestroyed()) Settle(RectTransform::Of(child.get()));
}

}  // namespace game
