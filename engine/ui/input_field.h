#pragma once
#include <string>
#include <string_view>

#include "engine/core/event.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"

namespace engine::ui {

class Text;
class InputCaret;

// A one-line text box. A click gives it the keyboard focus (EventSystem::focused()); a press
// anywhere else, Return or Escape takes it away. While focused it takes the text typed (UTF-8
// Text events) and the Backspace key, and shows a blinking caret after the text (on real
// time, so it blinks in a paused game too). Control characters and broken UTF-8 in typed text
// are dropped; characterLimit counts code points. A field that is disabled or destroyed while
// focused lets the focus go without onEndEdit.
class InputField : public Component, public IPointerClickHandler {
public:
    bool interactable = true;
    int characterLimit = 0;  // 0 or less: no limit
    Text* textComponent = nullptr;  // shows the text
    Text* placeholder = nullptr;    // shown while the text is empty
    float caretBlinkSeconds = 1.0f;  // one on-and-off cycle; 0 keeps the caret on
    float caretWidth = 4;            // canvas units

    Event<const std::string&> onValueChanged;  // every edit, typed or set
    Event<const std::string&> onEndEdit;       // the focus went away (by a press elsewhere, Return, Escape or Blur)
    Event<const std::string&> onSubmit;        // Return, right after onEndEdit

    const std::string& text() const { return text_; }
    // Cleaned to one line and cut to the limit; raises onValueChanged when that changes the text.
    void SetText(std::string_view value);
    void SetTextWithoutNotify(std::string_view value);

    bool isFocused() const;
    void Focus();  // does nothing unless interactable and active
    void Blur();   // raises onEndEdit if it had the focus
    bool CaretVisible() const;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnPointerClick(PointerEventData& e) override;
    bool IsInteractable() const override;

private:
    void OnInput(const InputEvent& e);
    bool Assign(std::string value);
    void Refresh();
    void EnsureCaret();

    std::string text_;
    Subscription input_;
    double blinkStart_ = 0;
    InputCaret* caret_ = nullptr;
    std::weak_ptr<const void> caretLife_;
    bool haveBaseAlign_ = false;
    int baseAlign_ = 0;
};

// The caret of an input field, drawn over the field's text; added to the text's node.
class InputCaret : public Graphic {
public:
    InputCaret() { raycastTarget = false; }
    void Bind(InputField* field) {
        field_ = field;
        fieldLife_ = field ? field->LifeToken() : std::weak_ptr<const void>();
    }
    void Draw(DrawContext& ctx) override;

private:
    InputField* field_ = nullptr;
    std::weak_ptr<const void> fieldLife_;
};

// A rounded field with a masked "TextArea" holding the "Placeholder" and "Text" texts.
InputField* CreateInputField(std::string name, Node* parent, std::string placeholder, float fontSize = 44);

namespace utf8 {
// Valid, printable code points of s on one line: broken sequences and control characters go.
std::string CleanOneLine(std::string_view s);
size_t CodePointCount(std::string_view s);
// Bytes taken by the first n code points.
size_t PrefixBytes(std::string_view s, size_t codePoints);
void PopBack(std::string& s);  // removes the last code point
}  // namespace utf8

}  // namespace engine::ui
