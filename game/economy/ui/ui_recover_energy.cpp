/*
 * Builds and runs the popup that refills energy, either free or for gems. Create lays out the
 * nodes, Init connects the buttons and keeps the rest position and dim strength, and OnShow picks
 * the button that applies and starts a loop that renews the recovery text. Both refills end in
 * Close, as do the close button and a tap on the dim, and OnHide then stops the loop and slides
 * the panel out. What is offered and what it costs is read from EnergyController when needed and
 * not stored in the page.
 */
#include "game/economy/ui/ui_recover_energy.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/ui/floating_text_controller.h"
#include "game/economy/ui/energy_ui_panel.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/pages/popup_frame.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::tween::Ease;
using engine::tween::TweenManager;

namespace {
constexpr float kSlide = 2000;

void Play(const char* key) { engine::Audio::Instance().Play(key); }

// Both action buttons get the same place on the panel, so only one may be active at a time;
// RedrawButtons sees to that.
Button* CreateActionButton(const std::string& name, engine::Node* panel, const std::string& label) {
    Button* b = CreateButton(name, panel, label, Theme::Go, 58);
    RectTransform::Of(b->node())->Anchor({0.5f, 1}, {0, -70}, {560, 140});
    if (auto* img = b->node()->GetComponent<Image>()) {
        img->cornerRadius = 44;
        img->hasGradient = true;
        img->gradientBottom = Theme::GoDark;
        img->shadowBlur = 12;
    }
    return b;
}
}  // namespace

UIRecoverEnergy* UIRecoverEnergy::Create(engine::Node* parent) {
    PopupFrame frame = PopupFrame::Build(parent, "Recover Energy", "Energy", {880, 980}, Theme::Shade);
    engine::Node* root = frame.root;
    auto* page = root->AddComponent<UIRecoverEnergy>();
    page->surface()->sortingOrder = 100;
    page->backgroundImage = frame.background;
    page->panelRectTransform = frame.panel;
    page->closeButton = frame.closeButton;
    engine::Node* panel = frame.panel->node();

    // The bolt on a soft glow.
    engine::Node* glow = CreatePanel("Glow", panel, engine::Color::FromRgb(0xFFE98A, 0.75f));
    glow->GetComponent<Image>()->shape = Image::Shape::Circle;
    glow->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(glow)->Anchor({0.5f, 0}, {0, 200}, {320, 320});
    auto* bolt = CreateEmoji("Icon", glow, "⚡");
    RectTransform::Of(bolt->node())->Stretch(30, 30, 30, 30);

    page->amountText = CreateText("Amount", panel, "", 64, Theme::Ink, true);
    RectTransform::Of(page->amountText->node())->Anchor({0.5f, 0}, {0, 540}, {700, 90});
    page->recoverText = CreateText("Recovery Text", panel, "", 42, Theme::InkSoft);
    RectTransform::Of(page->recoverText->node())->Anchor({0.5f, 0}, {0, 640}, {740, 70});

    page->freeButton = CreateActionButton("Free Button", panel, "Get for free");
    page->paidButton = CreateActionButton("Paid Button", panel, "");
    // Hidden until RedrawButtons decides between the two; its label is empty until then as well.
    page->paidButton->node()->SetActive(false);
    return page;
}

void UIRecoverEnergy::Show() { UIController::ShowPage<UIRecoverEnergy>(); }

void UIRecoverEnergy::Init() {
    closeButton->onClick.Subscribe([this] {
        Play("button_sound");
        Close();
    });
    freeButton->onClick.Subscribe([this] { OnFreeClicked(); });
    paidButton->onClick.Subscribe([this] { OnPaidClicked(); });
    if (auto* tap = backgroundImage->node()->GetComponent<TapReceiver>()) tap->onTap.Subscribe([this] { Close(); });
    // Both values are read before the first slide changes them, since SlideIn and SlideOut take
    // them as the state to come to or leave from.
    fadeIntensity = backgroundImage->color.a;
    restY_ = panelRectTransform->anchoredPosition.y;
}

std::string UIRecoverEnergy::RecoveryText() {
    // With a maximum of 100 and 70 left the text names 30 and the time until full. Energy at or
    // above the maximum gives 0 or less and the text that it is full.
    const int32_t missing = EnergyController::Max() - EnergyController::Current();
    if (missing <= 0) return FULL_TEXT;
    return fmt::format(RECOVER_TEXT, missing, EnergyUIPanel::FormatTime(EnergyController::GetSecondsUntilFull()));
}

void UIRecoverEnergy::RedrawRecoveryText() { recoverText->text = RecoveryText(); }

// Shows exactly one of the two buttons and the amount that goes with it: a paid refill of 50 reads
// "+50" before the energy sprite. Without data the amount is 0 and the price label stays as it
// was.
void UIRecoverEnergy::RedrawButtons() {
    const bool free = EnergyController::IsEnergyFirstTimeFree();
    const EnergyData* data = EnergyController::Data();
    freeButton->node()->SetActive(free);
    paidButton->node()->SetActive(!free);
    const int32_t amount = data ? (free ? data->freeEnergyAmount : data->paidEnergyAmount) : 0;
    amountText->text = fmt::format("+{}<sprite name=Energy>", amount);
    if (!free && data) {
        if (auto* label = paidButton->node()->Find("Label"))
            label->GetComponent<Text>()->text = fmt::format("<sprite name=Gems>{}", data->paidEnergyCostGems);
    }
}

void UIRecoverEnergy::OnFreeClicked() {
    Play("button_sound");
    // Without data the free refill is not used up and stays on offer, but the popup closes all the
    // same.
    if (const EnergyData* data = EnergyController::Data()) {
        EnergyController::ConsumeFirstTimeFree();
        EnergyController::Add(data->freeEnergyAmount, true);  // its save request also stores the flag
        Play("energy_restore");
    }
    Close();
}

// The gems are checked before anything changes, so a refusal takes nothing and gives nothing. With
// no data or too few gems the method returns before Close and the popup stays open.
void UIRecoverEnergy::OnPaidClicked() {
    Play("button_sound");
    const EnergyData* data = EnergyController::Data();
    if (!data) return;
    if (!CurrencyController::HasAmount(CurrencyType::Gems, data->paidEnergyCostGems)) {
        if (openStoreOverlay) openStoreOverlay();
        else ShowNotEnoughGems();
        return;
    }
    CurrencyController::Substract(CurrencyType::Gems, data->paidEnergyCostGems, "energy_recover");
    engine::Checkpoint::Log("Energy recovered via gems");
    EnergyController::Add(data->paidEnergyAmount, true);
    Play("energy_restore");
    Close();
}

void UIRecoverEnergy::ShowNotEnoughGems() {
    // A toast over the popup; repeated taps keep one up instead of stacking copies.
    FloatingTextOptions options;
    options.BackgroundColor = engine::Color{0.2f, 0.15f, 0.1f, 0.86f};
    options.TextColor = engine::Color::FromRgb(0xFF9A8A);
    options.MergeKey = NOT_ENOUGH_GEMS_KEY;
    // The window is as long as the toast itself, so a tap while it is still up joins it through
    // the shared key.
    options.MergeWindow = options.Duration;
    // Ignores the number it is given, so a merged toast keeps its sentence and does not turn into
    // a value.
    options.ValueFormatter = [](int32_t) { return std::string(NOT_ENOUGH_GEMS_TEXT); };
    options.Immediate = true;
    FloatingTextController::Show(NOT_ENOUGH_GEMS_TEXT, options);
}

void UIRecoverEnergy::Close() { UIController::HidePage(this); }

// Has no end of its own and runs until redraw_.Stop(). It waits in real seconds, so the countdown
// keeps its pace whatever the game time does.
engine::Routine UIRecoverEnergy::RedrawLoop() {
    while (true) {
        RedrawRecoveryText();
        co_await engine::WaitRealSeconds(1.0);
    }
}

void UIRecoverEnergy::OnShow() {
    RedrawButtons();
    RedrawRecoveryText();
    // An earlier loop is stopped before a new one takes its handle; otherwise it would run on with
    // nothing left to stop it.
    redraw_.Stop();
    redraw_ = StartRoutine(RedrawLoop());
    // The page counts as opened only when the slide has ended, and OnHide likewise reports it
    // closed only after the panel has left.
    page_anim::SlideIn(this, panelRectTransform, backgroundImage, restY_, kSlide, fadeIntensity, 0.3f,
                       [this] { NotifyOpened(); });
}

void UIRecoverEnergy::OnHide() {
    redraw_.Stop();
    page_anim::SlideOut(this, panelRectTransform, backgroundImage, restY_, kSlide, 0.3f, [this] { NotifyClosed(); });
}

}  // namespace game
