#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/economy/currency_amount.h"
#include "game/economy/reward_preview_settings.h"
#include "game/save/save_object.h"

namespace game {

// How a currency's icons fly into its counter.
struct CurrencyCloudOptions {
    bool addToCloud = true;
    float radius = 200;
    std::string specialTemplate;  // an emoji used instead of the icon when set
    std::string appearSound;
    std::string collectSound;
};

struct CurrencyData {
    bool displayAlways = true;
};

// One currency: its configuration and its persisted balance.
class Currency {
public:
    // The persisted balance; -1 means never set.
    struct Save : ISaveObject {
        int32_t amount = -1;
        void OnBeforeSave() override {}
        template <class V> void Fields(V& v) { v("amount", amount); }
    };

    CurrencyType currencyType = CurrencyType::Coins;
    int32_t defaultAmount = 0;
    std::string icon = "🪙";
    CurrencyData data;
    CurrencyCloudOptions floatingCloud;
    // How rewards in this currency are pictured; without it a reward shows the icon.
    std::optional<RewardPreviewSettings> previewSettings;

    engine::Event<Currency*, int32_t> OnCurrencyChanged;

    CurrencyType Type() const { return currencyType; }
    int32_t DefaultAmount() const { return defaultAmount; }
    const std::string& Icon() const { return icon; }
    const RewardPreviewSettings* PreviewSettings() const { return previewSettings ? &*previewSettings : nullptr; }
    // Read and written straight in the save object: no notification, no save request.
    int32_t Amount() const { return save_ ? save_->amount : 0; }
    void SetAmount(int32_t value) {
        if (save_) save_->amount = value;
    }
    std::string AmountFormatted() const;
    void SetSave(std::shared_ptr<Save> save) { save_ = std::move(save); }
    const std::shared_ptr<Save>& GetSave() const { return save_; }
    void InvokeChangeEvent(int32_t difference) { OnCurrencyChanged.Invoke(this, difference); }
    void ClearListeners() { OnCurrencyChanged.Clear(); }
    // Lets the preview settings take this currency's icon as their default picture.
    void Init() {
        if (previewSettings) previewSettings->Init(icon);
    }

private:
    std::shared_ptr<Save> save_;
};

}  // namespace game
