#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/types.h"
#include "engine/platform/audio.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// A row that groups other rows; it counts as shown when one of its direct children is.
class SettingsElementsGroup : public engine::Component {
public:
    bool IsGroupActive() const;
};

class SettingsButtonBase : public engine::Component {
public:
    engine::ui::RectTransform* rectTransform = nullptr;
    engine::ui::Button* button = nullptr;
    bool IsSelected = false;

    virtual void Init() = 0;
    virtual void OnClick() = 0;
    virtual void Select() { IsSelected = true; }
    virtual void Deselect() { IsSelected = false; }
    void Start() override;
};

class SettingsLinkButton : public SettingsButtonBase {
public:
    std::string url;
    void Init() override {}
    void OnClick() override;
};

class SettingsPrivacyButton : public SettingsButtonBase {
public:
    std::string url;
    void Init() override;
    void OnClick() override;
};

class SettingsTermsButton : public SettingsPrivacyButton {};

// A row whose click runs what the composition root handed the page (the gift-code popup lives
// in a module the settings page may not know).
class SettingsActionButton : public SettingsButtonBase {
public:
    std::function<void()> action;
    void Init() override {}
    void OnClick() override;
};

// Purchases come back by themselves at every sign-in; a restore button that did nothing would
// leave the player wondering, so this row says how it works instead.
class SettingsRestoreButton : public SettingsButtonBase {
public:
    static constexpr const char* Tip = "Purchases are restored each time you sign in";
    void Init() override {}
    void OnClick() override;
};

// Signs the player out through UISettings::signOut. The row stays untappable while a sign-out
// runs: a second tap would start another one over the first.
class SettingsSignOutButton : public SettingsButtonBase {
public:
    void Init() override { Refresh(); }
    void OnClick() override;
    void Update() override { Refresh(); }

private:
    void Refresh();
};

// Turns one audio type (or, when universal, every type) on and off.
class SettingsSoundToggleButton : public SettingsButtonBase {
public:
    bool universal = false;
    engine::AudioType type = engine::AudioType::Sfx;
    engine::ui::Image* imageRef = nullptr;
    engine::ui::Image* selectionImage = nullptr;
    std::string activeSprite = "🔊";
    std::string disableSprite = "🔇";
    // The universal switch while some kinds of sound are on and others off: it is not "on" (a
    // tap turns everything on), but neither is the game silent.
    std::string partialSprite = "🔉";
    bool isActive = true;
    std::vector<engine::AudioType> availableAudioTypes;

    void Init() override;
    void OnClick() override;
    void Select() override;
    void Deselect() override;
    void OnEnable() override;
    void OnDisable() override;
    bool State() const;
    // Universal only: some available types are on, some off.
    bool IsPartlyOn() const;

private:
    void Redraw();
    engine::Subscription volumeListener_;
};

// The button elsewhere in the interface that opens the settings page.
class SettingsPanelButton : public engine::Component {
public:
    void Start() override;
};

// The settings popup: a dimmed background and a panel of setting rows that slides in.
class UISettings : public UIPage {
public:
    static UISettings* Create(engine::Node* parent);
    // Opens the gift-code popup; the row is left out while nobody set it.
    static inline std::function<void()> openGiftCode;
    // Starts a sign-out, and whether one is running; the "Sign Out Button" row shows only while
    // signOut is set (the account module sets both).
    static inline std::function<void()> signOut;
    static inline std::function<bool()> signOutRunning;
    // Shows a short tip to the player the way the host's messages are shown; unset, the tip is
    // an in-game notice.
    static inline std::function<void(const std::string&)> showTip;
    static bool SignOutRunning() { return signOutRunning && signOutRunning(); }
    static void ShowTip(const std::string& text);

    engine::ui::Image* backgroundImage = nullptr;
    engine::ui::RectTransform* panelRectTransform = nullptr;
    engine::ui::RectTransform* contentRectTransform = nullptr;
    engine::ui::Button* closeButton = nullptr;
    float fadeIntensity = 0.55f;

    bool IsPopup() const override { return true; }
    void Init() override;
    void OnShow() override;
    void OnHide() override;
    void LateUpdate() override;
    engine::ui::RectTransform* ContentRectTransform() const { return contentRectTransform; }
    // The panel height for the rows shown now.
    float ComputePanelHeight() const;

private:
    void LayoutRows();
    // Rows whose presence follows hooks that may be set after the page was built.
    void UpdateRowVisibility();
    float restY_ = 0;
    engine::Node* signOutRow_ = nullptr;
};

}  // namespace game
