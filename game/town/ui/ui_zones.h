#pragma once
#include <vector>

#include "engine/core/node.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class Image;
class RectTransform;
class ScrollRect;
}  // namespace engine::ui

namespace game {

class UIZoneCard;

// The zone list: a card per configured zone; an open zone's card takes the player there under
// the full-screen cover.
class UIZones : public UIPage {
public:
    static constexpr float BACKGROUND_FADE = 0.2f;

    static UIZones* Create(engine::Node* parent);
    static void Show();

    engine::ui::Image* backgroundImage = nullptr;
    engine::ui::RectTransform* panelRectTransform = nullptr;
    engine::ui::Button* closeButton = nullptr;
    engine::ui::ScrollRect* scrollView = nullptr;
    float bottomMargin = 100;
    float overlayDuration = 0.3f;
    float listSpacing = 0;
    float fadeIntensity = 0.55f;

    bool IsPopup() const override { return true; }
    void Init() override;
    void OnShow() override;
    void OnHide() override;

    const std::vector<UIZoneCard*>& Cards() const { return cards_; }
    UIZoneCard* FindCard(const std::string& zoneId) const;
    void RefreshCards();
    // Where the list scrolls to show the current zone (0 = bottom); none when it cannot scroll.
    float ScrollTarget(float contentHeight, float viewportHeight) const;
    bool IsSwitching() const { return switching_; }

private:
    void OnCardClicked(UIZoneCard* card);
    void Close();

    std::vector<UIZoneCard*> cards_;
    float cardStep_ = 0;
    float restY_ = 0;
    bool switching_ = false;
};

}  // namespace game
