#pragma once
// The desktop host's own screens: the terms to accept, the sign-in choice and the payment sheet. They are the
// host's, not the game's, so they sit on a canvas of their own above everything the game draws
// and block every tap beneath them while shown. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/node.h"

namespace host {

struct ScreenPrompt {
    enum class Kind { None, Terms, SignIn, Payment };
    Kind kind = Kind::None;
    std::string termsVersion;
    // "Continue as …" choices: the accounts this device already used, as they are shown.
    std::vector<std::string> accounts;
    // The payment sheet: the product, its price text ("" = unknown) and its gems (0 = unknown).
    std::string productId;
    std::string priceText;
    int64_t gemAmount = 0;
};

class HostScreens final : public engine::Component {
public:
    static constexpr int SortingOrder = 4000;
    static constexpr size_t MaxAccountButtons = 3;

    // A fresh screen set on a root canvas that survives scene changes.
    static HostScreens* Create();

    // Replaces what is shown; Kind::None hides the screens.
    void Show(const ScreenPrompt& prompt);
    bool IsShown() const;
    ScreenPrompt::Kind Shown() const { return shown_; }

    std::function<void()> onAcceptTerms;
    std::function<void(size_t account)> onContinue;
    std::function<void()> onNewPlayer;
    std::function<void()> onPay;
    std::function<void()> onCancelPayment;
    std::function<void()> onPayLater;
    std::function<void()> onDeclineCard;

private:
    void Clear();
    engine::Node* BuildCard(const std::string& name, const std::string& title, const std::string& body, float height);

    engine::Node* shade_ = nullptr;
    engine::Node* card_ = nullptr;
    ScreenPrompt::Kind shown_ = ScreenPrompt::Kind::None;
};

}  // namespace host
