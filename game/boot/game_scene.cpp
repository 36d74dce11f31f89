/*
 * Queues the game canvas as four builder steps: canvas with background, banner, board panel, then
 * the board's cells. The order matters, because the first step stores the canvas and the third
 * stores the board that later steps use as parents. Both pointers travel in a shared Parts object,
 * which the step callbacks keep alive.
 */
#include "game/boot/game_scene.h"

#include <memory>

#include "engine/core/scene_manager.h"
#include "engine/ui/widgets.h"

namespace game {

using namespace engine::ui;
using engine::Color;

void BuildGameScene(engine::SceneBuilder& b) {
    // The steps run on later frames, so what they share lives on the heap.
    struct Parts {
        engine::Node* canvas = nullptr;
        engine::Node* board = nullptr;
    };
    auto parts = std::make_shared<Parts>();
    // The builder is captured by reference, so it must still exist when this step runs; the later
    // steps need just the shared parts.
    b.Step([&b, parts] {
        // A reference to the shared pointer, so the assignment at the end of the step reaches the
        // steps that follow.
        engine::Node*& canvas = parts->canvas;
        engine::Node* root = b.CreateRoot("Game Canvas");
        root->AddComponent<RectTransform>();
        auto* c = root->AddComponent<Canvas>();
        c->sortingOrder = 0;
        root->AddComponent<CanvasScaler>();
        RectTransform::Of(root)->Stretch();
        engine::Node* bg = CreatePanel("Background", root, Theme::Cream);
        RectTransform::Of(bg)->Stretch();
        auto* img = bg->GetComponent<Image>();
        img->hasGradient = true;
        img->gradientBottom = Color::FromRgb(0xF4E1BE);
        // The background covers the whole canvas, so it is kept from taking pointer hits.
        img->raycastTarget = false;
        canvas = root;
    });
    b.Step([parts] {
        engine::Node* canvas = parts->canvas;
        engine::Node* banner = CreatePanel("Banner", canvas, Theme::Panel, 40, 18);
        RectTransform::Of(banner)->Anchor({0.5f, 0}, {0, 150}, {1000, 170});
        Image* rosie = CreateEmoji("Portrait", banner, "👩‍🦰");
        RectTransform::Of(rosie->node())->Anchor({0, 0.5f}, {40, 0}, {120, 120});
        Text* title = CreateText("Title", banner, "Emberwick", 64, Theme::Ink, true);
        RectTransform::Of(title->node())->Anchor({0, 0.5f}, {190, -22}, {760, 80});
        title->hAlign = engine::render::HAlign::Left;
        Text* line = CreateText("Subtitle", banner, "The tea town is waiting for you", 38, Theme::InkSoft);
        RectTransform::Of(line->node())->Anchor({0, 0.5f}, {190, 34}, {760, 60});
        line->hAlign = engine::render::HAlign::Left;
    });
    b.Step([parts] {
        engine::Node* canvas = parts->canvas;
        engine::Node*& board = parts->board;
        board = CreatePanel("Board", canvas, Color::FromRgb(0xE9D3A9), 48, 24);
        RectTransform::Of(board)->Anchor({0.5f, 0.55f}, {0, 0}, {1000, 1270});
        board->GetComponent<Image>()->raycastTarget = false;
    });
    b.Step([parts] {
        engine::Node* board = parts->board;
        // A 7 x 9 checkerboard in two soft tones.
        constexpr int kCols = 7, kRows = 9;
        constexpr float kCell = 132, kGap = 6;
        // Gaps lie between cells and not at the edges: 7 * 132 + 6 * 6 = 960 wide and 9 * 132 + 8
        // * 6 = 1236 high. That fits the 1000 x 1270 board with 20 and 17 to spare on each side,
        // so changing the cell size or counts means resizing the panel too.
        const float width = kCols * kCell + (kCols - 1) * kGap;
        const float height = kRows * kCell + (kRows - 1) * kGap;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) {
                // Neighbours differ in parity: cell 0,0 gets the lighter tone, 1,0 and 0,1 the
                // darker.
                Color tone = (x + y) % 2 == 0 ? Color::FromRgb(0xFBF1DC) : Color::FromRgb(0xF3E2C0);
                engine::Node* cell = CreatePanel("Cell " + std::to_string(x) + "," + std::to_string(y), board, tone, 22);
                cell->GetComponent<Image>()->raycastTarget = false;
                // Offsets run from the board's centre to the cell's centre: columns 0, 3 and 6
                // land at -414, 0 and 414, and rows 0, 4 and 8 at 552, 0 and -552.
                float px = -width / 2 + kCell / 2 + x * (kCell + kGap);
                float py = height / 2 - kCell / 2 - y * (kCell + kGap);
                RectTransform::Of(cell)->Anchor({0.5f, 0.5f}, {px, py}, {kCell, kCell});
            }
    });
}

}  // namespace game
