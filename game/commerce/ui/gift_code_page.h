#pragma once
#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "game/sdk/sdk_service_contracts.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class Image;
class InputField;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// The gift-code popup: one input line and a Redeem button over a dimmed screen. Every message
// is a toast of the host's tip sink; the page only keeps the player from typing or closing while
// a code is out, and gives the field back its focus when the player has something to fix.
class GiftCodePage : public UIPage {
public:
    // Wide enough to draw the panel's width from when the page has not been laid out yet.
    static constexpr float FallbackAvailableWidth = 1080;

    static GiftCodePage* Create(engine::Node* parent);

    int characterLimit = 128;
    float panelWidthRatio = 0.75f;
    float panelDesignWidth = 660;

    engine::ui::InputField* codeInput = nullptr;
    engine::ui::Text* codeText = nullptr;
    engine::ui::Image* codeBackground = nullptr;
    engine::ui::Button* claimButton = nullptr;
    engine::ui::Button* closeButton = nullptr;
    engine::ui::Text* tipText = nullptr;
    engine::ui::RectTransform* panelRoot = nullptr;
    engine::ui::Image* mask = nullptr;
    engine::Node* busyBlocker = nullptr;

    bool IsPopup() const override { return true; }
    void Init() override;
    void OnShow() override;
    void OnHide() override;
    void OnUnload() override;
    void LateUpdate() override;
    void OnDestroy() override;

    // What the buttons do (tests press them directly).
    void OnClaimClicked();
    void OnCloseClicked();

    // A code is out with the host: the page waits for its answer.
    bool IsBusy() const;
    // The scale the panel has for the page's width now.
    float PanelScale() const;

private:
    void ApplyPanelScale();
    void RefreshGate();
    void Subscribe();
    void Unsubscribe();
    void OnOutcome(const RedeemOutcome& outcome);
    void FocusInput();
    void ReleaseInput();
    engine::Routine FocusNextFrame();

    IRedeemEntry* redeem_ = nullptr;
    engine::Subscription stateToken_, finishedToken_, lateToken_, registeredToken_;
    bool subscribed_ = false;
    bool opened_ = false;
    float scaledForWidth_ = -1;
    float restY_ = 0;
    float fadeIntensity_ = 0.55f;
    engine::RoutineHandle focus_;
};

}  // namespace game
