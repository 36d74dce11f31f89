/*
 * Builds the story page and runs one dialog at a time through it. Play stores the dialog with its
 * callback, then Advance, taps and Skip move index_ forward while AppendStep turns steps into
 * views in the scroll list. A non-empty onComplete_ doubles as the sign that a dialog is running,
 * and play_ numbers the runs, so a late hide callback cannot finish a newer dialog.
 */
#include "game/town/ui/ui_dialog.h"

#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/town/character_controller.h"
#include "game/town/dialog_controller.h"
#include "game/town/dialog_data.h"
#include "game/town/ui/ui_dialog_step_view.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;

namespace {
constexpr float kFade = 0.2f;
}

UIDialog* UIDialog::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Dialog", parent);
    RectTransform::Of(root)->Stretch();
    auto* page = root->AddComponent<UIDialog>();
    page->surface()->sortingOrder = 90;
    page->group = page->tapReceiver();

    // Every tap on the page continues the story, except on the skip button.
    engine::Node* background = CreatePanel("Tap Area", root, Theme::Shade);
    RectTransform::Of(background)->Stretch();
    background->AddComponent<TapReceiver>();
    page->tapArea = background;

    engine::Node* panel = CreatePanel("Panel", root, Theme::Cream, 56, 30);
    RectTransform::Of(panel)->Stretch(20, 420, 20, 60);
    // The panel lies over the tap area, so it needs a receiver of its own; Init subscribes both.
    panel->AddComponent<TapReceiver>();

    page->titleText = CreateText("Title", panel, "", 60, Theme::Ink, true);
    RectTransform::Of(page->titleText->node())->Anchor({0.5f, 0}, {0, 40}, {760, 90});

    page->scrollView = CreateScrollView("Scroll View", panel);
    RectTransform::Of(page->scrollView->node())->Stretch(10, 150, 10, 20);
    page->content = page->scrollView->content;

    page->skipButton = CreateButton("Skip Button", root, "Skip", Theme::Go, 44);
    RectTransform::Of(page->skipButton->node())->Anchor({1, 0}, {-40, 300}, {240, 100});
    return page;
}

void UIDialog::Init() {
    DialogController::RegisterPanel(this);
    // The panel has no field and is reached as the parent of the title. Moving the title under
    // another node would lose the taps on the panel.
    for (engine::Node* n : {tapArea, titleText->node()->parent()}) {
        if (auto* tap = n ? n->GetComponent<TapReceiver>() : nullptr) tap->onTap.Subscribe([this] { TapToContinue(); });
    }
    skipButton->onClick.Subscribe([this] { Skip(); });
}

// Delivers whatever callback is still waiting: one of a running dialog, or one parked by OnUnload
// whose delayed call dies with the page.
void UIDialog::OnDestroy() {
    DialogController::UnregisterPanel(this);
    Complete(play_);
    RunDeferred();
}

void UIDialog::OnShow() {
    page_anim::Show(this, group, nullptr, kFade, [this] { NotifyOpened(); });
}

void UIDialog::OnHide() {
    // The run number is captured when the hide starts. If Play begins another dialog during the
    // fade, play_ has moved on and Complete ignores this call.
    page_anim::Hide(this, group, nullptr, kFade, [this, play = play_] {
        ClearViews();
        NotifyClosed();
        Complete(play);
    });
}

void UIDialog::OnUnload() {
    ClearViews();
    if (!onComplete_) return;
    // The page is still marked shown while it unloads, so a next dialog started from the
    // callback would be hidden right after; the callback runs on the next frame instead.
    ++play_;
    // With onComplete_ emptied here, taps, Skip and a hide that ends later find no running dialog,
    // so the callback is left to RunDeferred alone.
    deferred_ = std::move(onComplete_);
    onComplete_ = nullptr;
    closing_ = false;
    engine::tween::TweenManager::Instance().DelayedCall(0, [this] { RunDeferred(); }, true).SetLink(LifeToken());
}

// The field is emptied before the call, because the callback may start another dialog and Play
// calls RunDeferred again.
void UIDialog::RunDeferred() {
    auto callback = std::move(deferred_);
    deferred_ = nullptr;
    if (callback) callback();
}

void UIDialog::Play(std::shared_ptr<DialogData> dialog, std::function<void()> onComplete) {
    // A caller that did not wait for the last dialog still gets its callback once.
    Complete(play_);
    // Both old callbacks run before the new one is stored; otherwise Complete would fire the new
    // one at once.
    RunDeferred();
    ++play_;
    // A null dialog completes right away and the page is not shown.
    if (!dialog) {
        if (onComplete) onComplete();
        return;
    }
    dialog_ = std::move(dialog);
    onComplete_ = std::move(onComplete);
    closing_ = false;
    // Advance increments first, so -1 makes it begin with step 0.
    index_ = -1;
    titleText->text = dialog_->chapterTitle;
    ClearViews();
    UIController::ShowPage(this);
    Advance();
}

// While a view animates, a tap only finishes it and the next tap continues. Only image steps
// report an animation; a message or thought lets the tap go straight on, even while it springs in.
void UIDialog::TapToContinue() {
    if (!onComplete_ || closing_) return;
    if (currentView_ && currentView_->IsAnimating()) currentView_->CompleteInstant();
    else Advance();
}

// With three skippable steps and index_ at 0, one skip adds steps 1 and 2 and the page stays open
// on the last. The next skip finds 2 + 1 >= 3 and closes.
void UIDialog::Skip() {
    if (!onComplete_ || closing_) return;
    const int count = static_cast<int>(dialog_->steps.size());
    if (index_ + 1 >= count) {
        index_ = count;
        Close();
        return;
    }
    // Skippable steps land at once, only the last with its sound; a step that may not be
    // skipped plays normally and the skip stops there.
    while (index_ + 1 < count) {
        ++index_;
        const DialogStep& step = *dialog_->steps[index_];
        if (!step.IsSkippable()) {
            AppendStep(step, !instantTyping, true);
            return;
        }
        AppendStep(step, false, index_ == count - 1);
    }
}

// An empty step list closes on the first call, since 0 < 0 fails.
void UIDialog::Advance() {
    if (!onComplete_ || closing_) return;
    ++index_;
    if (index_ < static_cast<int>(dialog_->steps.size())) AppendStep(*dialog_->steps[index_], !instantTyping, true);
    else Close();
}

void UIDialog::AppendStep(const DialogStep& step, bool animated, bool withSound) {
    UIDialogStepView* view = nullptr;
    engine::Node* list = content->node();
    if (auto* m = dynamic_cast<const MessageStep*>(&step)) {
        // The speaker is looked up before the view exists, because the main character's side has
        // to be known in Create.
        const CharacterData* c = m->character.empty() ? nullptr : CharacterController::GetCharacter(m->character);
        auto* v = UIMessageStepView::Create(list, c && c->isMainCharacter);
        v->Setup(*m, c, !animated);
        view = v;
    } else if (auto* t = dynamic_cast<const ThoughtStep*>(&step)) {
        auto* v = UIThoughtStepView::Create(list);
        v->Setup(*t, !animated);
        view = v;
    } else if (auto* i = dynamic_cast<const ImageStep*>(&step)) {
        auto* v = UIImageStepView::Create(list);
        v->Setup(*i, !animated);
        view = v;
    }
    // A step of another type adds no view and no sound, yet index_ has already moved past it.
    if (!view) return;
    currentView_ = view;
    if (withSound) engine::Audio::Instance().Play(MESSAGE_SOUND);
    scrollView->SetVerticalNormalizedPosition(0);
}

std::vector<UIDialogStepView*> UIDialog::StepViews() const {
    std::vector<UIDialogStepView*> out;
    for (const auto& child : content->node()->children()) {
        // Nodes that ClearViews destroyed may still be among the children.
        if (child->IsDestroyed()) continue;
        if (auto* v = child->GetComponent<UIDialogStepView>()) out.push_back(v);
    }
    return out;
}

void UIDialog::ClearViews() {
    currentView_ = nullptr;
    if (!content) return;
    for (const auto& child : content->node()->children())
        if (!child->IsDestroyed()) engine::Node::Destroy(child.get());
}

void UIDialog::Close() {
    // Blocks taps and skips during the fade; Complete or the next Play lifts it.
    closing_ = true;
    // The hide's own end completes the dialog; this callback covers a page that is not shown
    // (no page controller), which closes at once.
    UIController::HidePage(this, [life = LifeToken(), this, play = play_] {
        if (!life.expired()) Complete(play);
    });
}

// The callback is moved out first, so it runs once even when both the hide and Close report the
// same run, and it may itself call Play.
void UIDialog::Complete(uint64_t play) {
    if (play != play_ || !onComplete_) return;
    auto callback = std::move(onComplete_);
    onComplete_ = nullptr;
    closing_ = false;
    callback();
}

}  // namespace game
