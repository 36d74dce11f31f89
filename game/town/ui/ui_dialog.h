#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/node.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class CanvasGroup;
class Image;
class RectTransform;
class ScrollRect;
class Text;
}  // namespace engine::ui

namespace game {

class DialogData;
class DialogStep;
class UIDialogStepView;

// The chat-like story page: steps appear one by one, a tap continues, the skip button runs to
// the end. Its dialog completes exactly once however the page closes: after the last step, hidden
// from outside, unloaded with the pages or destroyed with the scene.
class UIDialog : public UIPage {
public:
    static constexpr const char* MESSAGE_SOUND = "message_appear";

    static UIDialog* Create(engine::Node* parent);

    engine::ui::Text* titleText = nullptr;
    engine::ui::RectTransform* content = nullptr;
    engine::ui::ScrollRect* scrollView = nullptr;
    engine::Node* tapArea = nullptr;
    engine::ui::Button* skipButton = nullptr;
    engine::ui::CanvasGroup* group = nullptr;
    bool instantTyping = false;

    void Init() override;
    void OnShow() override;
    void OnHide() override;
    void OnUnload() override;
    void OnDestroy() override;

    void Play(std::shared_ptr<DialogData> dialog, std::function<void()> onComplete);
    void TapToContinue();
    void Skip();

    const DialogData* CurrentDialog() const { return dialog_.get(); }
    int StepIndex() const { return index_; }
    UIDialogStepView* CurrentView() const { return currentView_; }
    std::vector<UIDialogStepView*> StepViews() const;

private:
    void Advance();
    void AppendStep(const DialogStep& step, bool animated, bool withSound);
    void ClearViews();
    void Close();
    void Complete(uint64_t play);
    void RunDeferred();

    std::shared_ptr<DialogData> dialog_;
    std::function<void()> onComplete_;
    std::function<void()> deferred_;  // the callback of a dialog the page was unloaded under
    uint64_t play_ = 0;  // which Play the callbacks of a hide belong to
    int index_ = -1;
    UIDialogStepView* currentView_ = nullptr;
    bool closing_ = false;
};

}  // namespace game
