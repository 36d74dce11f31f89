#pragma once
#include <functional>

#include "engine/core/node.h"

namespace game {

// A row of the store page's list: its height in the layout and the way it pops in when the
// page opens, each row a little after the one above it.
class IStoreElement {
public:
    static constexpr float APPEAR_DURATION = 0.3f;
    static constexpr float APPEAR_STEP = 0.05f;

    virtual ~IStoreElement() = default;
    virtual bool IsActive() const = 0;
    virtual float Height() const = 0;
    virtual void Init() = 0;
    virtual void PlayAnimation(int elementIndex) = 0;
    virtual void OnComplete(std::function<void()> callback) = 0;
    virtual void KillTweenCases() = 0;
};

// Any row of the page without an element of its own: the whole row grows from nothing.
class DefaultStoreElement : public engine::Component, public IStoreElement {
public:
    bool IsActive() const override;
    float Height() const override;
    void Init() override;
    void PlayAnimation(int elementIndex) override;
    void OnComplete(std::function<void()> callback) override { onComplete_ = std::move(callback); }
    void KillTweenCases() override;

private:
    std::function<void()> onComplete_;
};

// A row whose children appear one by one (the gem packs), all with the row's delay; done when
// the last child is.
class GroupStoreElement : public engine::Component, public IStoreElement {
public:
    bool IsActive() const override;
    float Height() const override;
    void Init() override {}
    void PlayAnimation(int elementIndex) override;
    void OnComplete(std::function<void()> callback) override { onComplete_ = std::move(callback); }
    void KillTweenCases() override;

private:
    std::function<void()> onComplete_;
};

}  // namespace game
