#pragma once
#include <string>

#include "engine/core/node.h"
#include "game/boot/loading_graphics.h"

namespace engine::ui {
class Button;
class CanvasGroup;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// The drawn loading screen: a bar with its percentage, the message, and the "Retry Button"
// shown instead of the bar when a loading step failed.
class LoadingGraphicsBehavior : public engine::Component, public ILoadingGraphics {
public:
    static constexpr float FADE_DURATION = 0.6f;

    // Builds the screen under parent and returns its behaviour.
    static LoadingGraphicsBehavior* Create(engine::Node* parent);

    void Init(GameLoading* gameLoading) override;
    void SetLoadingState(float progress, const std::string& message) override;
    void ShowErrorMessage(const std::string& message) override;
    void HideErrorMessage() override;
    void ShowFatalError(const std::string& message) override;
    void OnLoadingFinished() override;

    float progress() const { return progress_; }
    const std::string& message() const;
    bool errorShown() const { return errorShown_; }
    bool fatalErrorShown() const { return fatalErrorShown_; }
    const std::string& percentageText() const;

private:
    GameLoading* loading_ = nullptr;
    engine::ui::CanvasGroup* group_ = nullptr;
    engine::Node* bar_ = nullptr;
    engine::ui::Image* barFill_ = nullptr;
    engine::ui::Text* percentage_ = nullptr;
    engine::ui::Text* messageLabel_ = nullptr;
    engine::ui::Button* retry_ = nullptr;
    float progress_ = 0;
    bool errorShown_ = false;
    bool fatalErrorShown_ = false;
};

}  // namespace game
