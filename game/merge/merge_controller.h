#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/ease.h"
#include "game/core/ref.h"
#include "game/economy/currency_amount.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/grid/merge_cell.h"
#include "game/merge/item_discovery.h"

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

// What the board pays for an item it takes off: energy, or an amount of one currency. The rule
// pays in the frame of the action whether or not anything shows it: `pay` credits once, and the
// rule calls it right after raising its event. A view that shows the payment (a fly-cloud into a
// counter) may call it itself from its handler, first holding its counter at the number from
// before (CurrencyCloud::CreditThenFly).
struct BoardReward {
    MergeFieldObject* item = nullptr;  // off the board already; still on screen for its animation
    bool energy = false;               // energy, or else `currency`
    CurrencyType currency = CurrencyType::Coins;
    int32_t amount = 0;                // nothing is paid for 0
    std::function<void()> pay;
};

// Turns pointer input on the board into selections, moves and merges: the drag with its magnet,
// the merge rule, displacement, the reveal of locked cells, the idle hint, the grades met, and the
// rule that every change of the board is saved at once. It runs without any page: what a player
// should see of it goes out as events.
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
    // A grade met for the first time in this run stands on the board now (a merge, a reveal, a
    // product that landed), at this point of the canvas.
    static inline engine::Event<MergeFieldObject*, engine::Vec2> OnNewItemSeen;
    // Energy or currency collected, or an item sold; the reward is paid during the event (see
    // BoardReward). Raised for a reward of 0 too.
    static inline engine::Event<const BoardReward&> OnItemCollected;
    static inline engine::Event<const BoardReward&> OnItemSold;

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
    MergeFieldObject* Selected() const { return selected_.get(); }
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

    // The grades met in this run (see ItemDiscovery).
    ItemDiscovery& Discovery() { return discovery_; }
    bool TryMarkItemSeen(const std::string& typeId, int32_t grade) { return discovery_.TryMarkSeen(typeId, grade); }
    bool IsGradeSeen(const std::string& typeId, int32_t grade) const { return discovery_.IsSeen(typeId, grade); }
    void MarkGradeSeen(const std::string& typeId, int32_t grade) { discovery_.MarkSeen(typeId, grade); }
    const std::set<std::string>& SeenKeys() const { return discovery_.Keys(); }
    static std::string SeenKey(const std::string& typeId, int32_t grade) { return ItemDiscovery::Key(typeId, grade); }
    // An object of the kind at that grade now stands on the board: recorded as met, and
    // announced (OnNewItemSeen) the first time.
    void NoteItemMet(MergeFieldObject* obj, const std::string& typeId, int32_t grade, engine::Vec2 canvasPosition);

    static void SetDragLocked(bool locked) { dragLocked_ = locked; }
    static bool IsDragLocked() { return dragLocked_; }
    // While set (a tutorial step), the views leave out the "New Item!" and "Great!" texts.
    static void SetCelebrationTextSuppressed(bool s) { celebrationSuppressed_ = s; }
    static bool IsCelebrationTextSuppressed() { return celebrationSuppressed_; }

    // The idle hint, for tests and automation.
    bool HintShowing() const { return hintShowing_; }
    std::pair<MergeFieldObject*, MergeFieldObject*> HintPair() const { return {hintA_.get(), hintB_.get()}; }
    float IdleTime() const { return timeSinceLastMerge_; }
    void ResetIdle();
    // The merge-hint pair search alone (the per-frame cost when no pair exists).
    bool FindHintPair(MergeFieldObject*& a, MergeFieldObject*& b) const;

    void Update() override;
    void OnDestroy() override;

private:
    // An object the grid took off and destroyed: nothing here may go on pointing at it.
    void OnGridRemoved(MergeFieldObject* obj);
    // Ends a drag whose object has gone: its icon goes back to the pool and its cell is freed.
    void AbandonDrag();
    void ReleaseDragIcon();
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

    Ref<MergeFieldObject> selected_;
    bool dragging_ = false;
    Ref<MergeFieldObject> dragged_;
    GridPosition dragSource_{-1, -1};
    bool dragByPointer_ = false;  // begun by the event system, which also ends it
    Ref<MergeFlyingIcon> dragIcon_;
    engine::Vec2 dragStartScreen_{0, 0};
    engine::Vec2 dragStartIcon_{0, 0};
    Ref<MergeFieldObject> magnetTarget_;
    GridPosition magnetTargetPos_{-1, -1};
    float magnetTargetDistance_ = 0;
    std::vector<MergeCell*> magnetCandidates_;
    std::set<MergeCell*> magnetActive_;
    float timeSinceLastMerge_ = 0;
    bool hintShowing_ = false;
    Ref<MergeFieldObject> hintA_;
    Ref<MergeFieldObject> hintB_;
    float hintU_ = 0;
    bool hintGrowing_ = true;
    ItemDiscovery discovery_;
    mutable std::vector<MergeFieldObject*> hintScratch_;
    std::shared_ptr<MergeSave> save_;
    Ref<engine::ui::Image> selectionFrame_;  // the frame's own picture; its node is the frame
    Ref<MergeGrid> removalsFrom_;              // the grid whose removals are watched
    engine::Subscription removed_;
    static inline bool dragLocked_ = false;
    static inline bool celebrationSuppressed_ = false;
};

}  // namespace game
