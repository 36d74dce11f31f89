/*
 * Drives a text field with simulated taps, typing and key presses, then checks its text,
 * placeholder, focus, caret and events. The fixture writes each event of its one field into a log
 * as "kind:text", so a single comparison covers both content and order. Focus is held by
 * EventSystem, outside the field, and a tap has to set it before typed text or keys have an
 * effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using namespace engine::ui;

// A name field at the top of the screen, and the events it raised.
class InputFieldTest : public ui_test::UiTest {
protected:
    InputFieldTest() {
        field = CreateInputField("Name", canvas, "Town name");
        RectTransform::Of(field->node())->Anchor({0, 0}, {100, 100}, {800, 120});
        field->onValueChanged.Subscribe([this](const std::string& s) { log.push_back("changed:" + s); });
        field->onEndEdit.Subscribe([this](const std::string& s) { log.push_back("end:" + s); });
        field->onSubmit.Subscribe([this](const std::string& s) { log.push_back("submit:" + s); });
        Frames();
    }
    // The middle of the rectangle anchored in the constructor: 100 + 800 / 2 and 100 + 120 / 2.
    // Change the two together.
    void TapField() { Tap({500, 160}); }

    InputField* field = nullptr;
    std::vector<std::string> log;
};

TEST_F(InputFieldTest, TypingNeedsFocusAndReplacesThePlaceholder) {
    Type("ignored");
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->placeholder->enabled());

    TapField();
    ASSERT_EQ(EventSystem::focused(), field);
    Type("Old ");
    Type("Mühle");
    EXPECT_EQ(field->text(), "Old Mühle");
    EXPECT_EQ(field->textComponent->text, "Old Mühle");
    EXPECT_FALSE(field->placeholder->enabled());
    // One event for each Type call, not for each character, and it carries the whole text so far.
    EXPECT_EQ(log, (std::vector<std::string>{"changed:Old ", "changed:Old Mühle"}));

    // One line of printable text: newlines, control characters and broken UTF-8 are dropped.
    Type("\n\t\x01\xff\xc3");
    EXPECT_EQ(field->text(), "Old Mühle");
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(InputFieldTest, CharacterLimitCountsCodePointsAndBackspaceRemovesOne) {
    field->characterLimit = 4;
    TapField();
    Type("a€");
    // "a€" is four bytes but two code points, so the emoji and "x" still fit and "yz" is cut off.
    Type("😀xyz");  // room for two more
    EXPECT_EQ(field->text(), "a€😀x");
    Type("b");
    EXPECT_EQ(field->text(), "a€😀x");

    Key("Backspace");
    Key("Backspace");  // the four bytes of the emoji go at once
    EXPECT_EQ(field->text(), "a€");
    Key("Backspace");
    Key("Backspace");
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->placeholder->enabled());
    size_t before = log.size();
    Key("Backspace");
    EXPECT_EQ(log.size(), before);  // nothing left to remove, nothing reported

    // Text set from code is cut to the limit as well, not just typed text.
    field->SetText("abcdefgh");
    EXPECT_EQ(field->text(), "abcd");
}

TEST_F(InputFieldTest, ReturnSubmitsAndAPressElsewhereEndsTheEdit) {
    TapField();
    Type("Oakvale");
    log.clear();
    Key("Return");
    EXPECT_EQ(EventSystem::focused(), nullptr);
    // The order is part of the check: the edit ends before the submit is reported.
    EXPECT_EQ(log, (std::vector<std::string>{"end:Oakvale", "submit:Oakvale"}));
    Type("x");
    EXPECT_EQ(field->text(), "Oakvale");

    TapField();
    Down({500, 150});  // a press on the field itself keeps the focus
    Up({500, 150});
    EXPECT_TRUE(field->isFocused());
    log.clear();
    // Well below the field, whose lower edge is at 220. Losing focus this way ends the edit but
    // submits nothing.
    Tap({500, 1500});
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(log, (std::vector<std::string>{"end:Oakvale"}));
}

TEST_F(InputFieldTest, OnlyOneFieldHasFocusAndANonInteractableOneTakesNone) {
    InputField* other = CreateInputField("Other", canvas, "Motto");
    RectTransform::Of(other->node())->Anchor({0, 0}, {100, 400}, {800, 120});
    Frames();
    TapField();
    Tap({500, 460});
    EXPECT_EQ(EventSystem::focused(), other);
    // Ending an edit is reported even when nothing was typed. Only the first field is subscribed
    // to the log, so the other one adds no entries.
    EXPECT_EQ(log, (std::vector<std::string>{"end:"}));
    Type("Hi");
    EXPECT_EQ(other->text(), "Hi");
    EXPECT_EQ(field->text(), "");

    field->interactable = false;
    // The tap gives this field no focus and also takes it away from the other one.
    TapField();
    EXPECT_EQ(EventSystem::focused(), nullptr);
    // The group blocks the field although the field's own flag is still set.
    other->node()->AddComponent<CanvasGroup>()->interactable = false;
    Tap({500, 460});
    EXPECT_EQ(EventSystem::focused(), nullptr);
}

TEST_F(InputFieldTest, CaretBlinksOnRealTimeAndRestartsWhenTyping) {
    EXPECT_FALSE(field->CaretVisible());
    // Game time stands still from here on, so a caret driven by it would never change.
    Time::timeScale = 0;
    TapField();
    // Sampled mid-way through each half of the one-second cycle (30 frames of 1/60 s).
    Frames(15);
    std::vector<bool> seen;
    // Reads before advancing, so the samples fall at 15, 45, 75 and 105 frames after the tap.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(field->CaretVisible());
        Frames(30);
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    Type("a");
    EXPECT_TRUE(field->CaretVisible());
}

}  // namespace
