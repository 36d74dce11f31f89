#pragma once
#include <memory>

#include "game/tasks/ui/task_card_view.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class PlaceholderTask;

// Stands in the strip while new orders wait for the player to rebuild something in the town.
class UIPlaceholderCard : public UITaskCard {
public:
    static constexpr float PreferredWidthValue = 350;
    static constexpr const char* TEXT = "Visit the town!";

    // The card node is "Placeholder Card <task id>".
    static UIPlaceholderCard* Create(engine::Node* parent, std::shared_ptr<PlaceholderTask> task);

    engine::ui::Image* portrait = nullptr;
    engine::ui::Text* portraitBadge = nullptr;
    engine::ui::Text* label = nullptr;

    std::string Kind() const override { return "placeholder"; }
    std::string Id() const override;
    float PreferredWidth() const override { return PreferredWidthValue; }
    const ITask* Task() const override;

private:
    std::shared_ptr<PlaceholderTask> task_;
};

}  // namespace game
