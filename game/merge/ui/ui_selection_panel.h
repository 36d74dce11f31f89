#pragma once
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/core/ref.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class MergeFieldObject;

// The strip under the board: what is selected, what it does, and the undo of a delete.
class UISelectionPanel : public engine::Component {
public:
    static UISelectionPanel* Create(engine::Node* parent);
    // Opens the item information window for an object (set by the board page).
    static inline std::function<void(MergeFieldObject*)> openInfo;

    void OnEnable() override;
    void OnDisable() override;

    MergeFieldObject* current() const { return current_.get(); }
    // What a player reads, for tests and automation.
    struct Texts {
        std::string name, description, single, actionTitle, actionExtra, undo, hint;
        bool nameShown = false, descriptionShown = false, singleShown = false, actionShown = false,
             infoShown = false, undoShown = false, extraShown = false, hintShown = false;
    };
    // Shown for a gray item, where its action would be: how to get it back.
    static constexpr const char* HALF_LOCKED_HINT = "Drop a matching item on it to free it!";
    Texts CurrentTexts() const;

private:
    void ShowDefault();
    void OnSelected(MergeFieldObject* obj);
    void OnDeleted(const std::string& picture);
    engine::Node* nameLine_ = nullptr;
    engine::ui::Text* name_ = nullptr;
    engine::ui::Text* description_ = nullptr;
    engine::ui::Text* single_ = nullptr;
    engine::ui::Image* picture_ = nullptr;
    engine::Node* actionArea_ = nullptr;
    engine::ui::Text* actionTitle_ = nullptr;
    engine::ui::Text* actionExtra_ = nullptr;
    engine::ui::Text* hint_ = nullptr;
    engine::ui::Image* actionIcon_ = nullptr;
    engine::ui::Button* actionButton_ = nullptr;
    engine::ui::Button* infoButton_ = nullptr;
    engine::Node* undoArea_ = nullptr;
    engine::ui::Image* undoIcon_ = nullptr;
    engine::ui::Text* undoText_ = nullptr;
    engine::ui::Button* undoButton_ = nullptr;
    Ref<MergeFieldObject> current_;
    engine::Subscription selected_, deselected_, deleted_;
};

}  // namespace game
