#pragma once
#include <string>

#include "engine/core/node.h"
#include "game/core/pre_initializable.h"

namespace engine::ui {
class CanvasGroup;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// Toasts and a blocking loading panel.
class ISystemMessage {
public:
    virtual ~ISystemMessage() = default;
    virtual void Init() = 0;
    virtual void ShowMessage(const std::string& message, float duration = 2.5f) = 0;
    virtual void ShowLoadingPanel() = 0;
    virtual void ChangeLoadingMessage(const std::string& message) = 0;
    virtual void HideLoadingPanel() = 0;
};

// Static entry point used by any code; forwards to the registered view.
class SystemMessage {
public:
    static void Register(ISystemMessage* impl) { impl_ = impl; }
    static void Unregister(ISystemMessage* impl) {
        if (impl_ == impl) impl_ = nullptr;
    }
    static bool IsAvailable() { return impl_ != nullptr; }
    static void ShowMessage(const std::string& message, float duration = 2.5f);
    static void ShowLoadingPanel();
    static void ChangeLoadingMessage(const std::string& message);
    static void HideLoadingPanel();

private:
    static inline ISystemMessage* impl_ = nullptr;
};

// On the start-up object: finds the message view below it and registers it.
class SystemMessagePreInitializer : public engine::Component, public IPreInitializable {
public:
    void PreInit() override;
};

// The view: a toast near the top of the screen and a dimmed panel with a spinner.
class SystemMessageBehavior : public engine::Component, public ISystemMessage {
public:
    static SystemMessageBehavior* Create(engine::Node* parent);

    void Init() override;
    void ShowMessage(const std::string& message, float duration = 2.5f) override;
    void ShowLoadingPanel() override;
    void ChangeLoadingMessage(const std::string& message) override;
    void HideLoadingPanel() override;
    void Update() override;
    void OnDestroy() override;

    bool messageShown() const;
    std::string messageText() const;
    bool loadingPanelShown() const;
    std::string loadingPanelText() const;

private:
    void FadeOutMessage(float duration);
    void StopMessageAnimation();
    engine::Node* messagePanel_ = nullptr;
    engine::ui::CanvasGroup* messageGroup_ = nullptr;
    engine::ui::Text* messageText_ = nullptr;
    engine::Node* loadingPanel_ = nullptr;
    engine::ui::Text* loadingText_ = nullptr;
    engine::ui::RectTransform* spinner_ = nullptr;
    uint64_t messageGeneration_ = 0;
};

}  // namespace game
