#pragma once
#include <memory>
#include <optional>

#include "engine/core/node.h"
#include "engine/ui/pointer.h"
#include "game/core/ref.h"
#include "game/merge/grid/merge_save.h"

namespace game {

class MergeFieldObject;
class MergeCellBackground;

struct GridPosition {
    int32_t x = 0, y = 0;
    bool operator==(const GridPosition&) const = default;
    bool operator<(const GridPosition& o) const { return y != o.y ? y < o.y : x < o.x; }
};

enum class CellState : int32_t { Empty = 0, Locked = 1, HalfLockedItem = 2, Active = 3 };

// One position of the board and what stands on it.
class MergeCell {
public:
    explicit MergeCell(GridPosition p) : Position(p) {}
    MergeFieldObject* Occupant = nullptr;
    const GridPosition Position;
    MergeCellBackground* background = nullptr;

    // The object lifted from here by a drag: the cell waits for it, and a save taken meanwhile
    // still has it here. Once the object is gone nothing is coming back and the cell is free.
    Ref<MergeFieldObject> ReservedFor;
    // A saved entry this build cannot show (its item is missing from the catalogue): kept as it
    // was, written back with every save, and its cell stays taken.
    std::optional<CellSaveData> Kept;

    CellState State() const;
    bool IsEmpty() const { return Occupant == nullptr; }
    bool IsReserved() const { return static_cast<bool>(ReservedFor) || Kept.has_value(); }
    // Nothing stands here and nothing is coming back: the cell can take a new object.
    bool IsFree() const { return IsEmpty() && !IsReserved(); }
    bool CanAcceptDrop() const { return IsFree() || State() == CellState::HalfLockedItem; }
};

// The input surface of one cell: the only part of a cell that takes pointer hits. Everything
// goes to the merge controller.
class MergeCellBackground : public engine::Component,
                            public engine::ui::IPointerClickHandler,
                            public engine::ui::IPointerDownHandler,
                            public engine::ui::IBeginDragHandler,
                            public engine::ui::IDragHandler,
                            public engine::ui::IEndDragHandler {
public:
    MergeCell* cell = nullptr;
    GridPosition Position() const { return cell ? cell->Position : GridPosition{-1, -1}; }
    MergeFieldObject* Occupant() const { return cell ? cell->Occupant : nullptr; }

    void OnPointerClick(engine::ui::PointerEventData& e) override;
    void OnPointerDown(engine::ui::PointerEventData& e) override;
    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;
};

}  // namespace game
