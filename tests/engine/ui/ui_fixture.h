#pragma once
// A headless app at the portrait reference size (one canvas unit = one pixel) with a canvas and
// an event system, and input helpers that push pointer, wheel and keyboard events the way the
// platform layer does, one frame per event.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/node.h"
#include "engine/core/time.h"
#include "engine/ui/event_system.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "support/headless_app.h"

namespace ui_test {

using engine::Vec2;
using engine::ui::InputEvent;
using engine::ui::InputQueue;

// Colours these tests draw with; the engine has no palette of its own.
struct Palette {
    static constexpr engine::Color Cream = engine::Color::FromRgb(0xFFF6E5);
    static constexpr engine::Color CreamDark = engine::Color::FromRgb(0xF3E3C3);
    static constexpr engine::Color Ink = engine::Color::FromRgb(0x4A3B2C);
    static constexpr engine::Color Panel = engine::Color::FromRgb(0xFFFDF8);
    static constexpr engine::Color Go = engine::Color::FromRgb(0x5DBB63);
    static constexpr engine::Color Gems = engine::Color::FromRgb(0x4A90E2);
    static constexpr engine::Color Danger = engine::Color::FromRgb(0xE06C5A);
};

inline test_support::HeadlessAppOptions Portrait(int width = 1080, int height = 1920) {
    test_support::HeadlessAppOptions o;
    o.width = width;
    o.height = height;
    return o;
}

class UiTest : public ::testing::Test {
protected:
    explicit UiTest(test_support::HeadlessAppOptions options = Portrait()) : app_(options) {
        app_.LoadEmptyScene();
        canvas = engine::ui::CreateCanvas("Canvas", 0);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
    }
    ~UiTest() override {
        engine::ui::UISystem::SetSafeArea({});
        engine::Time::timeScale = 1;
    }

    void Frames(int n = 1) { app_.RunFrames(n); }
    void Push(InputEvent::Kind kind, Vec2 at) {
        InputQueue::Push({kind, at, {}});
        Frames();
    }
    void Down(Vec2 at) { Push(InputEvent::Kind::PointerDown, at); }
    void Move(Vec2 at) { Push(InputEvent::Kind::PointerMove, at); }
    void Up(Vec2 at) { Push(InputEvent::Kind::PointerUp, at); }
    void Tap(Vec2 at) {
        Down(at);
        Up(at);
    }
    // Presses at `from` and moves to `to` in equal steps, one frame each, without letting go.
    void DragTo(Vec2 from, Vec2 to, int steps) {
        Down(from);
        for (int i = 1; i <= steps; ++i) Move(from + (to - from) * (static_cast<float>(i) / steps));
    }
    void Wheel(Vec2 at, Vec2 notches) {
        InputQueue::Push({InputEvent::Kind::Scroll, at, {}, notches});
        Frames();
    }
    void Type(std::string text) {
        InputQueue::Push({InputEvent::Kind::Text, {}, std::move(text)});
        Frames();
    }
    void Key(std::string name) {
        InputQueue::Push({InputEvent::Kind::Key, {}, std::move(name)});
        Frames();
    }

    test_support::HeadlessApp app_;
    engine::Node* canvas = nullptr;
};

}  // namespace ui_test
