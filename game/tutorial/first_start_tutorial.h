#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/core/ref.h"
#include "engine/tween/tween_handle.h"
#include "game/merge/grid/merge_cell.h"
#include "game/tutorial/base_tutorial.h"
#include "game/tutorial/first_start_tutorial_config.h"

namespace engine::ui {
class Button;
class RectTransform;
}  // namespace engine::ui

namespace game {

class FirstStartTutorialSave;
class MergeGrid;
class MergeFieldObject;
class TutorialCanvasController;
class UIClientOrderCard;
class UIPage;

// The onboarding of a new player: the story, the way from the town to the board, three merges,
// the spawner, the first order and two more, the way back to the town, one upgrade and the way
// back to the board. The step is saved at every transition, so a restart enters the same step
// afresh. While it runs it holds the locks of the features it has not taught yet.
class FirstStartTutorial : public BaseTutorial {
public:
    static constexpr const char* CLASS_NAME = "FirstStartTutorial";

    enum class Step {
        IntroDialog = 0,
        HighlightBoardButton = 1,
        TeachFirstMerge = 2,
        TeachGrayItemMerge = 3,
        TeachChainMerge = 4,
        TeachSpawnerTap = 5,
        TeachSpawnedMerge = 6,
        TeachGiveTask = 7,
        SecondOrder = 8,
        ThirdOrder = 9,
        GoToMainMenu = 10,
        HighlightBuildButton = 11,
        TeachBuildingUpgrade = 12,
        HighlightBackButton = 13,
    };
    static constexpr int LAST_STEP = 13;
    // Set by a start that asks to begin past the tutorials, this one and the hints (testers of
    // later parts of the game).
    static inline bool leaveOut = false;
    static const char* StepName(Step step);

    // What the tutorial says and where it points; set before the controller initialises it.
    FirstStartTutorialConfig config;
    MergeGrid* mergeGrid = nullptr;

    std::string ClassName() const override { return CLASS_NAME; }

    // Whether the player has been through it (its finished flag in the save).
    static bool IsCompleted();
    // During the first two steps the game starts in the town, afterwards on the board.
    static bool ShouldOpenMainMenuAtBoot();
    // Every switch the tutorial may hold, back to its default: called at every scene start
    // before the tutorials start, so a rebuild in the same process never inherits a lock.
    static void ResetFeatureLocks();
    // Marks the tutorial as done without playing it: a save from before the tutorial existed
    // (a board and no tutorial state), or a start that asked to leave it out. Returns whether it
    // did (false when the tutorial's state is already there or there is no save).
    static bool CompleteForEarlierSave();
    static void MarkCompleted(const std::string& reason);

    Step CurrentStep() const;
    // The locks in force now, by name, for the automation state.
    static std::vector<std::string> LocksInForce();
    // The path of the element the hand points at, or empty.
    const std::string& PointedElement() const { return pointed_; }

    void OnDestroy() override;

protected:
    void OnInitialised() override;
    void OnStarted() override;
    void OnFinished() override;
    void OnUnloaded() override;

private:
    void AdvanceTo(Step next);
    void EnterStep(Step step);
    void UnsubscribeAll();
    TutorialCanvasController* Layer() const;

    // Building blocks of the steps.
    void SpotlightCells(const std::vector<GridPosition>& cells);
    void SpotlightElement(engine::ui::RectTransform* element, UIPage* above);
    void LiftAndPoint(engine::ui::Button* button, UIPage* page);
    void PointAt(engine::ui::RectTransform* element);
    void ShowTopBubble(const std::string& text);
    void ShowBottomBubble(const std::string& text);
    void HideBubble();
    void ResetLayerAndHand();
    bool MergeStep(const std::vector<GridPosition>& cells, const std::string& hint, Step next);
    void DragLoopBetween(GridPosition from, GridPosition to);
    void AdvanceOnNextMerge(Step next);
    std::vector<GridPosition> MatchingCells(const OrderItem& item) const;
    std::optional<GridPosition> SpawnerCell() const;
    MergeFieldObject* OccupantAt(GridPosition p) const;
    engine::ui::RectTransform* CellRect(GridPosition p) const;
    void RunNextFrame(std::function<void()> fn);

    // The steps that need more than a line.
    void EnterHighlightBoardButton();
    void EnterTeachSpawnerTap();
    void EnterTeachSpawnedMerge();
    void EnterTeachGiveTask();
    void ContinueGiveTask();
    void GiveHighlight();
    void ShowGiveHighlight(UIClientOrderCard* card);
    void OrderStep(const std::string& id, const std::vector<OrderItem>& items, int32_t coins,
                   std::optional<std::string>& slot, Step next);
    void StartSpawnerHintTimer();
    void EnterGoToMainMenu();
    void MapButtonHighlight();
    void EnterHighlightBuildButton();
    void GuideToBuildingList();
    bool BoardLaidOut() const;
    void EnterTeachBuildingUpgrade();
    void TargetHighlight();
    void EnterHighlightBackButton();
    void BackButtonHighlight();

    static bool HasActiveTask(const std::string& id);
    std::string FirstOrderId() const;

    std::shared_ptr<FirstStartTutorialSave> stepSave_;
    std::optional<Step> mergeAdvanceTarget_;
    std::optional<GridPosition> mergedItemCell_;
    Ref<UIClientOrderCard> cachedGiveCard_;
    std::string awaitedOrderTaskId_;
    std::optional<Step> orderAdvanceTarget_;
    engine::tween::TweenHandle spawnerHintTimer_;
    engine::tween::TweenHandle giveHighlightTimer_;
    std::string pointed_;
    uint64_t generation_ = 0;  // bumped at every step entry; a stale callback sees another value

    engine::Subscription merged_;
    engine::Subscription spawned_;
    engine::Subscription tasksChanged_;
    engine::Subscription fieldChanged_;
    engine::Subscription pageOpened_;
    engine::Subscription pageClosed_;
    engine::Subscription upgraded_;
    engine::Subscription cardCreated_;
    engine::Subscription giveClicked_;
    engine::Subscription coinsChanged_;
    Ref<engine::ui::Button> watchedGiveButton_;
};

}  // namespace game
