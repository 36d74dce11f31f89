#pragma once
// A small interface on the reference portrait screen at half size (540 x 960, half a pixel per
// canvas unit, so whole-unit edges land on exact pixels): a full-screen board button under
// everything, a row of three buttons laid out by a horizontal group, a free button with odd
// anchors, pivot, scale and rotation, and the tutorial layer over it all.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/automation/driver.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/horizontal_layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "game/tutorial/tutorial_canvas_controller.h"
#include "game/tutorial/tutorial_pointer.h"
#include "game/tutorial/tutorial_registration.h"
#include "game/tutorial/tutorial_spotlight_mask_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace game::tutorial_test {

using engine::Rect;
using engine::Vec2;
using engine::ui::RectTransform;

class TutorialLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.LoadEmptyScene();
        ui = engine::ui::CreateCanvas("UI", 0);
        auto* board = engine::ui::CreateButton("Board", ui, "", engine::Color::FromRgb(0xF3E2C0), 40);
        RectTransform::Of(board->node())->Stretch();
        board->onClick.Subscribe([this] { ++boardTaps; });

        row = engine::ui::CreateUINode("Row", ui);
        RectTransform::Of(row)->Anchor({0.5f, 0}, {0, 200}, {760, 160});
        auto* group = row->AddComponent<engine::ui::HorizontalLayoutGroup>();
        group->spacing = 20;
        group->childAlignment = engine::ui::ChildAlignment::MiddleCenter;
        for (const char* name : {"Shop", "Play", "Map"}) {
            auto* b = engine::ui::CreateButton(name, row, name, engine::Color::FromRgb(0x3E9A47), 40);
            RectTransform::Of(b->node())->SetSize({220, 120});
        }

        engine::Node* panel = engine::ui::CreatePanel("Panel", ui, engine::Color::FromRgb(0xFBF1DC), 24);
        RectTransform::Of(panel)->Anchor({0.5f, 0.5f}, {0, 300}, {900, 700});
        free = RectTransform::Of(engine::ui::CreateButton("Claim", panel, "Claim", engine::Color::FromRgb(0xE08A5A))
                                     ->node());
        free->anchorMin = {0.1f, 0.6f};
        free->anchorMax = {0.5f, 0.8f};
        free->pivot = {0.25f, 0.75f};
        free->anchoredPosition = {36, -18};
        free->sizeDelta = {40, 20};
        free->localScale = {1.1f, 0.9f};
        free->localRotation = 7;
        engine::ui::CreatePanel("After Claim", panel, engine::Color::FromRgb(0x888888));

        layer = TutorialCanvasController::Create(ui);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        app.RunFrames(2);
    }
    void TearDown() override {
        TutorialHandGraphic::useEmoji.reset();
        engine::SceneManager::Instance().ClearRegistrations();
    }

    RectTransform* RowButton(const char* name) { return RectTransform::Of(row->Find(name)); }
    // Taps at a point in canvas units (reference units here) and names what was under it.
    std::string TapAt(Vec2 p) {
        auto reply = driver.Execute({{"cmd", "tap"}, {"x", p.x}, {"y", p.y}});
        return reply["hit"].is_string() ? reply["hit"].get<std::string>() : "";
    }
    static bool Caught(const std::string& hit) { return hit.find("/Spotlight/") != std::string::npos; }

    test_support::HeadlessApp app{{.width = 540, .height = 960, .fixedStep = 1.0 / 64.0}};
    engine::automation::Driver driver{app.app()};
    test_support::LogCapture logs;
    engine::Node* ui = nullptr;
    engine::Node* row = nullptr;
    RectTransform* free = nullptr;
    TutorialCanvasController* layer = nullptr;
    int boardTaps = 0;
};

// A rendered frame's pixel at a point in layer units (ppu: pixels per unit), for the screenshot
// tests; SurfaceDeleter frees the frame.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
inline engine::Color PixelAt(SDL_Surface* s, engine::Vec2 units, float ppu) {
    const int x = static_cast<int>(units.x * ppu), y = static_cast<int>(units.y * ppu);
    Uint32 raw = 0;
    const auto* line = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    std::memcpy(&raw, line + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
    Uint8 r, g, b, a;
    SDL_GetRGBA(raw, s->format, &r, &g, &b, &a);
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

}  // namespace game::tutorial_test
