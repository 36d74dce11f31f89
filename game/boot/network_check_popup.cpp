/*
 * Polls the connection during play and, when a check fails, freezes game time and covers the
 * screen until a retry gets through. Two coroutines use the surface's active flag as their signal:
 * Watch shows the surface and waits for it to be hidden, and Retry, started by the button, hides
 * it after a successful check. The waiting and the spinner run on real or unscaled time, because
 * the time scale is 0 while the popup is up.
 */
#include "game/boot/network_check_popup.h"

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/net/reachability.h"
#include "engine/ui/widgets.h"
#include "game/core/app_settings.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

NetworkCheckPopup* NetworkCheckPopup::CreateFromTemplate() {
    engine::Node* root = CreateCanvas("Network Check Popup", 2500);
    auto* popup = root->AddComponent<NetworkCheckPopup>();

    engine::Node* surface = CreatePanel("Surface", root, Theme::Shade);
    RectTransform::Of(surface)->Stretch();
    popup->surface = surface;

    engine::Node* card = CreatePanel("Card", surface, Theme::Panel, 56, 30);
    RectTransform::Of(card)->Anchor({0.5f, 0.5f}, {0, 0}, {860, 760});
    Image* icon = CreateEmoji("Icon", card, "📡");
    RectTransform::Of(icon->node())->Anchor({0.5f, 0}, {0, 170}, {190, 190});
    Text* title = CreateText("Title", card, "No connection", 64, Theme::Ink, true);
    RectTransform::Of(title->node())->Anchor({0.5f, 0}, {0, 330}, {760, 90});

    Text* body = CreateText("Text", card, "Please check your internet connection and try again.", 44, Theme::InkSoft);
    RectTransform::Of(body->node())->Anchor({0.5f, 0}, {0, 450}, {720, 130});
    popup->textObject = body->node();

    // The spinner takes the same place as the body text, so Retry shows the two in turn.
    Image* spinner = CreateEmoji("Loading Indicator", card, "⏳");
    RectTransform::Of(spinner->node())->Anchor({0.5f, 0}, {0, 450}, {110, 110});
    popup->loadingIndicator = spinner->node();

    popup->retryButton = CreateButton("Retry Button", card, "Retry", Theme::Go, 56);
    RectTransform::Of(popup->retryButton->node())->Anchor({0.5f, 1}, {0, -70}, {440, 130});
    return popup;
}

void NetworkCheckPopup::Init() {
    instance = this;
    surface->SetActive(false);
    engine::Node::DontDestroyOnLoad(node());
    textObject->SetActive(true);
    loadingIndicator->SetActive(false);
    retryButton->onClick.Subscribe([this] {
        // Presses during a running check are ignored, so two Retry routines cannot change the same
        // nodes at once.
        if (isLoading) return;
        StartRoutine(Retry());
    });
    // Both Watch and Retry use this object without a null check, so it must exist before either
    // can run.
    networkConnection =
        std::make_unique<NetworkConnection>(AppSettings::Current().probeUrl, AppSettings::Current().probeTimeoutSeconds);
    StartRoutine(Watch());
}

bool NetworkCheckPopup::IsShown() const { return surface && surface->activeInHierarchy(); }

void NetworkCheckPopup::Update() {
    if (loadingIndicator && loadingIndicator->activeInHierarchy())
        if (auto* rt = RectTransform::Of(loadingIndicator)) rt->localRotation += 180.0f * engine::Time::unscaledDeltaTime;
}

void NetworkCheckPopup::OnDestroy() {
    // A popup that is no longer the current one must not clear the pointer to its successor.
    if (instance == this) instance = nullptr;
}

engine::Routine NetworkCheckPopup::Watch() {
    while (true) {
        co_await engine::WaitRealSeconds(5.0);
        bool offline = engine::net::InternetReachability() == engine::net::Reachability::NotReachable;
        // The device's own network state is the cheap first test. CheckConnection runs only if
        // that reports no network or forceCheck is set.
        if (!offline && !forceCheck) continue;
        bool ok = true;
        engine::Routine check = networkConnection->CheckConnection([&](bool result) { ok = result; });
        co_await check;
        if (ok) continue;
        // The old scale is kept rather than assuming 1: a game running at 0.5 goes back to 0.5.
        const float previous = engine::Time::timeScale;
        engine::Time::timeScale = 0;
        surface->SetActive(true);
        while (surface->activeSelf()) co_await engine::NextFrame();
        engine::Time::timeScale = previous;
    }
}

engine::Routine NetworkCheckPopup::Retry() {
    isLoading = true;
    textObject->SetActive(false);
    loadingIndicator->SetActive(true);
    bool ok = false;
    engine::Routine check = networkConnection->CheckConnection([&](bool result) { ok = result; });
    co_await check;
    if (ok) {
        surface->SetActive(false);
    } else {
        textObject->SetActive(true);
    }
    loadingIndicator->SetActive(false);
    // The text is restored on success too, so the next time the popup opens it does not show an
    // empty card.
    if (ok) textObject->SetActive(true);
    isLoading = false;
}

engine::Routine NetworkCheckInitModule::InitAsync(engine::Node*) {
    if (popupTemplate.empty()) {
        engine::LogManager::LogWarning("[Network Check]: No popup template — connection loss will not be shown.",
                                       engine::LogCategory::Systems);
        co_return;
    }
    NetworkCheckPopup* popup = NetworkCheckPopup::CreateFromTemplate();
    popup->node()->SetName("[Network Check Popup]");
    popup->Init();
    popup_ = popup->node();
    popupLife_ = popup->LifeToken();
    co_return;
}

void NetworkCheckInitModule::Unload() {
    // The popup's node may already have been destroyed elsewhere. The expired life token reveals
    // that, and the stale pointer is then not used.
    if (popup_ && !popupLife_.expired()) engine::Node::Destroy(popup_);
    popup_ = nullptr;
}

}  // namespace game
