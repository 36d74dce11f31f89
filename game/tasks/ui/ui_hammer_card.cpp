/*
 * Builds the hammer card and runs its idle bounce. PlayEnter lets the shared card animation grow
 * the slot and schedules an endless scale bounce to follow; PlayExit cancels both the schedule and
 * the bounce before the shared shrink begins. All of these write the same localScale, so
 * StopBounce has to run before each shared animation.
 */
#include "game/tasks/ui/ui_hammer_card.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/widgets.h"
#include "game/core/ref.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::tween::Ease;
using engine::tween::TweenManager;

UIHammerCard* UIHammerCard::Create(engine::Node* parent) {
    engine::Node* slot = CreateCardSlot("Hammer Card", parent, Width);
    auto* card = slot->AddComponent<UIHammerCard>();
    // The slot itself takes the tap; its face is the button's picture.
    auto* hit = slot->AddComponent<Image>();
    // Fully transparent: this image is there to receive the tap, while the visible face and icon
    // have their raycasts turned off.
    hit->color = engine::Color{1, 1, 1, 0};
    card->button = slot->AddComponent<Button>();
    card->button->pressedScale = 1;  // the bounce owns the card's scale

    engine::Node* face = CreatePanel("Face", slot, Theme::Coins, 34, 6);
    RectTransform::Of(face)->Anchor({0.5f, 0}, {0, 0}, {Width - 14, HEIGHT});
    auto* faceImg = face->GetComponent<Image>();
    faceImg->raycastTarget = false;
    faceImg->hasGradient = true;
    faceImg->gradientBottom = engine::Color::FromRgb(0xE39A1C);
    card->icon = CreateEmoji("Icon", face, "🔨");
    card->icon->raycastTarget = false;
    RectTransform::Of(card->icon->node())->Anchor({0.5f, 0}, {0, 16}, {130, 130});
    card->label = CreateText("Label", face, TEXT, 46, engine::Color{1, 1, 1, 1}, true);
    RectTransform::Of(card->label->node())->Anchor({0.5f, 1}, {0, -20}, {Width - 40, 64});
    card->button->onClick.Subscribe([self = Ref<UIHammerCard>(card)] {
        // Taps are dropped while the card shrinks away, and also as long as no handler has been
        // set.
        if (auto* c = self.get())
            if (c->onClick && !c->IsExiting()) c->onClick();
    });
    return card;
}

void UIHammerCard::PlayEnter() {
    // It resets the scale to 1, so it must precede the base call, which sets the scale to 0 and
    // grows it from there.
    StopBounce();
    UITaskCard::PlayEnter();
    RectTransform* rt = rect();
    // The delay of 0.3 s equals the enter duration, so the bounce takes over the scale about when
    // the growth ends.
    bounceStart_ = TweenManager::Instance().DelayedCall(BounceDelay, [self = Ref<UIHammerCard>(this), rt] {
        UIHammerCard* card = self.get();
        if (!card) return;
        // The tween starts from the current scale, so this sets the lower end: 0.9 to 1.1 in 0.5 s
        // and back, one second a cycle.
        rt->localScale = {BounceMin, BounceMin};
        // Yoyo plays the growing half backwards on the way down, so it eases in as it shrinks.
        card->bounce_ = TweenManager::Instance()
                            .To([rt] { return rt->localScale.x; }, [rt](float s) { rt->localScale = {s, s}; },
                                BounceMax, BounceDuration)
                            .SetEase(Ease::OutSine)
                            .SetLoops(-1, engine::tween::LoopType::Yoyo)
                            .SetTarget(rt)
                            .SetLink(card->LifeToken());
    }).SetLink(LifeToken());
}

void UIHammerCard::PlayExit(std::function<void()> onComplete) {
    // The shared exit kills tweens that target the transform, but the delayed start has no such
    // target. Left pending, it could fire during the shrink and start bouncing a leaving card.
    StopBounce();
    UITaskCard::PlayExit(std::move(onComplete));
}

void UIHammerCard::StopBounce() {
    bounceStart_.Kill();
    bounce_.Kill();
    bounceStart_ = {};
    bounce_ = {};
    if (auto* rt = rect()) rt->localScale = {1, 1};
}

}  // namespace game
