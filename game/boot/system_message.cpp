/*
 * Shows short toasts and a blocking loading panel. The static SystemMessage calls forward to the
 * registered view and merely log a warning when there is none; PreInit registers the view, and the
 * view unregisters itself when destroyed. The two panels exclude each other: opening the loading
 * panel ends a toast, and a toast requested while that panel is open is dropped. A generation
 * counter keeps the delayed fade of an old toast from hiding a newer one.
 */
#include "game/boot/system_message.h"

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/boot/save_notices.h"
#include "game/ui/theme.h"

namespace game {

using engine::LogCategory;
using engine::LogManager;
using namespace engine::ui;

namespace {
void NotInitialized(const char* op) {
    LogManager::LogWarning(std::string("[System Message]: ") + op + " called but module is not initialized.",
                           LogCategory::Systems);
}
}  // namespace

void SystemMessage::ShowMessage(const std::string& message, float duration) {
    if (!impl_) return NotInitialized("ShowMessage");
    impl_->ShowMessage(message, duration);
}
void SystemMessage::ShowLoadingPanel() {
    if (!impl_) return NotInitialized("ShowLoadingPanel");
    impl_->ShowLoadingPanel();
}
void SystemMessage::ChangeLoadingMessage(const std::string& message) {
    if (!impl_) return NotInitialized("ChangeLoadingMessage");
    impl_->ChangeLoadingMessage(message);
}
void SystemMessage::HideLoadingPanel() {
    if (!impl_) return NotInitialized("HideLoadingPanel");
    impl_->HideLoadingPanel();
}

void SystemMessagePreInitializer::PreInit() {
    // Before any module can load the save, so that a damaged one is told about.
    SaveNotices::Install();
    auto* view = node()->GetComponentInChildren<ISystemMessage>(true);
    // Without a view the save notices stay subscribed and their texts wait in the queue.
    if (!view) {
        LogManager::LogWarning("[Initializer]: No ISystemMessage found in children — system popups will not work.",
                               LogCategory::Systems);
        return;
    }
    // The order matters: Init hides both panels, so it must run before a queued notice can open a
    // toast, and ShowPending keeps its queue until a view is registered.
    view->Init();
    SystemMessage::Register(view);
    SaveNotices::ShowPending();
}

SystemMessageBehavior* SystemMessageBehavior::Create(engine::Node* parent) {
    // The value 3000 is above the loading screen's 1000 and the connection popup's 2500, so
    // messages appear over both.
    engine::Node* root = CreateCanvas("System Message", 3000, parent);
    auto* view = root->AddComponent<SystemMessageBehavior>();

    // Toast: a dark rounded pill near the top.
    view->messagePanel_ = CreatePanel("Message Panel", root, engine::Color{0.18f, 0.14f, 0.1f, 0.92f}, 44, 16);
    view->messagePanel_->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(view->messagePanel_)->Anchor({0.5f, 0}, {0, 190}, {900, 150});
    view->messageGroup_ = view->messagePanel_->AddComponent<CanvasGroup>();
    view->messageText_ = CreateText("Message Text", view->messagePanel_, "", 46, engine::Color{1, 1, 1, 1}, true);
    // The panel ignores taps, so the text has to accept them for the TapReceiver on its node.
    view->messageText_->raycastTarget = true;
    RectTransform::Of(view->messageText_->node())->Stretch(36, 16, 36, 16);
    view->messageText_->node()->AddComponent<TapReceiver>();

    // Loading panel: dims and blocks the whole screen.
    view->loadingPanel_ = CreatePanel("Loading Panel", root, Theme::Shade);
    RectTransform::Of(view->loadingPanel_)->Stretch();
    engine::Node* card = CreatePanel("Card", view->loadingPanel_, Theme::Panel, 48, 24);
    RectTransform::Of(card)->Anchor({0.5f, 0.5f}, {0, 0}, {680, 420});
    Image* spinner = CreateEmoji("Spinner", card, "🫖");
    RectTransform::Of(spinner->node())->Anchor({0.5f, 0}, {0, 150}, {160, 160});
    view->spinner_ = RectTransform::Of(spinner->node());
    view->loadingText_ = CreateText("Status", card, "Please wait..", 44, Theme::Ink, true);
    RectTransform::Of(view->loadingText_->node())->Anchor({0.5f, 1}, {0, -90}, {620, 110});
    view->messagePanel_->SetActive(false);
    view->loadingPanel_->SetActive(false);
    return view;
}

void SystemMessageBehavior::Init() {
    // The canvas stretches over the screen, so it always fits.
    if (auto* tap = messageText_->node()->GetComponent<TapReceiver>()) {
        tap->onTap.Subscribe([this] {
            if (!messagePanel_->activeSelf()) return;
            // The pending delayed fade is cancelled first, then a tap closes the toast with a fade
            // of 0.3 seconds instead of the usual 0.5.
            StopMessageAnimation();
            FadeOutMessage(0.3f);
        });
    }
    loadingPanel_->SetActive(false);
    messagePanel_->SetActive(false);
}

// The delayed call and the fade both have messageGroup_ as their target, so one Kill stops
// whichever is running. Raising the generation also makes a delayed callback from an earlier toast
// do nothing if it still arrives.
void SystemMessageBehavior::StopMessageAnimation() {
    ++messageGeneration_;
    engine::tween::TweenManager::Instance().Kill(messageGroup_);
}

// The fade starts from the current alpha, so a toast that is already half faded does not jump back
// to full. The panel is switched off at the end with alpha left at 0, which is why ShowMessage
// sets it to 1 again.
void SystemMessageBehavior::FadeOutMessage(float duration) {
    auto* group = messageGroup_;
    auto* panel = messagePanel_;
    engine::tween::TweenManager::Instance()
        .To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 0.0f, duration)
        .SetEase(engine::tween::Ease::OutCirc)
        .SetUnscaled()
        .SetTarget(group)
        .SetLink(LifeToken())
        .OnComplete([panel] { panel->SetActive(false); });
}

void SystemMessageBehavior::ShowMessage(const std::string& message, float duration) {
    if (loadingPanel_->activeSelf()) return;
    StopMessageAnimation();
    messageText_->text = message;
    messageGroup_->alpha = 1;
    messagePanel_->SetActive(true);
    // This is read after StopMessageAnimation has raised the counter. If toast A holds 1 and toast
    // B then holds 2, A's callback compares 1 with 2 and leaves B alone. The duration is the time
    // before the fade: 8 seconds means gone after about 8.5.
    const uint64_t generation = messageGeneration_;
    engine::tween::TweenManager::Instance().DelayedCall(
        duration,
        [this, generation] {
            if (generation == messageGeneration_) FadeOutMessage(0.5f);
        },
        true)
        .SetTarget(messageGroup_)
        .SetLink(LifeToken());
}

void SystemMessageBehavior::ShowLoadingPanel() {
    if (loadingPanel_->activeSelf()) return;
    StopMessageAnimation();
    // The toast is hidden directly, because the fade that would have switched it off has just been
    // killed.
    messagePanel_->SetActive(false);
    loadingPanel_->SetActive(true);
}

// The text stays until it is changed again; neither opening nor hiding the panel resets it.
void SystemMessageBehavior::ChangeLoadingMessage(const std::string& message) { loadingText_->text = message; }
void SystemMessageBehavior::HideLoadingPanel() { loadingPanel_->SetActive(false); }

void SystemMessageBehavior::Update() {
    // Unscaled time keeps the spinner turning while the game's time scale is 0.
    if (loadingPanel_->activeSelf()) spinner_->localRotation -= 50.0f * engine::Time::unscaledDeltaTime;
}

void SystemMessageBehavior::OnDestroy() { SystemMessage::Unregister(this); }

// activeInHierarchy also takes the parents into account, so a toast under an inactive root counts
// as not shown even if its own flag is set.
bool SystemMessageBehavior::messageShown() const { return messagePanel_->activeInHierarchy(); }
std::string SystemMessageBehavior::messageText() const { return messageText_->text; }
bool SystemMessageBehavior::loadingPanelShown() const { return loadingPanel_->activeInHierarchy(); }
std::string SystemMessageBehavior::loadingPanelText() const { return loadingText_->text; }

}  // namespace game
