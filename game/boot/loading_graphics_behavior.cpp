/*
 * Builds the loading screen's nodes in code and switches them between three looks: a progress bar
 * with a message, a retry button with a message, and a message alone for a fatal error. Create has
 * to come first, because it fills the pointers that the other methods use without checking. Init
 * then ties the retry button to the loader and resets the bar. The loader pushes progress and
 * errors in; the screen calls back into it when retry is pressed and when the closing fade has
 * ended.
 */
#include "game/boot/loading_graphics_behavior.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/tween/tween_manager.h"
#include "engine/ui/widgets.h"
#include "game/boot/game_loading.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::Vec2;

LoadingGraphicsBehavior* LoadingGraphicsBehavior::Create(engine::Node* parent) {
    engine::Node* root = CreateCanvas("Loading Screen", 1000, parent);
    auto* view = root->AddComponent<LoadingGraphicsBehavior>();
    view->group_ = root->AddComponent<CanvasGroup>();

    // Background: covers the whole screen whatever its shape.
    engine::Node* bg = CreatePanel("Background", root, Theme::Cream);
    RectTransform::Of(bg)->Stretch();
    auto* bgImage = bg->GetComponent<Image>();
    bgImage->hasGradient = true;
    bgImage->gradientBottom = engine::Color::FromRgb(0xF6DDB0);

    engine::Node* sun = CreatePanel("Glow", root, engine::Color::FromRgb(0xFFE7B8, 0.9f));
    sun->GetComponent<Image>()->shape = Image::Shape::Circle;
    sun->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(sun)->Anchor({0.5f, 0.3f}, {0, 0}, {500, 500});

    Image* teapot = CreateEmoji("Logo", root, "🫖");
    RectTransform::Of(teapot->node())->Anchor({0.5f, 0.3f}, {0, 0}, {320, 320});

    Text* title = CreateText("Title", root, "Mergeshire", 120, Theme::Ink, true);
    RectTransform::Of(title->node())->Anchor({0.5f, 0.5f}, {0, -20}, {980, 150});
    Text* subtitle = CreateText("Subtitle", root, "Tea, town and a little magic", 46, Theme::InkSoft);
    RectTransform::Of(subtitle->node())->Anchor({0.5f, 0.5f}, {0, 90}, {980, 70});

    // Progress bar with its percentage.
    view->bar_ = CreatePanel("Bar", root, Theme::CreamDark, 34);
    RectTransform::Of(view->bar_)->Anchor({0.5f, 0.72f}, {0, 0}, {780, 68});
    auto* track = view->bar_->GetComponent<Image>();
    track->outlineThickness = 4;
    track->outlineColor = engine::Color::FromRgb(0xE2CBA0);
    engine::Node* fill = CreatePanel("Fill", view->bar_, Theme::Go, 30);
    RectTransform::Of(fill)->Stretch(6, 6, 6, 6);
    view->barFill_ = fill->GetComponent<Image>();
    view->barFill_->fillHorizontal = true;
    // The fill follows fillAmount, from 0 for empty to 1 for full, so SetLoadingState moves the
    // bar without touching its layout.
    view->barFill_->fillAmount = 0;
    view->barFill_->hasGradient = true;
    view->barFill_->gradientBottom = Theme::GoDark;
    view->percentage_ = CreateText("Percentage", view->bar_, "0%", 40, engine::Color{1, 1, 1, 1}, true);
    RectTransform::Of(view->percentage_->node())->Stretch();

    view->messageLabel_ = CreateText("Message", root, "Loading..", 48, Theme::InkSoft);
    RectTransform::Of(view->messageLabel_->node())->Anchor({0.5f, 0.72f}, {0, 100}, {900, 80});

    // The button shares the bar's anchor and offset, so the bar and the button must not be active
    // together; it starts hidden.
    view->retry_ = CreateButton("Retry Button", root, "Retry", Theme::Go, 56);
    RectTransform::Of(view->retry_->node())->Anchor({0.5f, 0.72f}, {0, 0}, {440, 130});
    view->retry_->node()->SetActive(false);
    return view;
}

void LoadingGraphicsBehavior::Init(GameLoading* gameLoading) {
    // The loader is not owned and may be null, which both callbacks check. Call Init once per
    // screen, since each call subscribes another retry handler.
    loading_ = gameLoading;
    // The canvas stretches over the screen and the background covers it, so any window shape fits.
    retry_->onClick.Subscribe([this] {
        if (loading_) loading_->RetryConnection();
    });
    retry_->node()->SetActive(false);
    bar_->SetActive(true);
    SetLoadingState(0, "Loading..");
}

void LoadingGraphicsBehavior::SetLoadingState(float progress, const std::string& message) {
    progress_ = progress;
    barFill_->fillAmount = engine::Clamp01(progress);
    // The fraction is rounded to the nearest whole percent: 0.456 reads 46%, and 0.996 already
    // reads 100%.
    percentage_->text = fmt::format("{}%", static_cast<int>(std::lround(progress * 100.0f)));
    messageLabel_->text = message;
}

// progress_ and the fill stay as they were, so the bar comes back at the same point after
// HideErrorMessage.
void LoadingGraphicsBehavior::ShowErrorMessage(const std::string& message) {
    errorShown_ = true;
    bar_->SetActive(false);
    retry_->node()->SetActive(true);
    messageLabel_->text = message;
}

void LoadingGraphicsBehavior::ShowFatalError(const std::string& message) {
    errorShown_ = true;
    // A fatal error is final for this screen: no method here clears the flag or restores the
    // message layout changed below.
    fatalErrorShown_ = true;
    bar_->SetActive(false);
    retry_->node()->SetActive(false);
    // Room for a file name and its field: several lines, smaller type, shrunk to fit.
    messageLabel_->fontSize = 38;
    // With markup off, angle brackets in an error text appear as they are written.
    messageLabel_->richText = false;
    RectTransform::Of(messageLabel_->node())->Anchor({0.5f, 0.72f}, {0, 60}, {960, 460});
    messageLabel_->text = message;
}

void LoadingGraphicsBehavior::HideErrorMessage() {
    errorShown_ = false;
    bar_->SetActive(true);
    retry_->node()->SetActive(false);
    messageLabel_->text = "Loading..";
}

void LoadingGraphicsBehavior::OnLoadingFinished() {
    // Input goes off before the fade starts, so a press during the fade cannot trigger a retry.
    group_->interactable = false;
    auto* group = group_;
    // Unscaled time lets the fade finish even if the game's time scale is 0, and the link ties the
    // tween to this component's life, since its completion callback uses this. The loader hears
    // about the end after the 0.6 second fade, not when loading itself is done.
    engine::tween::TweenManager::Instance()
        .To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 0.0f, FADE_DURATION)
        .SetUnscaled()
        .SetTarget(group)
        .SetLink(LifeToken())
        .OnComplete([this] {
            if (loading_) loading_->OnLoadingFinished();
        });
}

const std::string& LoadingGraphicsBehavior::message() const { return messageLabel_->text; }
const std::string& LoadingGraphicsBehavior::percentageText() const { return percentage_->text; }

}  // namespace game
