#pragma once
// A headless scene with a floating-text controller, on a manual clock of 1/64 s frames (exact
// in binary, so no frame lands on a boundary by rounding).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/time.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "game/ui/floating_text_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace ft_test {

constexpr double kStep = 1.0 / 64.0;

// Text sizes that do not depend on the fonts installed: half the size per character, 1.2 times
// the size per line, wrapped by characters at the width.
inline engine::Vec2 FakeMeasure(std::string_view text, const engine::render::TextStyle& style, float maxWidth) {
    const float charW = style.size * 0.5f;
    const int perLine = style.wrap && maxWidth > 0 ? std::max(1, static_cast<int>(maxWidth / charW)) : 1 << 30;
    int lines = 0, widest = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        int chars = 0;
        for (size_t i = start; i < end; ++i) chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        lines += std::max(1, (chars + perLine - 1) / perLine);
        widest = std::max(widest, std::min(chars, perLine));
        start = end + 1;
    }
    return {widest * charW, lines * style.size * 1.2f * style.lineSpacing};
}

class FloatingTextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app.LoadEmptyScene();
        engine::ui::UISystem::SetTextMeasurer(FakeMeasure);
        controllerNode = engine::Node::Create("[Floating Texts Controller]");
        controller = controllerNode->AddComponent<game::FloatingTextController>();
    }
    void TearDown() override {
        engine::Time::timeScale = 1;
        engine::ui::UISystem::SetTextMeasurer(nullptr);
    }

    double Now() const { return engine::Time::realtimeSinceStartup(); }
    void Run(double seconds) { app.RunSeconds(seconds); }

    std::vector<std::string> ShownTexts() const {
        std::vector<std::string> out;
        for (const auto& n : controller->notices()) out.push_back(n.Text);
        return out;
    }
    std::vector<std::string> PendingTexts() const {
        std::vector<std::string> out;
        for (const auto& n : controller->pending()) out.push_back(n.Text);
        return out;
    }
    // Fills the stack with long-lived notices, ignoring the interval.
    void FillStack(int count = 3) {
        for (int i = 0; i < count; ++i) {
            game::FloatingTextOptions o;
            o.Duration = 100;
            o.Immediate = true;
            ASSERT_NE(game::FloatingTextController::Show("shown " + std::to_string(i), o), 0);
        }
    }

    test_support::LogCapture log;
    test_support::HeadlessApp app{{.fixedStep = kStep}};
    engine::Node* controllerNode = nullptr;
    game::FloatingTextController* controller = nullptr;
};

}  // namespace ft_test
