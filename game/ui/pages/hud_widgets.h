#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    // The balance to show. While a hold is alive the counter keeps the number it showed when the
    // hold was taken and takes this one up when the hold goes.
    void SetValue(const std::string& text);
    // What the counter shows now.
    const std::string& Value() const;
    // The newest value it was given, shown or held back.
    const std::string& LatestValue() const { return latest_; }

    // A credit is paid at once but shown when its fly-cloud lands: the counter keeps its number
    // until the returned token is dropped. With several holds the counter shows the number from
    // before the oldest one still alive. Safe to drop after the counter is gone.
    [[nodiscard]] std::shared_ptr<void> HoldValue();
    bool IsHeld() const { return !holds_.empty(); }
    engine::Node* icon() const { return icon_; }
    engine::ui::Button* addButton() const { return add_; }
    engine::ui::Text* label() const { return label_; }

private:
    void Release(uint64_t id);
    void Show();

    engine::Node* icon_ = nullptr;
    engine::ui::Text* label_ = nullptr;
    engine::ui::Button* add_ = nullptr;
    std::string latest_;
    // Each hold with the value the counter had when it was taken, oldest first.
    std::vector<std::pair<uint64_t, std::string>> holds_;
    uint64_t nextHold_ = 0;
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
