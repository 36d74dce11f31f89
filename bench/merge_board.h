#pragma once
// A full 7 x 9 merge board for benchmarks, built on the scene of a HeadlessFrame.
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"

namespace bench {

constexpr int kWidth = 7;
constexpr int kHeight = 9;
constexpr int kKinds = kWidth;
constexpr int kGrades = 10;  // one more than a column needs: every grade on the board can still merge

inline game::MergeDatabase Catalogue() {
    static const char* const kEmoji[kGrades] = {"🍵", "☕", "🫖", "🧁", "🍰", "🎂", "🥧", "🍮", "🍩", "🍪"};
    game::MergeDatabase db;
    for (int k = 0; k < kKinds; ++k) {
        game::MergeItemData item;
        item.typeId = "kind" + std::to_string(k);
        for (int g = 0; g < kGrades; ++g) {
            game::MergeGradeData grade;
            grade.sprite.emoji = kEmoji[g];
            grade.displayName = item.typeId + " " + std::to_string(g + 1);
            item.grades.push_back(grade);
        }
        db.items.push_back(item);
    }
    return db;
}

// Column x holds kind x, grades 1 to 9 upwards. Every (kind, grade) appears once, so the board
// has no mergeable pair.
inline std::string KindAt(int x) { return "kind" + std::to_string(x); }
inline int GradeAt(int y) { return 1 + y; }

class Board {
public:
    Board() {
        engine::Node* canvas = engine::ui::CreateCanvas("Canvas", 0);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        engine::Node* container = engine::ui::CreatePanel("Board", canvas, engine::Color{1, 1, 1, 1});
        engine::ui::RectTransform::Of(container)->Anchor({0.5f, 0.5f}, {0, 0}, {1010, 1290});
        grid = game::MergeGrid::Create(container, canvas);
        std::vector<game::CellConfig> cells(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) cells[static_cast<size_t>(x + y * kWidth)] = {KindAt(x), GradeAt(y)};
        level.mergeLevelData = game::MergeLevelData(kWidth, kHeight, std::move(cells));
        controller = engine::Node::Create("[Merge Controller]")->AddComponent<game::MergeController>();
        controller->database = Catalogue();
        controller->grid = grid;
        controller->levelDatabase = &level;
        controller->Init();
        controller->InitGrid();
    }

    // Puts `typeId` at `grade` on (x, y), replacing whatever stands there.
    void Put(int x, int y, const std::string& typeId, int grade) {
        grid->RemoveObject(x, y);
        grid->SpawnObject(controller->database.GetItem(typeId), grade, x, y);
    }

    game::MergeGrid* grid = nullptr;
    game::MergeController* controller = nullptr;
    game::LevelDatabase level;
};

}  // namespace bench
