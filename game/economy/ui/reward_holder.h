#pragma once

namespace game {

// What a reward view reports to: the element that shows a set of rewards and re-checks them
// when a view says something changed.
class IRewardHolder {
public:
    virtual ~IRewardHolder() = default;
    virtual bool IsDirty() const = 0;
    virtual void MarkAsDirty() = 0;
};

}  // namespace game
