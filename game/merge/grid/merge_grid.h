#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/merge/grid/merge_cell.h"

namespace engine::ui {
class NodePool;
class RectTransform;
}  // namespace engine::ui

namespace game {

class LevelDatabase;
class MergeDatabase;
class MergeFlyingIcon;
class MergeFieldObject;
class MergeItemData;
class MergeLevelData;
struct CellConfig;
struct CellSaveData;
struct MergeSave;

// The board: a rectangle of cells, each holding at most one field object. (0, 0) is the
// bottom-left cell; rows grow upwards. Knows where things are and draws them; the rules of
// merging are the merge controller's.
class MergeGrid : public engine::Component {
public:
    int32_t Width = 0;
    int32_t Height = 0;
    engine::Vec2 cellSize{0, 0};
    engine::Vec2 spacing{6, 6};
    engine::Vec2 paddingTopLeft{0, 0};
    engine::Vec2 containerSize{982, 1262};  // board units
    const LevelDatabase* levelDatabase = nullptr;  // colours and the picture of locked content

    // Layers, made by Create.
    engine::Node* backgroundLayer = nullptr;
    engine::Node* objectLayer = nullptr;
    engine::Node* iconLayer = nullptr;

    static inline engine::Event<> OnFieldChanged;
    // An object was lifted for a drag, or landed (a move, a displaced or returning item, a
    // spawner's product) and shows again, without the board's content changing: whatever marks
    // cells (the orders' frames) looks again.
    static inline engine::Event<> OnObjectsShownChanged;
    // RemoveObject is taking this object off the board and destroying it (it is still alive
    // while the event runs): whoever holds it lets go.
    engine::Event<MergeFieldObject*> OnObjectRemoved;

    // Builds the layers under a board container; the flying icons draw on `iconParent`.
    static MergeGrid* Create(engine::Node* container, engine::Node* iconParent);

    void Init(const MergeLevelData& levelData, const MergeDatabase* database, const MergeSave* save);
    void OnDestroy() override;

    MergeFieldObject* SpawnObject(const MergeItemData* data, int32_t grade, int32_t x, int32_t y,
                                  bool startVisible = true, bool halfLocked = false);
    MergeFieldObject* CreateLockedCell(int32_t x, int32_t y, const std::string& hiddenTypeId, int32_t hiddenGrade);
    void PlaceObject(MergeFieldObject* obj, int32_t x, int32_t y);
    void RemoveObject(int32_t x, int32_t y);
    void RaiseFieldChanged() { OnFieldChanged.Invoke(); }
    bool Contains(const MergeFieldObject* obj) const;
    MergeFieldObject* FindUnbound(const std::string& typeId, int32_t grade,
                                  const std::set<const MergeFieldObject*>& excluded) const;
    bool TryGetInstanceState(const std::string& typeId, int32_t grade, bool& isLocked) const;
    // Free cells only: a cell held for a dragged object or a kept saved entry is not offered.
    MergeCell* FindAnyEmpty();
    MergeCell* FindNearestEmpty(int32_t x, int32_t y);
    // Holds a cell for the object lifted from it (see MergeCell::ReservedFor); Unreserve gives
    // the cell back and returns the object it was held for.
    void Reserve(GridPosition p, MergeFieldObject* obj);
    MergeFieldObject* Unreserve(GridPosition p);
    // Saved entries that lie outside this board, kept for a board that has room for them.
    const std::vector<CellSaveData>& KeptOutside() const { return keptOutside_; }
    std::vector<MergeCell*> GetNeighbors(int32_t x, int32_t y);
    std::vector<MergeCell*> GetNeighbors8(int32_t x, int32_t y);
    MergeCell* GetCell(int32_t x, int32_t y);
    MergeCell* GetCell(GridPosition p) { return GetCell(p.x, p.y); }
    const MergeCell* GetCell(int32_t x, int32_t y) const;
    MergeCellBackground* GetBackground(int32_t x, int32_t y);
    MergeCellBackground* GetBackground(GridPosition p) { return GetBackground(p.x, p.y); }
    bool IsValidPosition(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
    bool IsValidPosition(GridPosition p) const { return IsValidPosition(p.x, p.y); }

    // Board units inside the object layer, origin at its top-left, y downwards.
    engine::Vec2 GetAnchoredPosition(int32_t x, int32_t y) const;
    engine::Vec2 GetAnchoredPosition(GridPosition p) const { return GetAnchoredPosition(p.x, p.y); }
    engine::Vec2 IconAnchorOffset() const;
    engine::Vec2 GetIconAnchoredPosition(GridPosition p) const { return GetAnchoredPosition(p) + IconAnchorOffset(); }
    // A screen point (pixels) in the flying-icon layer's space.
    engine::Vec2 WorldToIconAnchoredPosition(engine::Vec2 screenPixels) const;
    // Board units per pixel of pointer movement.
    float PixelsToBoardUnits() const;

    MergeFlyingIcon* SpawnFlyingIcon();

    // The snapshot of the board into a save object.
    void CollectSaveData(MergeSave& target) const;

private:
    void RestoreFromSave(const CellSaveData& entry, int32_t x, int32_t y);
    void Keep(const CellSaveData& entry, int32_t x, int32_t y);
    void CreateFromLayout(const CellConfig& config, int32_t x, int32_t y);
    void SetOccupant(int32_t x, int32_t y, MergeFieldObject* obj);
    const MergeDatabase* database_ = nullptr;
    std::vector<std::unique_ptr<MergeCell>> cells_;  // x + y * Width
    std::unique_ptr<engine::ui::NodePool> iconPool_;
    std::vector<CellSaveData> keptOutside_;
};

}  // namespace game
