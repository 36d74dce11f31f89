#pragma once
#include <functional>
#include <string>

#include "engine/core/node.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

class ITask;

// What the panel asks of every card in the strip.
class ITaskCardView {
public:
    virtual ~ITaskCardView() = default;
    virtual void PlayEnter() = 0;
    virtual void PlayExit(std::function<void()> onComplete) = 0;
};

// The shared part of the strip's cards: the card node is the slot the strip lines up (its width
// animates), and it grows and shrinks with TaskCardAnimation at its own preferred width.
class UITaskCard : public engine::Component, public ITaskCardView {
public:
    static constexpr float HEIGHT = 228;  // the card's face; buttons may hang below it

    // "order", "placeholder", "spawner" or "hammer", as the automation snapshot names them.
    virtual std::string Kind() const = 0;
    // The id the automation snapshot shows: the task id, the spawner's type id, or empty.
    virtual std::string Id() const { return {}; }
    // Something the player can act on now (give, claim, build).
    virtual bool Ready() const { return false; }
    virtual float PreferredWidth() const = 0;
    virtual const ITask* Task() const { return nullptr; }

    void PlayEnter() override;
    void PlayExit(std::function<void()> onComplete) override;
    bool IsExiting() const { return exiting_; }

    engine::ui::RectTransform* rect() const;

protected:
    bool exiting_ = false;
};

// A card slot under `parent` named `name`, `width` wide and as tall as the strip.
engine::Node* CreateCardSlot(const std::string& name, engine::Node* parent, float width);

}  // namespace game
