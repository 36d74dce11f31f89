/*
 * Draws one card at a time over a full-screen shade and turns its buttons into calls of the public
 * handlers. Create builds the canvas and the hidden shade once; after that, Show destroys the old
 * card and builds one for the prompt's kind. The screens decide nothing themselves: a tap only
 * calls a handler, and the card stays until Show is called again. Show uses the shade without
 * checking it, so the component has to come from Create.
 */
#include "host/host_screens.h"

#include <algorithm>

#include "engine/ui/widgets.h"

namespace host {

namespace {

using namespace engine::ui;

const engine::Color Shade{0.05f, 0.07f, 0.10f, 0.82f};
const engine::Color CardColor{0.98f, 0.97f, 0.94f, 1};
const engine::Color Ink{0.13f, 0.15f, 0.19f, 1};
const engine::Color InkSoft{0.33f, 0.36f, 0.42f, 1};
const engine::Color Go{0.20f, 0.55f, 0.34f, 1};
const engine::Color Alternative{0.30f, 0.42f, 0.62f, 1};
const engine::Color Quiet{0.55f, 0.57f, 0.61f, 1};
const engine::Color Warning{0.72f, 0.30f, 0.25f, 1};

}  // namespace

HostScreens* HostScreens::Create() {
    engine::Node* root = CreateCanvas("Host Screens", SortingOrder);
    // Scene changes would otherwise take the canvas with them and leave the host without a screen
    // while it waits for an answer.
    engine::Node::DontDestroyOnLoad(root);
    auto* screens = root->AddComponent<HostScreens>();
    // The shade is a full-screen panel: it takes every tap, so nothing under it reacts.
    screens->shade_ = CreatePanel("Shade", root, Shade);
    RectTransform::Of(screens->shade_)->Stretch();
    screens->shade_->SetActive(false);
    return screens;
}

// The shade's state decides, not the card's. Before Create has set the shade, this is false.
bool HostScreens::IsShown() const { return shade_ && shade_->activeSelf(); }

void HostScreens::Clear() {
    // Destroying the card takes its title, text and buttons along, as they are all its children.
    // The pointer is dropped at once so that a second Clear does not destroy the same node again.
    if (card_) engine::Node::Destroy(card_);
    card_ = nullptr;
}

// Builds the part the three cards share and keeps the card in card_ for the next Clear. Callers
// add their buttons to the returned node. The text block starts at 190 and is 220 high, so buttons
// placed from the top begin around 400.
engine::Node* HostScreens::BuildCard(const std::string& name, const std::string& title, const std::string& body,
                                     float height) {
    card_ = CreatePanel(name, shade_, CardColor, 56, 30);
    RectTransform::Of(card_)->Anchor({0.5f, 0.5f}, {0, 0}, {880, height});
    Text* heading = CreateText("Title", card_, title, 64, Ink, true);
    RectTransform::Of(heading->node())->Anchor({0.5f, 0}, {0, 70}, {800, 90});
    Text* text = CreateText("Text", card_, body, 42, InkSoft);
    RectTransform::Of(text->node())->Anchor({0.5f, 0}, {0, 190}, {780, 220});
    return card_;
}

void HostScreens::Show(const ScreenPrompt& prompt) {
    // The old card goes first for each kind, None included, so two cards never lie over each
    // other.
    Clear();
    shown_ = prompt.kind;
    if (prompt.kind == ScreenPrompt::Kind::None) {
        shade_->SetActive(false);
        return;
    }
    shade_->SetActive(true);
    if (prompt.kind == ScreenPrompt::Kind::Terms) {
        std::string body = "Before you play, please read and accept the Terms of Service and the Privacy Policy";
        // An unknown version is left out, which ends the sentence plainly instead of showing empty
        // brackets.
        body += prompt.termsVersion.empty() ? "." : " (version " + prompt.termsVersion + ").";
        engine::Node* card = BuildCard("Terms", "Terms of Service", body, 640);
        Button* accept = CreateButton("Accept Button", card, "Accept", Go, 56);
        RectTransform::Of(accept->node())->Anchor({0.5f, 1}, {0, -70}, {520, 130});
        accept->onClick.Subscribe([this] {
            // The handler is looked up at the tap, not when the card is built, so it may be set
            // after Show; an unset one makes the tap do nothing.
            if (onAcceptTerms) onAcceptTerms();
        });
        return;
    }
    if (prompt.kind == ScreenPrompt::Kind::Payment) {
        // Gems are preferred to the raw product id: 500 gems at "$4.99" read "500 gems for
        // $4.99.", while an unknown amount and price leave just the product id and a full stop.
        std::string body = prompt.gemAmount > 0 ? std::to_string(prompt.gemAmount) + " gems" : prompt.productId;
        body += prompt.priceText.empty() ? "." : " for " + prompt.priceText + ".";
        engine::Node* card = BuildCard("Payment", "Confirm purchase", body, 1120);
        // Top to bottom: the usual answer first, the test paths of a payment below it.
        struct Choice {
            const char* name;
            const char* label;
            engine::Color color;
            // A pointer to the member rather than a copy of the function, so the handler set at
            // the time of the tap is the one called.
            std::function<void()> HostScreens::*handler;
        };
        const Choice choices[] = {{"Pay Button", "Pay", Go, &HostScreens::onPay},
                                  {"Pay Later Button", "Pay later", Alternative, &HostScreens::onPayLater},
                                  {"Decline Button", "Card declined", Warning, &HostScreens::onDeclineCard},
                                  {"Cancel Button", "Cancel", Quiet, &HostScreens::onCancelPayment}};
        // The four rows start at 400, 560, 720 and 880. With buttons 130 high, that leaves 30
        // between them, and a fifth row would need a card taller than 1120.
        float y = 400;
        for (const Choice& choice : choices) {
            Button* button = CreateButton(choice.name, card, choice.label, choice.color, 52);
            RectTransform::Of(button->node())->Anchor({0.5f, 0}, {0, y}, {700, 130});
            // The member pointer is captured by value because the choices array is gone once Show
            // returns.
            button->onClick.Subscribe([this, handler = choice.handler] {
                if (this->*handler) (this->*handler)();
            });
            y += 160;
        }
        return;
    }
    // Accounts beyond MaxAccountButtons get no button; the first ones in the prompt's order are
    // shown.
    const size_t shownAccounts = std::min(prompt.accounts.size(), MaxAccountButtons);
    // Room for the text, one row per account and the new-player button below the last row.
    const float height = (shownAccounts ? 600 : 560) + 160.0f * static_cast<float>(shownAccounts);
    engine::Node* card = BuildCard("Sign In", "Welcome to Mergeshire",
                                   shownAccounts ? "Pick up where you left off, or start over as a new player."
                                                 : "Start your town as a new player.",
                                   height);
    for (size_t i = 0; i < shownAccounts; ++i) {
        Button* button = CreateButton("Continue Button " + std::to_string(i), card,
                                      "Continue as " + prompt.accounts[i], Go, 48);
        RectTransform::Of(button->node())->Anchor({0.5f, 0}, {0, 400 + 160.0f * static_cast<float>(i)}, {700, 130});
        // The tap reports the index in prompt.accounts, not the name, so whoever handles it must
        // still hold the list in the order it was shown.
        button->onClick.Subscribe([this, i] {
            if (onContinue) onContinue(i);
        });
    }
    Button* fresh = CreateButton("New Player Button", card, "New player", Alternative, 52);
    RectTransform::Of(fresh->node())->Anchor({0.5f, 1}, {0, -70}, {700, 130});
    fresh->onClick.Subscribe([this] {
        if (onNewPlayer) onNewPlayer();
    });
}

}  // namespace host
