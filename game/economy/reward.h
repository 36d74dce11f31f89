#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Node;
}

namespace game {

// Builds the node that shows one preview under a parent; for rewards that want a look of their
// own instead of the list's plain icon-and-text item.
using RewardPreviewTemplate = std::function<engine::Node*(engine::Node* parent)>;

// How a reward describes itself in a list: a picture, a text and where it sorts.
class IRewardPreview {
public:
    virtual ~IRewardPreview() = default;
    virtual const std::string& Icon() const = 0;
    virtual const std::string& Text() const = 0;
    virtual int32_t SortingOrder() const = 0;
    // Empty: the list's own item template.
    virtual const RewardPreviewTemplate& GetCustomTemplate() const = 0;
};

class RewardPreview final : public IRewardPreview {
public:
    RewardPreview(std::string icon, std::string text, int32_t sortingOrder = 0,
                  RewardPreviewTemplate customTemplate = {})
        : icon_(std::move(icon)), text_(std::move(text)), sortingOrder_(sortingOrder),
          customTemplate_(std::move(customTemplate)) {}
    const std::string& Icon() const override { return icon_; }
    const std::string& Text() const override { return text_; }
    int32_t SortingOrder() const override { return sortingOrder_; }
    const RewardPreviewTemplate& GetCustomTemplate() const override { return customTemplate_; }

private:
    std::string icon_;
    std::string text_;
    int32_t sortingOrder_ = 0;
    RewardPreviewTemplate customTemplate_;
};

using RewardPreviews = std::vector<std::shared_ptr<const IRewardPreview>>;

// Something the player can be given. Rewards are configuration and never change; applying one
// changes only the controllers it pays into, which save in the same frame. Whoever applies a
// reward decides when and how often.
class Reward {
public:
    virtual ~Reward() = default;
    // Grants the reward now.
    virtual void ApplyReward() = 0;
    // Undo or re-grant hook for products that can be restored; nothing by default.
    virtual void RestoreReward() {}
    virtual RewardPreviews GetRewardPreviews() const { return {}; }
    // True when the element showing this reward should be hidden.
    virtual bool CheckDisableState() const { return false; }
    // The kind's name as configuration files write it ("CurrencyReward") and logs report it.
    virtual std::string_view TypeName() const = 0;
};

}  // namespace game
