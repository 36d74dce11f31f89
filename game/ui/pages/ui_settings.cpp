/*
 * Builds the settings popup and runs its rows. Create makes the node tree on top of a PopupFrame
 * and fills in each row's fields, Init connects the close button and the background, and OnShow
 * and LateUpdate stack the active rows and derive the panel height from them. Rows reach other
 * modules through the static hooks of UISettings, while the sound rows read and write
 * engine::Audio and follow its volume event.
 */
#include "game/ui/pages/ui_settings.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/platform/open_url.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/core/app_settings.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/pages/popup_frame.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::tween::Ease;
using engine::tween::TweenManager;

namespace {
constexpr float kRowHeight = 124;
constexpr float kRowGap = 18;
constexpr float kSlide = 2000;
// Space above the rows for the title and the close button. It is both the offset of the content
// and a part of the panel height, so the two must change together.
constexpr float kTitleArea = 180;

void ButtonSound() { engine::Audio::Instance().Play("button_sound"); }

// A row: a strip with an icon and a label; the row node carries the button, the visible strip
// sits inside it with half the gap above and below.
template <class T>
T* AddRow(engine::Node* content, const std::string& name, const std::string& icon, const std::string& label) {
    engine::Node* row = CreateUINode(name, content);
    RectTransform::Of(row)->Anchor({0.5f, 0}, {0, 0}, {780, kRowHeight + kRowGap});
    engine::Node* visual = CreatePanel("Visual", row, Theme::Panel, 30);
    // The row is 124 + 18 = 142 units high; insets of 9 above and below leave a strip of 124 and a
    // gap of 18 between neighbours.
    RectTransform::Of(visual)->Stretch(0, kRowGap / 2, 0, kRowGap / 2);
    auto* img = visual->GetComponent<Image>();
    img->outlineThickness = 3;
    img->outlineColor = engine::Color::FromRgb(0xE6D2AC);
    auto* text = CreateText("Label", visual, label, 46, Theme::Ink);
    text->hAlign = engine::render::HAlign::Left;
    // The right inset of 150 keeps the label clear of a toggle's switch, which is 120 wide and
    // sits 30 from the edge.
    RectTransform::Of(text->node())->Stretch(130, 8, 150, 8);
    auto* pic = CreateEmoji("Icon", visual, icon);
    RectTransform::Of(pic->node())->Anchor({0, 0.5f}, {28, 0}, {84, 84});
    // The button goes on before T, because SettingsButtonBase::Start looks it up on the same node.
    auto* button = row->AddComponent<Button>();
    button->targetGraphic = img;
    return row->AddComponent<T>();
}
}  // namespace

// A child marked as destroyed can still be in the list, so it is skipped. ComputePanelHeight uses
// the answer to leave out a group whose rows are all hidden.
bool SettingsElementsGroup::IsGroupActive() const {
    for (auto& c : node()->children())
        if (!c->IsDestroyed() && c->activeSelf()) return true;
    return false;
}

// Fills in the pointers before it calls the virtual methods, so a derived Init can use `button`.
// Deselect runs ahead of Init, which means a toggle hides its selection image before it draws its
// state. Without a Button on the node the row is set up but takes no clicks.
void SettingsButtonBase::Start() {
    rectTransform = RectTransform::Of(node());
    button = node()->GetComponent<Button>();
    if (button) button->onClick.Subscribe([this] { OnClick(); });
    IsSelected = false;
    Deselect();
    Init();
}

// With an empty address the tap does nothing and makes no sound.
void SettingsLinkButton::OnClick() {
    if (url.empty()) return;
    engine::OpenURL(url);
    ButtonSound();
}

void SettingsActionButton::OnClick() {
    ButtonSound();
    if (action) action();
}

// The legal pages exist only in builds that name them: no link, no row.
void SettingsPrivacyButton::Init() { node()->SetActive(!url.empty()); }

void SettingsPrivacyButton::OnClick() {
    if (url.empty()) return;
    engine::OpenURL(url);
    ButtonSound();
}

void SettingsRestoreButton::OnClick() {
    ButtonSound();
    UISettings::ShowTip(Tip);
}

// Runs from Init and from every Update, so the row follows signOutRunning without needing an
// event. While that hook is unset, SignOutRunning gives false and the row stays tappable.
void SettingsSignOutButton::Refresh() {
    if (button) button->interactable = !UISettings::SignOutRunning();
}

void SettingsSignOutButton::OnClick() {
    if (UISettings::SignOutRunning()) return;
    // Untappable at once; a sign-out refused on the spot (with its tip) leaves the row tappable
    // again from the next frame.
    if (button) button->interactable = false;
    ButtonSound();
    if (UISettings::signOut) UISettings::signOut();
}

void UISettings::ShowTip(const std::string& text) {
    if (showTip) {
        showTip(text);
        return;
    }
    FloatingTextOptions options;
    options.MergeKey = "settings_tip";
    options.Duration = 2.5f;
    FloatingTextController::Show(text, std::move(options));
}

void SettingsSoundToggleButton::Init() {
    if (universal) {
        auto all = engine::Audio::AllTypes();
        availableAudioTypes.assign(all.begin(), all.end());
    }
    // The real state comes from the audio settings; the default of isActive is only a placeholder
    // until here.
    isActive = State();
    Redraw();
}

// The universal switch is on only when every type is on, so a single muted type turns it off. An
// empty type list would give true, which is why OnEnable fills the list before it asks.
bool SettingsSoundToggleButton::State() const {
    auto& audio = engine::Audio::Instance();
    if (!universal) return audio.IsActive(type);
    for (auto t : availableAudioTypes)
        if (!audio.IsActive(t)) return false;
    return true;
}

// Relies on the stored isActive, so that must be refreshed from State first. If one type is on and
// another off, isActive is false and the loop finds the active one: partly on. If all are off, the
// loop finds none and the switch is plainly off.
bool SettingsSoundToggleButton::IsPartlyOn() const {
    if (!universal || isActive) return false;
    auto& audio = engine::Audio::Instance();
    for (auto t : availableAudioTypes)
        if (audio.IsActive(t)) return true;
    return false;
}

void SettingsSoundToggleButton::Redraw() {
    // Turning one kind of sound off must not make the main switch read "off" while the game
    // still plays sounds: a mixed state has a look of its own, the knob halfway.
    const bool partly = IsPartlyOn();
    if (imageRef) imageRef->emoji = isActive ? activeSprite : partly ? partialSprite : disableSprite;
    // These paths must match the node names given in Create. If the knob is not found, the track
    // keeps its colour too.
    if (auto* knob = node()->Find("Visual/Switch/Knob")) {
        // The track is 120 wide and the knob 50, so an offset of 30 to either side leaves 60 - 30
        // - 25 = 5 units between the knob and the end of the track.
        RectTransform::Of(knob)->anchoredPosition = {isActive ? 30.0f : partly ? 0.0f : -30.0f, 0};
        if (auto* track = node()->Find("Visual/Switch")) {
            track->GetComponent<Image>()->color = isActive ? Theme::Go
                                                  : partly ? engine::Color::FromRgb(0xA9D7A0)
                                                           : engine::Color::FromRgb(0xC9BBA5);
        }
    }
}

void SettingsSoundToggleButton::OnEnable() {
    if (universal && availableAudioTypes.empty()) {
        auto all = engine::Audio::AllTypes();
        availableAudioTypes.assign(all.begin(), all.end());
    }
    // Volumes may have changed while the row was disabled and had no listener, so the state is
    // read afresh.
    isActive = State();
    Redraw();
    volumeListener_ = engine::Audio::Instance().onVolumeChanged.Subscribe([this](engine::AudioType t, float) {
        if (universal || t == type) {
            isActive = State();
            Redraw();
        }
    });
}

// Ends the subscription made in OnEnable, whose lambda holds `this`; each enable makes a new one,
// so leaving it would stack up listeners.
void SettingsSoundToggleButton::OnDisable() {
    engine::Audio::Instance().onVolumeChanged.Unsubscribe(volumeListener_);
    volumeListener_ = {};
}

void SettingsSoundToggleButton::OnClick() {
    isActive = !isActive;
    auto& audio = engine::Audio::Instance();
    // Worked out before the loop, because a volume event raised by SetVolume comes back through
    // the listener and rewrites isActive. When two muted types are turned on, the first event
    // finds the second still off and sets isActive to false; the loop must still send 1 to the
    // second.
    const float volume = isActive ? 1.0f : 0.0f;
    if (universal)
        for (auto t : availableAudioTypes) audio.SetVolume(t, volume);
    else
        audio.SetVolume(type, volume);
    Redraw();
    ButtonSound();
}

void SettingsSoundToggleButton::Select() {
    SettingsButtonBase::Select();
    if (!selectionImage) return;
    selectionImage->node()->SetActive(true);
    selectionImage->color.a = 0;
    auto* img = selectionImage;
    // The lambdas hold a bare pointer to the image, so the tween is linked to this row's life.
    // Making the image the target lets Deselect kill the fade.
    TweenManager::Instance()
        .To([img] { return img->color.a; }, [img](float a) { img->color.a = a; }, 0.2f, 0.2f)
        .SetUnscaled()
        .SetTarget(img)
        .SetLink(LifeToken());
}

// The fade is killed before the alpha is reset, or it would go on raising it.
void SettingsSoundToggleButton::Deselect() {
    SettingsButtonBase::Deselect();
    if (!selectionImage) return;
    TweenManager::Instance().Kill(selectionImage);
    selectionImage->color.a = 0;
    selectionImage->node()->SetActive(false);
}

void SettingsPanelButton::Start() {
    if (auto* b = node()->GetComponent<Button>())
        b->onClick.Subscribe([] {
            UIController::ShowPage<UISettings>();
            ButtonSound();
        });
}

// Fills in the page's pointers, which Init, the layout and the animations use without a null
// check. The order in which rows are added is their order on screen, because LayoutRows stacks the
// children as they come.
UISettings* UISettings::Create(engine::Node* parent) {
    // The height of 900 lasts only until OnShow computes one from the rows.
    PopupFrame frame = PopupFrame::Build(parent, "Settings", "Settings", {880, 900}, engine::Color{0.16f, 0.12f, 0.08f, 0.55f});
    engine::Node* root = frame.root;
    auto* page = root->AddComponent<UISettings>();
    page->surface()->sortingOrder = 100;
    page->backgroundImage = frame.background;
    page->panelRectTransform = frame.panel;
    page->closeButton = frame.closeButton;
    engine::Node* panel = frame.panel->node();

    engine::Node* content = CreateUINode("Content", panel);
    page->contentRectTransform = RectTransform::Of(content);
    page->contentRectTransform->anchorMin = {0, 0};
    page->contentRectTransform->anchorMax = {1, 0};
    page->contentRectTransform->pivot = {0.5f, 0};
    page->contentRectTransform->anchoredPosition = {0, kTitleArea};
    page->contentRectTransform->sizeDelta = {0, 50};  // the margin under the rows

    // Sound: one switch for everything, then one per kind of sound.
    engine::Node* sound = CreateUINode("Sound Group", content);
    sound->AddComponent<SettingsElementsGroup>();
    RectTransform::Of(sound)->Anchor({0.5f, 0}, {0, 0}, {780, 0});
    auto addToggle = [&](engine::Node* parentRow, const std::string& name, const std::string& label, bool universal,
                         engine::AudioType type) {
        auto* t = AddRow<SettingsSoundToggleButton>(parentRow, name, "🔊", label);
        t->universal = universal;
        t->type = type;
        engine::Node* visual = t->node()->Find("Visual");
        t->imageRef = visual->Find("Icon")->GetComponent<Image>();
        engine::Node* track = CreatePanel("Switch", visual, Theme::Go, 30);
        // The switch, the knob and the selection image take no raycasts, so a tap on them still
        // goes to the row.
        track->GetComponent<Image>()->raycastTarget = false;
        RectTransform::Of(track)->Anchor({1, 0.5f}, {-30, 0}, {120, 60});
        engine::Node* knob = CreatePanel("Knob", track, engine::Color{1, 1, 1, 1});
        knob->GetComponent<Image>()->shape = Image::Shape::Circle;
        knob->GetComponent<Image>()->raycastTarget = false;
        RectTransform::Of(knob)->Anchor({0.5f, 0.5f}, {30, 0}, {50, 50});
        engine::Node* sel = CreatePanel("Selection", visual, engine::Color{1, 1, 1, 0}, 30);
        RectTransform::Of(sel)->Stretch();
        sel->GetComponent<Image>()->raycastTarget = false;
        t->selectionImage = sel->GetComponent<Image>();
    };
    // A universal toggle ignores the type passed here and works on the list of all types.
    addToggle(sound, "Sound Toggle", "Sound", true, engine::AudioType::Sfx);
    addToggle(sound, "Effects Toggle", "Effects", false, engine::AudioType::Sfx);
    addToggle(sound, "Interface Sounds Toggle", "Interface sounds", false, engine::AudioType::Ui);

    const auto& settings = AppSettings::Current();
    auto* help = AddRow<SettingsLinkButton>(content, "Help Button", "❓", "How to play");
    help->url = settings.helpUrl;
    if (help->url.empty()) help->node()->SetActive(false);
    auto* privacy = AddRow<SettingsPrivacyButton>(content, "Privacy Button", "🔒", "Privacy policy");
    privacy->url = settings.privacyUrl;
    // Set here as well as in the row's own Init, so that a layout made before Init runs already
    // leaves the row out.
    privacy->node()->SetActive(!privacy->url.empty());
    auto* terms = AddRow<SettingsTermsButton>(content, "Terms Button", "📜", "Terms of service");
    terms->url = settings.termsUrl;
    terms->node()->SetActive(!terms->url.empty());
    // Decided once: a hook set after the page is built adds no row. The action looks at the hook
    // again at each tap, so it runs the current one and does nothing if it was cleared.
    if (openGiftCode) {
        auto* gift = AddRow<SettingsActionButton>(content, "Gift Code Button", "🎁", "Gift code");
        gift->action = [] {
            if (openGiftCode) openGiftCode();
        };
    }
    AddRow<SettingsRestoreButton>(content, "Restore Button", "♻️", "Restore purchases");
    // Built in every case: the account module may set the hook after the page exists.
    page->signOutRow_ = AddRow<SettingsSignOutButton>(content, "Sign Out Button", "🚪", "Sign out")->node();
    page->signOutRow_->SetActive(static_cast<bool>(signOut));
    return page;
}

void UISettings::Init() {
    closeButton->onClick.Subscribe([this] {
        ButtonSound();
        UIController::HidePage(this);
    });
    if (auto* tap = backgroundImage->node()->GetComponent<TapReceiver>())
        tap->onTap.Subscribe([this] { UIController::HidePage(this); });
    // The alpha and the height set by Create are kept before any slide changes them, as they are
    // the values each SlideIn has to end at.
    fadeIntensity = backgroundImage->color.a;
    restY_ = panelRectTransform->anchoredPosition.y;
}

// Needs LayoutRows to have run, since a group's height is the one written there. With the three
// sound rows and only the restore row below them the result is 50 + 3 * 142 + 142 = 618, to which
// the callers add kTitleArea for a panel of 798.
float UISettings::ComputePanelHeight() const {
    // Starts with the margin under the rows, which Create stored as the content's own height.
    float height = std::abs(contentRectTransform->sizeDelta.y);
    for (auto& child : contentRectTransform->node()->children()) {
        if (child->IsDestroyed()) continue;
        auto* rt = RectTransform::Of(child.get());
        if (!rt) continue;
        if (auto* group = child->GetComponent<SettingsElementsGroup>()) {
            if (child->activeSelf() && group->IsGroupActive()) height += rt->sizeDelta.y;
        } else if (child->activeSelf()) {
            height += rt->sizeDelta.y;
        }
    }
    return height;
}

void UISettings::UpdateRowVisibility() {
    const bool wanted = static_cast<bool>(signOut);
    // LateUpdate comes here every frame while the page is displayed, so SetActive is called only
    // on a real change.
    if (signOutRow_ && signOutRow_->activeSelf() != wanted) signOutRow_->SetActive(wanted);
}

void UISettings::LayoutRows() {
    // Rows stack from the top of the content; a group stacks its own rows.
    auto stack = [](engine::Node* parent) {
        float y = 0;
        for (auto& child : parent->children()) {
            if (child->IsDestroyed() || !child->activeSelf()) continue;
            auto* rt = RectTransform::Of(child.get());
            rt->anchorMin = rt->anchorMax = rt->pivot = {0.5f, 0};
            rt->anchoredPosition = {0, y};
            y += rt->sizeDelta.y;
        }
        return y;
    };
    // Groups come first, because the outer stack below reads the heights set here. Three sound
    // rows make the group 426 high, so the next active row starts at 426.
    for (auto& child : contentRectTransform->node()->children())
        if (child->GetComponent<SettingsElementsGroup>()) RectTransform::Of(child.get())->sizeDelta = {780, stack(child.get())};
    stack(contentRectTransform->node());
}

void UISettings::LateUpdate() {
    // Rows may appear or hide while the page is open (a sign-in enabling the sign-out row).
    if (!IsPageDisplayed()) return;
    UpdateRowVisibility();
    LayoutRows();
    panelRectTransform->sizeDelta.y = kTitleArea + ComputePanelHeight();
}

// UIController::ShowPage turns the canvas on after this returns, so the rows are placed and the
// panel has its height before the page is seen.
void UISettings::OnShow() {
    engine::Checkpoint::Log("Settings opened");
    UpdateRowVisibility();
    LayoutRows();
    panelRectTransform->sizeDelta.y = kTitleArea + ComputePanelHeight();
    page_anim::SlideIn(this, panelRectTransform, backgroundImage, restY_, kSlide, fadeIntensity, 0.3f,
                       [this] { NotifyOpened(); });
}

// The page reports itself closed from the callback, when the animation is over, and not at the
// start of the slide.
void UISettings::OnHide() {
    page_anim::SlideOut(this, panelRectTransform, backgroundImage, restY_, kSlide, 0.3f, [this] { NotifyClosed(); });
}

}  // namespace game
