/*
 * Builds the gift-code popup and keeps its controls in step with the redeem service. Create makes
 * the widgets, and Init attaches the click handlers and watches for a newly registered service.
 * The page listens to the service's own events only between OnShow and OnHide. A click on Redeem
 * submits the text, and each state change or outcome leads back to RefreshGate, which locks or
 * unlocks the controls from the service's current state.
 */
#include "game/commerce/ui/gift_code_page.h"

#include <algorithm>

#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/sdk/sdk_services.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/pages/popup_frame.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;

namespace {
constexpr float kSlide = 2000;
constexpr engine::Vec2 kPanelSize{660, 560};

void ButtonSound() { engine::Audio::Instance().Play("button_sound"); }
}  // namespace

// Fills the widget pointers that Init uses without null checks, so a page made another way must
// set them before Init runs.
GiftCodePage* GiftCodePage::Create(engine::Node* parent) {
    PopupFrame frame = PopupFrame::Build(parent, "Gift Code", "Gift code", kPanelSize, Theme::Shade);
    auto* page = frame.root->AddComponent<GiftCodePage>();
    page->surface()->sortingOrder = 100;
    page->mask = frame.background;
    page->panelRoot = frame.panel;
    page->closeButton = frame.closeButton;
    frame.title->fontSize = 60;
    RectTransform::Of(frame.title->node())->Anchor({0.5f, 0}, {0, 70}, {460, 90});
    engine::Node* panel = frame.panel->node();

    page->codeInput = CreateInputField("Code Input", panel, "Enter your gift code", 44);
    RectTransform::Of(page->codeInput->node())->Anchor({0.5f, 0}, {0, 190}, {560, 110});
    page->codeText = page->codeInput->textComponent;
    page->codeBackground = page->codeInput->node()->GetComponent<Image>();

    page->claimButton = CreateButton("Claim Button", panel, "Redeem", Theme::Go, 54);
    RectTransform::Of(page->claimButton->node())->Anchor({0.5f, 1}, {0, -60}, {420, 130});
    if (auto* img = page->claimButton->node()->GetComponent<Image>()) {
        img->cornerRadius = 44;
        img->hasGradient = true;
        img->gradientBottom = Theme::GoDark;
        img->shadowBlur = 12;
    }

    // Messages are toasts; the page's own line stays empty and hidden.
    page->tipText = CreateText("Tip", panel, "", 36, Theme::InkSoft);
    RectTransform::Of(page->tipText->node())->Anchor({0.5f, 0}, {0, 320}, {560, 60});

    // Over the panel while a code is out: taps land here and nothing else reacts.
    page->busyBlocker = CreatePanel("Busy Blocker", panel, engine::Color{1, 1, 1, 0.35f}, 56);
    RectTransform::Of(page->busyBlocker)->Stretch();
    page->busyBlocker->AddComponent<TapReceiver>();
    auto* dots = CreateText("Label", page->busyBlocker, "…", 80, Theme::InkSoft, true);
    RectTransform::Of(dots->node())->Stretch();
    page->busyBlocker->SetActive(false);
    return page;
}

// The registration handler stays for the page's whole life, also while hidden, and is removed in
// OnDestroy.
void GiftCodePage::Init() {
    redeem_ = &SdkServices::Redeem();
    registeredToken_ = SdkServices::Registered.Subscribe([this] {
        // The stand-by the page listened to is gone with the registration; its tokens are simply
        // forgotten rather than handed back to it.
        const bool wasSubscribed = subscribed_;
        // Cleared first because Subscribe returns early while it is set. A hidden page only swaps
        // the pointer and subscribes when next shown.
        subscribed_ = false;
        redeem_ = &SdkServices::Redeem();
        if (IsPageDisplayed() && wasSubscribed) Subscribe();
        RefreshGate();
    });

    codeInput->characterLimit = std::max(1, characterLimit);
    codeInput->interactable = true;

    RectTransform::Of(mask->node())->Stretch();
    mask->raycastTarget = true;
    tipText->text.clear();
    tipText->node()->SetActive(false);
    ApplyPanelScale();

    claimButton->onClick.Subscribe([this] { OnClaimClicked(); });
    closeButton->onClick.Subscribe([this] { OnCloseClicked(); });
    // A tap beside the panel closes the page like the close button, but without the sound.
    if (auto* tap = mask->node()->GetComponent<TapReceiver>()) tap->onTap.Subscribe([this] {
            if (!IsBusy()) UIController::HidePage(this);
        });
    // Taken before any slide has run, while the mask and panel still have their built values. Both
    // slides receive the panel's rest position, and the slide in also gets the alpha.
    fadeIntensity_ = mask->color.a;
    restY_ = panelRoot->anchoredPosition.y;
    RefreshGate();
}

// At a width of 1080 with the default ratio the panel should take 810 units, and 810 / 660 gives a
// scale of about 1.23. The clamps keep a bad ratio or design width from giving a zero scale or a
// division by zero.
float GiftCodePage::PanelScale() const {
    const auto* own = RectTransform::Of(node());
    const float available = own && own->worldRect().w > 0 ? own->worldRect().w : FallbackAvailableWidth;
    return available * std::clamp(panelWidthRatio, 0.01f, 1.0f) / std::max(panelDesignWidth, 1.0f);
}

void GiftCodePage::ApplyPanelScale() {
    const auto* own = RectTransform::Of(node());
    // Stores the real width, even when PanelScale used the fallback, so the first layout counts as
    // a change and LateUpdate scales again.
    scaledForWidth_ = own ? own->worldRect().w : 0;
    const float scale = PanelScale();
    panelRoot->localScale = {scale, scale};
}

void GiftCodePage::LateUpdate() {
    const auto* own = RectTransform::Of(node());
    if (own && own->worldRect().w != scaledForWidth_) ApplyPanelScale();
}

bool GiftCodePage::IsBusy() const {
    if (!redeem_) return false;
    const RedeemState state = redeem_->State();
    return state == RedeemState::Submitting || state == RedeemState::WaitingResult || state == RedeemState::Delivering;
}

// Derives everything from the service's state and keeps none of its own, so it can be called at
// any time and repeatedly.
void GiftCodePage::RefreshGate() {
    const bool busy = IsBusy();
    codeInput->interactable = !busy;
    closeButton->interactable = !busy;
    claimButton->interactable = !busy && redeem_ && redeem_->CanSubmit();
    busyBlocker->SetActive(busy);
    if (busy) codeInput->Blur();
}

// The flag prevents double handlers. The tokens belong to the service in redeem_ at this moment
// and mean nothing to another one.
void GiftCodePage::Subscribe() {
    if (subscribed_ || !redeem_) return;
    stateToken_ = redeem_->AddStateChanged([this](RedeemState) { RefreshGate(); });
    finishedToken_ = redeem_->AddFinished([this](const RedeemOutcome& o) { OnOutcome(o); });
    // Late results take the same path as ordinary ones.
    lateToken_ = redeem_->AddLateResolved([this](const RedeemOutcome& o) { OnOutcome(o); });
    subscribed_ = true;
}

void GiftCodePage::Unsubscribe() {
    if (!subscribed_) return;
    // Cleared before the early return below, so the page counts as unsubscribed even when the
    // tokens are just dropped.
    subscribed_ = false;
    // Only the registered service is still alive to be told.
    if (redeem_ != &SdkServices::Redeem()) return;
    redeem_->RemoveStateChanged(stateToken_);
    redeem_->RemoveFinished(finishedToken_);
    redeem_->RemoveLateResolved(lateToken_);
}

void GiftCodePage::OnShow() {
    // Read again on each show so that the page subscribes to the service registered now.
    redeem_ = &SdkServices::Redeem();
    ApplyPanelScale();
    Subscribe();
    RefreshGate();
    opened_ = false;
    page_anim::SlideIn(this, panelRoot, mask, restY_, kSlide, fadeIntensity_, 0.3f, [this] {
        // Lets NotifyOpened run at most once per show.
        if (opened_) return;
        opened_ = true;
        NotifyOpened();
    });
    // Stops a focus still waiting from an earlier show, so only one is pending.
    focus_.Stop();
    focus_ = StartRoutine(FocusNextFrame());
}

engine::Routine GiftCodePage::FocusNextFrame() {
    co_await engine::NextFrame();
    // The page may have been hidden during the frame waited for.
    if (IsPageDisplayed()) FocusInput();
}

// The pending focus is stopped and the handlers removed before the slide starts, so neither can
// bring the focus back to a leaving page. Closing is reported only when the slide ends.
void GiftCodePage::OnHide() {
    focus_.Stop();
    Unsubscribe();
    ReleaseInput();
    page_anim::SlideOut(this, panelRoot, mask, restY_, kSlide, 0.3f, [this] { NotifyClosed(); });
}

// The same cleanup as OnHide, without the animation or the closed notice.
void GiftCodePage::OnUnload() {
    focus_.Stop();
    Unsubscribe();
    ReleaseInput();
}

void GiftCodePage::OnDestroy() {
    focus_.Stop();
    Unsubscribe();
    // The handler captures this page and must not outlive it.
    SdkServices::Registered.Unsubscribe(registeredToken_);
}

void GiftCodePage::FocusInput() {
    // A locked field is not focused, so callers must unlock it through RefreshGate first.
    if (codeInput && codeInput->interactable) codeInput->Focus();
}

void GiftCodePage::ReleaseInput() {
    if (codeInput) codeInput->Blur();
}

void GiftCodePage::OnClaimClicked() {
    ButtonSound();
    // Asked again here because OnClaimClicked can be called directly, past the button's
    // interactable flag.
    if (!IsBusy() && redeem_ && redeem_->CanSubmit()) {
        switch (redeem_->Submit(codeInput->text())) {
            // These refusals return the player to the field with the text still in it. Other
            // results need nothing here, as the refresh below shows the new state.
            case RedeemRequestResult::RejectedEmpty:
            case RedeemRequestResult::RejectedTooLong:
            case RedeemRequestResult::RejectedNotReady:
                FocusInput();
                break;
            default:
                break;
        }
    }
    RefreshGate();
}

void GiftCodePage::OnCloseClicked() {
    ButtonSound();
    if (!IsBusy()) UIController::HidePage(this);
}

void GiftCodePage::OnOutcome(const RedeemOutcome& outcome) {
    // Must come before FocusInput, which does nothing while the field is still locked from the
    // submission.
    RefreshGate();
    if (outcome.IsSuccess()) {
        // Only a success clears the code; after a failure the text stays for the player to
        // correct.
        codeInput->SetText("");
        ReleaseInput();
    } else {
        FocusInput();
    }
    RefreshGate();
}

}  // namespace game
