#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/ease.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/grid/merge_cell.h"

namespace engine::ui {
struct PointerEventData;
class Image;
}  // namespace engine::ui

namespace game {

class MergeFieldObject;
class MergeFlyingIcon;
class MergeGrid;
struct MergeSave;
class LevelDatabase;

// Turns pointer input on the board into selections, moves and merges: the drag with its magnet,
// the merge rule, displacement, the reveal of locked cells, the idle hint, "New Item!", and the
// rule that every change of the board is saved at once.
class MergeController : public engine::Component {
public:
    static inline MergeController* Instance = nullptr;

    // Settings.
    float dragYOffset = 40;
    float dragScale = 1.2f;
    float returnFlightDuration = 0.2f;
    float displaceFlightDuration = 0.2f;
    engine::tween::Ease flightEase = engine::tween::Ease::OutCubic;
    float mergeHintDelay = 7;
    float hintBounceScale = 1.15f;
    float deleteScaleDuration = 0.25f;
    engine::tween::Ease deleteScaleEase = engine::tween::Ease::InCubic;
    engine::Color greatItemTextColor{1, 0.84f, 0, 1};
    MergeDatabase database;
    MergeGrid* grid = nullptr;
    const LevelDatabase* levelDatabase = nullptr;

    static inline engine::Event<MergeFieldObject*> OnObjectSelected;
    static inline engine::Event<> OnObjectDeselected;
    static inline engine::Event<std::string> OnItemDeleted;  // the deleted item's picture
    static inline engine::Event<MergeFieldObject*> OnMerged;

    MergeGrid* Grid() const { return grid; }
    const engine::Color& GreatItemTextColor() const { return greatItemTextColor; }

    void Init();
    void InitGrid();
    void CollectSaveData(MergeSave& target) const;
    void SyncSaveData();

    void HandleCellClick(MergeCellBackground* background);
    void HandlePointerDown(MergeCellBackground* background);
    void BeginDrag(MergeCellBackground* background, engine::ui::PointerEventData& e);
    void UpdateDrag(engine::ui::PointerEventData& e);
    void EndDrag(engine::ui::PointerEventData& e);

    void Select(MergeFieldObject* obj);
    void Deselect();
    MergeFieldObject* Selected() const { return selected_; }
    bool IsDragging() const { return dragging_; }

    // Using the selection: collect, sell, delete (with one undo), produce; and taking objects off.
    void ActivateSelected();
    void UndoDelete();
    void RemoveFromGrid(MergeFieldObject* obj);
    void RemoveFromGridAnimated(MergeFieldObject* obj);
    struct PendingDelete {
        std::string typeId;
        int32_t grade = 0;
        GridPosition position;
    };
    std::optional<PendingDelete> pendingDelete;

    GridPosition FindPosition(const MergeFieldObject* obj) const;
    bool CanMerge(const MergeFieldObject* source, const MergeFieldObject* target) const;
    bool TryMarkItemSeen(const std::string& typeId, int32_t grade);
    bool IsGradeSeen(const std::string& typeId, int32_t grade) const;
    void MarkGradeSeen(const std::string& typeId, int32_t grade);
    const std::set<std::string>& SeenKeys() const { return seen_; }
    static std::string SeenKey(const std::string& typeId, int32_t grade);

    static void ShowNewItemFloatingText(engine::Vec2 canvasPosition);
    static void SetDragLocked(bool locked) { dragLocked_ = locked; }
    static bool IsDragLocked() { return dragLocked_; }
    static void SetCelebrationTextSuppressed(bool s) { celebrationSuppressed_ = s; }
    static bool IsCelebrationTextSuppressed() { return celebrationSuppressed_; }

    // The idle hint, for tests and automation.
    bool HintShowing() const { return hintShowing_; }
    std::pair<MergeFieldObject*, MergeFieldObject*> HintPair() const { return {hintA_, hintB_}; }
    float IdleTime() const { return timeSinceLastMerge_; }
    void ResetIdle();
    // The merge-hint pair search alone (the per-frame cost when no pair exists).
    bool FindHintPair(MergeFieldObject*& a, MergeFieldObject*& b) const;

    void Update() override;
    void OnDestroy() override;

private:
    void Merge(MergeFieldObject* source, GridPosition sourcePos, MergeFieldObject* target, GridPosition targetPos);
    void RevealAround(GridPosition p);
    void Move(MergeFieldObject* obj, GridPosition to);
    bool TryDisplace(GridPosition target);
    void ReturnToSource(bool fly = true);
    // Ends a drag that will get no drop (a new press took the pointer): the object goes straight
    // back to its cell.
    void CancelDrag();
    void UpdateMagnet(engine::Vec2 iconPosition);
    void ResetMagnet();
    void ShowSelectionFrame(MergeFieldObject* obj);
    void HideSelectionFrame();
    void HideHint();
    engine::Vec2 CanvasPositionOf(const MergeFieldObject* obj) const;
    void BounceHint(float dt);
    void CollectEnergy(MergeFieldObject* item);
    void CollectCurrency(MergeFieldObject* item);
    void Sell(MergeFieldObject* item);
    void Delete(MergeFieldObject* item);
    // Empties the object's cell and tells the board; the object itself stays for its animation.
    GridPosition TakeOff(MergeFieldObject* obj);
    void ShrinkAndDestroy(MergeFieldObject* obj);

    MergeFieldObject* selected_ = nullptr;
    bool dragging_ = false;
    MergeFieldObject* dragged_ = nullptr;
    GridPosition dragSource_{-1, -1};
    bool dragByPointer_ = false;  // begun by the event system, which also ends it
    MergeFlyingIcon* dragIcon_ = nullptr;
    engine::Vec2 dragStartScreen_{0, 0};
    engine::Vec2 dragStartIcon_{0, 0};
    MergeFieldObject* magnetTarget_ = nullptr;
    GridPosition magnetTargetPos_{-1, -1};
    float magnetTargetDistance_ = 0;
    std::vector<MergeCell*> magnetCandidates_;
    std::set<MergeCell*> magnetActive_;
    float timeSinceLastMerge_ = 0;
    bool hintShowing_ = false;
    MergeFieldObject* hintA_ = nullptr;
    MergeFieldObject* hintB_ = nullptr;
    float hintU_ = 0;
    bool hintGrowing_ = true;
    std::set<std::string> seen_;
    mutable std::vector<MergeFieldObject*> hintScratch_;
    std::shared_ptr<MergeSave> save_;
    engine::Node* selectionFrame_ = nullptr;
    static inline bool dragLocked_ = false;
    static inline bool newItemTextActive_ = false;
    static inline bool celebrationSuppressed_ = false;
};

}  // namespace game
