/*
 * Runs a one-line text field and its caret. Text from code and from the keyboard meets in Assign,
 * which cleans it, cuts it to the limit, stores it and reports whether anything changed; SetText
 * turns that into an event. Enabled fields all subscribe to the same input event, and
 * EventSystem::focused_ decides which one acts on it. LateUpdate polls for lost interactability,
 * copies the text to the visible components and picks the alignment. The caret is a separate
 * component on the text's node that reads the field when it draws.
 */
#include "engine/ui/input_field.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/time.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"

namespace engine::ui {

namespace utf8 {

// Decodes by hand and copies accepted sequences unchanged. A rejected sequence costs one byte, not
// its announced length, so good characters after it survive: for the bytes E2 41 the lead asks for
// three bytes, E2 is skipped and "A" is kept.
std::string CleanOneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (lead < 0x80) len = 1, cp = lead;
        else if ((lead >> 5) == 0x6) len = 2, cp = lead & 0x1F;
        else if ((lead >> 4) == 0xE) len = 3, cp = lead & 0x0F;
        else if ((lead >> 3) == 0x1E) len = 4, cp = lead & 0x07;
        else {
            ++i;  // a stray continuation byte or an impossible lead
            continue;
        }
        // The length test comes first and stops the loop, so a sequence cut off at the end of s is
        // never read past it.
        bool ok = i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The smallest code point that needs each length, which rejects overlong forms: C0 80
        // decodes to 0, below the 0x80 a two-byte form must reach. Surrogates and values above
        // 0x10FFFF fail in the same test.
        static constexpr uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++i;
            continue;
        }
        // Control characters are consumed but not replaced by a space, so "a\nb" becomes "ab".
        if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

// Counts the bytes that are not continuation bytes, which equals the code points only when s is
// valid UTF-8. An accent stored as its own code point counts separately.
size_t CodePointCount(std::string_view s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Stops at the lead byte after the last wanted code point, so a cut here never splits a character.
// For "aéb" and 2 it returns 3, as é takes two bytes; when s is shorter than asked it returns
// s.size().
size_t PrefixBytes(std::string_view s, size_t codePoints) {
    size_t i = 0, seen = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == codePoints) break;
            ++seen;
        }
    }
    return i;
}

// Removes trailing continuation bytes first, then the lead byte they belong to. An empty string
// stays empty.
void PopBack(std::string& s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty()) s.pop_back();
}

}  // namespace utf8

bool InputField::isFocused() const { return EventSystem::focused_ == this; }

bool InputField::IsInteractable() const { return interactable && GroupStateOf(node()).interactable; }

void InputField::OnEnable() {
    // The callback holds a bare this, so OnDisable has to unsubscribe before the field can go
    // away.
    input_ = EventSystem::textInput.Subscribe([this](const InputEvent& e) { OnInput(e); });
    Refresh();
}

void InputField::OnDisable() {
    EventSystem::textInput.Unsubscribe(input_);
    input_ = {};
    // Going away (a closed popup, an unloaded scene) drops the focus quietly: whatever owned
    // the field's listeners may be on its way out too.
    if (isFocused()) EventSystem::focused_ = nullptr;
}

void InputField::Focus() {
    if (isFocused() || !isActiveAndEnabled() || !IsInteractable()) return;
    // The old field ends its edit before this one takes over, so its onEndEdit listeners run while
    // no field has the focus.
    if (InputField* other = EventSystem::focused_) other->Blur();
    EventSystem::focused_ = this;
    blinkStart_ = Time::unscaledTime;
    EnsureCaret();
}

void InputField::Blur() {
    if (!isFocused()) return;
    // Cleared before the event: listeners see the field unfocused, and a Blur called from one of
    // them returns at once instead of raising onEndEdit again.
    EventSystem::focused_ = nullptr;
    onEndEdit.Invoke(text_);
}

bool InputField::CaretVisible() const {
    if (!isFocused() || !IsInteractable()) return false;
    // Also keeps a zero or NaN period away from fmod. With a period of 1 the caret shows at 0.3 s,
    // hides at 0.7 s and shows again at 1.2 s.
    if (!(caretBlinkSeconds > 0)) return true;
    double phase = std::fmod(Time::unscaledTime - blinkStart_, static_cast<double>(caretBlinkSeconds));
    return phase < caretBlinkSeconds * 0.5;
}

void InputField::OnPointerClick(PointerEventData&) { Focus(); }

void InputField::SetText(std::string_view value) {
    if (Assign(std::string(value))) onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string_view value) { Assign(std::string(value)); }

// The single place that writes text_. Cleaning precedes the cut because PrefixBytes needs valid
// UTF-8 and dropped characters must not use up the limit. The comparison comes last, so a value
// that cleans to the current text is no change. A characterLimit lowered later takes effect at the
// next call.
bool InputField::Assign(std::string value) {
    value = utf8::CleanOneLine(value);
    if (characterLimit > 0) value.resize(utf8::PrefixBytes(value, static_cast<size_t>(characterLimit)));
    if (value == text_) return false;
    text_ = std::move(value);
    blinkStart_ = Time::unscaledTime;  // the caret shows while typing
    Refresh();
    return true;
}

void InputField::OnInput(const InputEvent& e) {
    if (!isFocused()) return;
    // Input can arrive before LateUpdate notices that the field was switched off; the edit ends
    // here and the event is dropped.
    if (!IsInteractable()) {
        Blur();
        return;
    }
    if (e.kind == InputEvent::Kind::Text) {
        std::string typed = utf8::CleanOneLine(e.text);
        if (characterLimit > 0) {
            size_t have = utf8::CodePointCount(text_);
            // The comparison keeps the unsigned subtraction from wrapping when the text is already
            // over the limit. With "abcd" and a limit of 5, typing "xyz" leaves room for 1 and
            // adds "x".
            size_t room = have < static_cast<size_t>(characterLimit) ? characterLimit - have : 0;
            typed.resize(utf8::PrefixBytes(typed, room));
        }
        if (!typed.empty()) SetText(text_ + typed);
    } else if (e.kind == InputEvent::Kind::Key) {
        if (e.text == "Backspace") {
            if (text_.empty()) return;
            std::string shorter = text_;
            utf8::PopBack(shorter);
            SetText(shorter);
        } else if (e.text == "Return" || e.text == "Keypad Enter") {
            // Copied because onEndEdit listeners run inside Blur and may change text_; onSubmit
            // still gets the text as it was when Return was pressed.
            std::string submitted = text_;
            Blur();
            onSubmit.Invoke(submitted);
        } else if (e.text == "Escape") {
            // Escape keeps the edited text and raises onEndEdit without onSubmit.
            Blur();
        }
    }
}

void InputField::Refresh() {
    if (textComponent && !textComponent->IsDestroyed()) textComponent->text = text_;
    if (placeholder && !placeholder->IsDestroyed()) placeholder->SetEnabled(text_.empty());
}

void InputField::EnsureCaret() {
    // The caret lives on the text's node and can vanish apart from the field, so its life token
    // decides whether to keep it or make another.
    if (caret_ && !caretLife_.expired()) return;
    if (!textComponent || textComponent->IsDestroyed()) return;
    caret_ = textComponent->node()->AddComponent<InputCaret>();
    caret_->Bind(this);
    caretLife_ = caret_->LifeToken();
}

void InputField::LateUpdate() {
    if (isFocused() && !IsInteractable()) Blur();
    Refresh();
    if (!textComponent || textComponent->IsDestroyed()) return;
    EnsureCaret();
    // A left-aligned text longer than the box is shown by its end, where the typing happens.
    if (!haveBaseAlign_) {
        // Read once, before the assignment at the end of this method changes hAlign; read later, a
        // temporary Right would pass for the chosen alignment.
        haveBaseAlign_ = true;
        baseAlign_ = static_cast<int>(textComponent->hAlign);
    }
    if (static_cast<render::HAlign>(baseAlign_) != render::HAlign::Left) return;
    auto* rt = textComponent->rectTransform();
    float scale = UISystem::ScaleOf(node());
    bool overflows = false;
    // Both widths are compared in pixels: a box 300 units wide at scale 2 holds 600, so a text
    // measuring 640 switches to Right and returns to Left once it fits.
    if (rt && !text_.empty() && scale > 0) {
        render::TextStyle style;
        style.size = textComponent->fontSize * scale;
        style.bold = textComponent->bold;
        style.richText = false;  // what the player types is shown as typed
        style.wrap = false;
        overflows = UISystem::MeasureText(text_, style).x > rt->worldRect().w * scale;
    }
    textComponent->hAlign = overflows ? render::HAlign::Right : render::HAlign::Left;
}

void InputCaret::Draw(DrawContext& ctx) {
    // The caret can outlive its field, so the life token is tested before field_ is dereferenced.
    if (!field_ || fieldLife_.expired() || !rect_ || !field_->CaretVisible()) return;
    Text* t = field_->textComponent;
    if (!t || t->IsDestroyed()) return;
    Rect r = ctx.ToPixels(rect_->worldRect());
    if (r.w <= 0 || r.h <= 0) return;
    render::TextStyle style;
    // The node's world scale is included so the measured width follows scaled text; abs keeps the
    // size positive on a mirrored node.
    style.size = t->fontSize * ctx.scale * std::abs(rect_->worldScale().y);
    style.bold = t->bold;
    style.richText = false;
    style.wrap = false;
    float w = t->text.empty() ? 0.0f : ctx.renderer.MeasureText(t->text, style).x;
    float thick = std::max(1.0f, field_->caretWidth * ctx.scale);
    float x = r.x + w;
    // Finds where the text ends. Centred text 40 wide in a box from 0 to 100 ends at 50 + 20 = 70;
    // right-aligned text ends at the box edge.
    if (t->hAlign == render::HAlign::Center) x = r.Center().x + w * 0.5f;
    else if (t->hAlign == render::HAlign::Right) x = r.Right();
    // Keeps the whole caret inside the box: with a right edge of 100 and a thickness of 4, 102
    // becomes 96. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow, when the box is narrower than the caret.
    x = std::clamp(x + thick * 0.5f, r.x, std::max(r.x, r.Right() - thick));
    float h = std::min(r.h, style.size * 1.2f);
    float y = r.y + (r.h - h) * 0.5f;
    if (t->vAlign == render::VAlign::Top) y = r.y;
    else if (t->vAlign == render::VAlign::Bottom) y = r.Bottom() - h;
    Color c = t->color;
    c.a *= ctx.alpha;
    ctx.renderer.FillRect({x, y, thick, h}, c, thick * 0.5f);
}

InputField* CreateInputField(std::string name, Node* parent, std::string placeholderText, float fontSize) {
    Node* n = CreateUINode(std::move(name), parent);
    const WidgetColors& colors = WidgetColors::Current();
    auto* bg = AddPanel(n, colors.field, 24);
    bg->outlineThickness = 3;
    bg->outlineColor = colors.fieldOutline;
    Node* area = CreateUINode("TextArea", n);
    RectTransform::Of(area)->Stretch(28, 8, 28, 8);
    // Cuts off the start of a long text, which hangs out on the left once LateUpdate aligns it to
    // the right.
    area->AddComponent<RectMask>();
    auto setup = [](Text* t) {
        RectTransform::Of(t->node())->Stretch();
        // LateUpdate takes this as the base alignment on its first run, and its overflow handling
        // works for Left alone.
        t->hAlign = render::HAlign::Left;
        t->wrap = false;
        t->shrinkToFit = false;
    };
    Text* ph = CreateText("Placeholder", area, std::move(placeholderText), fontSize, colors.placeholder);
    setup(ph);
    Text* t = CreateText("Text", area, "", fontSize, colors.text);
    setup(t);
    // Both text pointers are still null while the component is being added; Refresh accepts that,
    // and LateUpdate fills the texts in later.
    auto* field = n->AddComponent<InputField>();
    field->textComponent = t;
    field->placeholder = ph;
    return field;
}

}  // namespace engine::ui
