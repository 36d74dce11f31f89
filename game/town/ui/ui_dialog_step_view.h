#pragma once
#include <string>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"

namespace engine::ui {
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

struct CharacterData;
struct ImageStep;
struct MessageStep;
struct ThoughtStep;

// One step of a dialog as it sits in the chat list.
class UIDialogStepView : public engine::Component {
public:
    virtual bool IsAnimating() const { return false; }
    virtual void CompleteInstant() {}

    // What the step says, for the automation state.
    std::string speakerName;
    std::string bodyText;
};

// A speech bubble with the speaker's portrait; the player's own messages sit on the right.
class UIMessageStepView : public UIDialogStepView {
public:
    static UIMessageStepView* Create(engine::Node* parent, bool playerSide);
    void Setup(const MessageStep& step, bool instant);
    // With the speaker already looked up (none for narration).
    void Setup(const MessageStep& step, const CharacterData* character, bool instant);

    bool playerSide = false;
    engine::ui::Image* portrait = nullptr;
    engine::ui::Image* frontRing = nullptr;
    engine::ui::Image* backRing = nullptr;
    engine::ui::Image* nameBackground = nullptr;
    engine::ui::Image* characterBackground = nullptr;
    engine::ui::Text* nameText = nullptr;
    engine::ui::Text* messageText = nullptr;
    engine::ui::RectTransform* portraitPart = nullptr;
    engine::ui::RectTransform* messageBox = nullptr;
    engine::ui::RectTransform* textArea = nullptr;
};

// The player character thinking aloud: a cloud with her portrait.
class UIThoughtStepView : public UIDialogStepView {
public:
    static UIThoughtStepView* Create(engine::Node* parent);
    void Setup(const ThoughtStep& step, bool instant);

    engine::ui::Image* portrait = nullptr;
    engine::ui::Image* frontRing = nullptr;
    engine::ui::Image* backRing = nullptr;
    engine::ui::Image* titleBackground = nullptr;
    engine::ui::Text* nameText = nullptr;
    engine::ui::Text* messageText = nullptr;
    engine::ui::RectTransform* portraitPart = nullptr;
    engine::ui::RectTransform* messageBox = nullptr;
};

// A picture between the messages; it fades in, and a tap during the fade finishes it.
class UIImageStepView : public UIDialogStepView {
public:
    static UIImageStepView* Create(engine::Node* parent);
    void Setup(const ImageStep& step, bool instant);
    bool IsAnimating() const override { return fading_; }
    void CompleteInstant() override;

    engine::ui::Image* image = nullptr;

private:
    bool fading_ = false;
};

namespace dialog_view {
// Grows a rectangle by d along y, keeping its top edge where it is.
void Grow(engine::ui::RectTransform* rect, float d);
// The portrait part springs in, the message box follows a moment later.
void Appear(engine::Component* owner, engine::ui::RectTransform* portraitPart, engine::ui::RectTransform* messageBox,
            bool instant);
}  // namespace dialog_view

}  // namespace game
