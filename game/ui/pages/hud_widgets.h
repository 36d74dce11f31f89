#pragma once
#include <string>

#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// A pill with an icon and a value ("🪙 120"), optionally with a small "+" button; the header's
// coin, gem and energy counters. Later systems bind their balances to it.
class CounterWidget : public engine::Component {
public:
    static CounterWidget* Create(const std::string& name, engine::Node* parent, const std::string& icon,
                                 engine::Color tint, bool withAddButton);
    void SetValue(const std::string& text);
    const std::string& Value() const;
    engine::Node* icon() const { return icon_; }
    engine::ui::Button* addButton() const { return add_; }
    engine::ui::Text* label() const { return label_; }

private:
    engine::Node* icon_ = nullptr;
    engine::ui::Text* label_ = nullptr;
    engine::ui::Button* add_ = nullptr;
};

// The player's level in a star badge with a progress ring.
class LevelBadge : public engine::Component {
public:
    static LevelBadge* Create(engine::Node* parent);
    void SetLevel(int level);
    void SetProgress(float progress01);
    int level() const { return level_; }
    float progress() const { return progress_; }
    engine::Node* icon() const { return icon_; }

private:
    engine::Node* icon_ = nullptr;
    engine::ui::Text* label_ = nullptr;
    engine::ui::Image* fill_ = nullptr;
    int level_ = 1;
    float progress_ = 0;
};

}  // namespace game
