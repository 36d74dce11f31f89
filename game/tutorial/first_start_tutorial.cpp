/*
 * Walks a new player through the first merges, orders and a building upgrade as a saved chain of
 * steps. AdvanceTo stores a step and EnterStep runs it: it drops what the last step listened to,
 * then sets up the hints and the events that lead on. Delayed callbacks remember the generation
 * they were made in, and UnsubscribeAll raises it, so one left over from an earlier step does
 * nothing. The locks are static switches on other classes, set at the start or by single steps and
 * released in OnFinished.
 */
#include "game/tutorial/first_start_tutorial.h"

#include <algorithm>
#include <typeindex>

#include "engine/core/log.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/button.h"
#include "engine/ui/rect_transform.h"
#include "game/commerce/ui/open_store_button.h"
#include "game/economy/currency_controller.h"
#include "game/economy/ui/energy_ui_panel.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/field/merge_field_object.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/merge/ui/ui_game.h"
#include "game/save/save_controller.h"
#include "game/save/save_file.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/ui/ui_client_order_card.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/town/building_controller.h"
#include "game/town/character_controller.h"
#include "game/town/dialog_controller.h"
#include "game/town/ui/building_card.h"
#include "game/town/ui/ui_building.h"
#include "game/town/ui/ui_dialog.h"
#include "game/town/ui/ui_main_menu.h"
#include "game/town/zone_controller.h"
#include "game/tutorial/first_start_tutorial_save.h"
#include "game/tutorial/tutorial_base_save.h"
#include "game/tutorial/tutorial_canvas_controller.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/tutorial/tutorial_pointer.h"
#include "game/tutorial/tutorial_speech_bubble.h"
#include "game/tutorial/tutorial_spotlight_mask_controller.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_page.h"
#include "game/ui/ui_queue_controller.h"

namespace game {

using engine::ui::Button;
using engine::ui::RectTransform;
using Step = FirstStartTutorial::Step;

namespace {

constexpr float kSpotlightSeconds = 0.35f;
constexpr float kDragSegmentSeconds = 0.8f;
constexpr float kGiveHighlightDelay = 0.3f;
// Upper limit for the wait in OnStarted: when the board still has no size after this many checks,
// the step begins anyway.
constexpr int kLayoutWaitFrames = 30;

template <class T>
bool Displayed() {
    return UIController::HasPage<T>() && UIController::IsDisplayed<T>();
}

// Null when the page is not there, so callers can pass the result on or test it without asking
// HasPage themselves.
template <class T>
T* Existing() {
    return UIController::HasPage<T>() ? UIController::GetPage<T>() : nullptr;
}

// Has to match the key BaseTutorial::Init builds from the prefix and the class name, because the
// static questions below read that save without a tutorial object.
std::string BaseKey() { return std::string(TutorialBaseSave::KEY_PREFIX) + FirstStartTutorial::CLASS_NAME; }

std::vector<OrderItemState> ToOrderItems(const std::vector<OrderItem>& items) {
    std::vector<OrderItemState> out;
    for (const auto& i : items) out.push_back(OrderItemState{i.typeId, i.grade});
    return out;
}

// Null for an empty id, for an order no longer active, and also for a task that has the id but is
// not a client order.
ClientOrderTask* ActiveOrder(const std::string& id) {
    if (!TaskController::Instance || id.empty()) return nullptr;
    for (const auto& t : TaskController::Instance->ActiveTasks())
        if (t && t->TaskId() == id) return dynamic_cast<ClientOrderTask*>(t.get());
    return nullptr;
}

// A board object the player can use: not fog, not a hidden item.
bool IsPlayable(const MergeFieldObject* o) {
    return o && !dynamic_cast<const LockedCell*>(o) && !dynamic_cast<const LockedItem*>(o);
}

// The smallest rectangle holding both: a 10 by 10 box at (0, 0) and another at (20, 5) give one at
// (0, 0), 30 wide and 15 high.
engine::Rect Enclose(const engine::Rect& a, const engine::Rect& b) {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.Right(), b.Right()) - x0, std::max(a.Bottom(), b.Bottom()) - y0};
}

}  // namespace

const char* FirstStartTutorial::StepName(Step step) {
    switch (step) {
        case Step::IntroDialog: return "IntroDialog";
        case Step::HighlightBoardButton: return "HighlightBoardButton";
        case Step::TeachFirstMerge: return "TeachFirstMerge";
        case Step::TeachGrayItemMerge: return "TeachGrayItemMerge";
        case Step::TeachChainMerge: return "TeachChainMerge";
        case Step::TeachSpawnerTap: return "TeachSpawnerTap";
        case Step::TeachSpawnedMerge: return "TeachSpawnedMerge";
        case Step::TeachGiveTask: return "TeachGiveTask";
        case Step::SecondOrder: return "SecondOrder";
        case Step::ThirdOrder: return "ThirdOrder";
        case Step::GoToMainMenu: return "GoToMainMenu";
        case Step::HighlightBuildButton: return "HighlightBuildButton";
        case Step::TeachBuildingUpgrade: return "TeachBuildingUpgrade";
        case Step::HighlightBackButton: return "HighlightBackButton";
    }
    return "";
}

// ---------------------------------------------------------------- the static questions

bool FirstStartTutorial::IsCompleted() {
    // A missing save counts as not completed.
    const auto save = SaveController::GetSaveObject<TutorialBaseSave>(BaseKey());
    return save && save->isFinished;
}

bool FirstStartTutorial::ShouldOpenMainMenuAtBoot() {
    if (IsCompleted()) return false;
    const auto save = SaveController::GetSaveObject<FirstStartTutorialSave>(FirstStartTutorialSave::KEY);
    // The steps before the first merge play in the town, the later ones mostly start on the board.
    // No step save at all counts as the very beginning.
    return !save || save->currentStep < static_cast<int>(Step::TeachFirstMerge);
}

// These switches are static and outlive a tutorial object, so they can be cleared here without
// one.
void FirstStartTutorial::ResetFeatureLocks() {
    SpawnerController::SetSpawningLocked(false);
    SpawnerController::ClearForcedSpawn();
    SpawnerObject::SetEnergyVisualsSuppressed(false);
    MergeController::SetDragLocked(false);
    MergeController::SetCelebrationTextSuppressed(false);
    OpenStoreButton::SetLocked(false);
    EnergyUIPanel::SetAddButtonLocked(false);
    ZoneController::SetSelectionLocked(false);
}

void FirstStartTutorial::MarkCompleted(const std::string& reason) {
    const auto save = SaveController::GetSaveObject<TutorialBaseSave>(BaseKey());
    // Without a save there is nowhere to keep the mark, and a finished one needs no second write.
    if (!save || save->isFinished) return;
    save->isFinished = true;
    SaveController::MarkAsSaveIsRequired();
    engine::LogManager::Log(std::string("[Tutorial] ") + CLASS_NAME + " marked as done: " + reason);
}

bool FirstStartTutorial::CompleteForEarlierSave() {
    const auto file = SaveController::GetFile(SaveController::DEFAULT_FILE_NAME);
    if (!file) return false;
    // Either container shows that this player has already met the tutorial, so its own saved state
    // decides.
    if (file->FindContainer(BaseKey()) || file->FindContainer(FirstStartTutorialSave::KEY)) return false;
    const SaveFileContainer* board = file->FindContainer("MergeGrid");
    if (!board || !board->HasPayload()) return false;
    // A player who played before the tutorial existed has a board of their own: walking them
    // through cells that hold something else would lock what they already know.
    MarkCompleted("the save holds a board from before the tutorial");
    return true;
}

// Names the locks that are on; an empty list means none of those asked about is. The suppressed
// energy visuals and celebration texts are not reported here.
std::vector<std::string> FirstStartTutorial::LocksInForce() {
    std::vector<std::string> out;
    if (SpawnerController::IsSpawningLocked()) out.push_back("spawning");
    if (MergeController::IsDragLocked()) out.push_back("drag");
    if (SpawnerController::HasForcedSpawn()) out.push_back("forcedSpawn");
    if (OpenStoreButton::IsLocked()) out.push_back("store");
    if (EnergyUIPanel::IsAddButtonLocked()) out.push_back("energyAdd");
    if (ZoneController::IsSelectionLocked()) out.push_back("zoneSelection");
    if (TaskController::IsProgressionLocked()) out.push_back("orderProgression");
    return out;
}

Step FirstStartTutorial::CurrentStep() const {
    const int s = stepSave_ ? stepSave_->currentStep : 0;
    // Keeps a saved number inside the enum: -1 becomes the first step, and a number past the end
    // becomes the last. OnStarted deals with such values in the save itself.
    return static_cast<Step>(std::clamp(s, 0, LAST_STEP));
}

// ---------------------------------------------------------------- life

void FirstStartTutorial::OnInitialised() {
    stepSave_ = SaveController::GetSaveObject<FirstStartTutorialSave>(FirstStartTutorialSave::KEY);
    // A stand-alone object lets the steps use stepSave_ without null checks; progress then lasts
    // only as long as this tutorial.
    if (!stepSave_) stepSave_ = std::make_shared<FirstStartTutorialSave>();
}

void FirstStartTutorial::OnStarted() {
    if (stepSave_->currentStep < 0) {
        stepSave_->currentStep = 0;
        SaveController::MarkAsSaveIsRequired();
    }
    if (stepSave_->currentStep > LAST_STEP) {
        // A step this build does not know is past the end: what it taught is behind the player.
        engine::LogManager::LogWarning("[Tutorial] " + std::string(CLASS_NAME) + ": saved step " +
                                       std::to_string(stepSave_->currentStep) + " is past the last; finishing");
        FinishTutorial();
        return;
    }
    // Spawning stays shut until the step that teaches it, which opens it on entry. A restart at
    // that step or a later one therefore never sets this lock.
    if (stepSave_->currentStep < static_cast<int>(Step::TeachSpawnerTap)) {
        SpawnerController::SetSpawningLocked(true);
        SpawnerObject::SetEnergyVisualsSuppressed(true);
    }
    // From here on the locks hold for the whole tutorial, whichever step it resumes at.
    MergeController::SetCelebrationTextSuppressed(true);
    OpenStoreButton::SetLocked(true);
    EnergyUIPanel::SetAddButtonLocked(true);
    ZoneController::SetSelectionLocked(true);
    // The board is built in this frame but laid out later: a step that spotlights its cells
    // waits until they have a size.
    const uint64_t generation = generation_;
    // The counter is shared because the wait goes on after this call has returned.
    auto frames = std::make_shared<int>(0);
    engine::tween::TweenManager::Instance()
        .WaitUntil([this, frames] { return BoardLaidOut() || ++*frames > kLayoutWaitFrames; },
                   [this, generation] {
                       // The step is read when the wait ends, and the tutorial may have been
                       // finished or unloaded by then.
                       if (generation == generation_ && IsActive()) EnterStep(CurrentStep());
                   })
        .SetLink(LifeToken());
}

bool FirstStartTutorial::BoardLaidOut() const {
    TutorialCanvasController* layer = Layer();
    // One corner cell stands for the whole board.
    RectTransform* cell = CellRect({0, 0});
    if (!layer || !cell) return true;  // nothing to wait for
    const auto r = layer->RectOf(cell);
    return r && r->w > 0 && r->h > 0;
}

void FirstStartTutorial::OnFinished() {
    // Comes first, so no step handler reacts to the clean-up that follows and pending callbacks
    // are outdated.
    UnsubscribeAll();
    if (auto* layer = Layer()) {
        if (layer->spotlight) layer->spotlight->Hide();
        layer->ResetTutorialCanvas();
        layer->ResetPointer();
    }
    HideBubble();
    pointed_.clear();
    // The tutorial can end at different points, even directly from OnStarted, so every lock is
    // released without asking whether it was set.
    SpawnerController::ClearForcedSpawn();
    SpawnerController::SetSpawningLocked(false);
    MergeController::SetDragLocked(false);
    SpawnerObject::SetEnergyVisualsSuppressed(false);
    MergeController::SetCelebrationTextSuppressed(false);
    OpenStoreButton::SetLocked(false);
    EnergyUIPanel::SetAddButtonLocked(false);
    ZoneController::SetSelectionLocked(false);
    TaskController::SetProgressionLocked(false);
    // Left until the selection and progression locks are off, so the town's first progression does
    // not start under them.
    BuildingController::TriggerInitialProgression(ZoneController::CurrentZone());
}

void FirstStartTutorial::OnUnloaded() { UnsubscribeAll(); }

// The handlers hold a plain this, so none may remain once the component is destroyed.
void FirstStartTutorial::OnDestroy() { UnsubscribeAll(); }

void FirstStartTutorial::UnsubscribeAll() {
    // Outdates the delayed callbacks of the step being left. Those already queued still fire, but
    // their generation no longer matches.
    ++generation_;
    MergeController::OnMerged.Unsubscribe(merged_);
    SpawnerController::OnSpawnCompleted.Unsubscribe(spawned_);
    TaskController::OnTasksChanged.Unsubscribe(tasksChanged_);
    MergeGrid::OnFieldChanged.Unsubscribe(fieldChanged_);
    UIController::PageOpened.Unsubscribe(pageOpened_);
    UIController::PageClosed.Unsubscribe(pageClosed_);
    BuildingController::OnUpgradeCompleted.Unsubscribe(upgraded_);
    UITaskPanel::OnClientOrderCardCreated.Unsubscribe(cardCreated_);
    // The reference yields null once the button is gone, and then there is nothing to unsubscribe
    // from.
    if (auto* button = watchedGiveButton_.get()) button->onClick.Unsubscribe(giveClicked_);
    CurrencyController::UnsubscribeGlobalCallback(coinsChanged_);
    // Emptied so that a repeated call, such as an unload followed by the destroy, does not use old
    // handles.
    merged_ = spawned_ = tasksChanged_ = fieldChanged_ = pageOpened_ = pageClosed_ = upgraded_ = cardCreated_ =
        giveClicked_ = coinsChanged_ = {};
    watchedGiveButton_ = {};
    spawnerHintTimer_.Kill();
    giveHighlightTimer_.Kill();
    // mergedItemCell_ is deliberately not among the cleared fields: the merge step fills it just
    // before advancing, and TeachGiveTask reads it after EnterStep has come through here.
    mergeAdvanceTarget_.reset();
    orderAdvanceTarget_.reset();
    awaitedOrderTaskId_.clear();
}

TutorialCanvasController* FirstStartTutorial::Layer() const {
    return TutorialController::instance ? TutorialController::instance->canvasController.get() : nullptr;
}

// The condition is true from the start, so only the tween manager's own update lies between this
// call and fn. A change of step in between cancels it through the generation.
void FirstStartTutorial::RunNextFrame(std::function<void()> fn) {
    const uint64_t generation = generation_;
    engine::tween::TweenManager::Instance()
        .WaitUntil([] { return true; },
                   [this, generation, fn = std::move(fn)] {
                       if (generation == generation_ && IsActive()) fn();
                   })
        .SetLink(LifeToken());
}

// ---------------------------------------------------------------- transitions

void FirstStartTutorial::AdvanceTo(Step next) {
    stepSave_->currentStep = static_cast<int>(next);
    // Written now, not at the next autosave: a player who closes the game right after a step
    // comes back to the next one, not to the one they just did.
    SaveController::MarkAsSaveIsRequired();
    SaveController::Save();
    engine::Checkpoint::Log(std::string("Tutorial step: ") + StepName(next));
    // A step whose goal is already met calls AdvanceTo from inside its own entry, so one call here
    // can run through several steps in a row.
    EnterStep(next);
}

void FirstStartTutorial::EnterStep(Step step) {
    if (!IsActive()) return;
    // Steps can assume that all handles and timers are empty, and assign theirs without
    // unsubscribing first.
    UnsubscribeAll();
    switch (step) {
        case Step::IntroDialog: {
            auto dialog = config.introDialog.empty() ? nullptr : DialogController::FindDialog(config.introDialog);
            if (!dialog) {
                engine::LogManager::LogWarning("[Tutorial] no intro dialog '" + config.introDialog + "'; going on");
                AdvanceTo(Step::HighlightBoardButton);
                return;
            }
            const uint64_t generation = generation_;
            auto life = LifeToken();
            DialogController::Play(dialog, [this, generation, life] {
                // The life token is tested first because the other two conditions read members,
                // which is only allowed while the tutorial exists.
                if (life.expired() || generation != generation_ || !IsActive()) return;
                AdvanceTo(Step::HighlightBoardButton);
            });
            return;
        }
        case Step::HighlightBoardButton: EnterHighlightBoardButton(); return;
        // The three scripted merges differ only in their cells, hint and following step.
        case Step::TeachFirstMerge: MergeStep(config.step3Cells, config.step3HintText, Step::TeachGrayItemMerge); return;
        case Step::TeachGrayItemMerge: MergeStep(config.step4Cells, config.step4HintText, Step::TeachChainMerge); return;
        case Step::TeachChainMerge: MergeStep(config.step5Cells, config.step5HintText, Step::TeachSpawnerTap); return;
        case Step::TeachSpawnerTap: EnterTeachSpawnerTap(); return;
        case Step::TeachSpawnedMerge: EnterTeachSpawnedMerge(); return;
        case Step::TeachGiveTask: EnterTeachGiveTask(); return;
        case Step::SecondOrder:
            // The id slot is passed by reference, so the id OrderStep puts there lands directly in
            // the step save.
            OrderStep(config.secondTaskId, config.secondTaskItems, config.secondTaskCoinsReward,
                      stepSave_->injectedTaskId2, Step::ThirdOrder);
            return;
        case Step::ThirdOrder:
            OrderStep(config.thirdTaskId, config.thirdTaskItems, config.thirdTaskCoinsReward,
                      stepSave_->injectedTaskId3, Step::GoToMainMenu);
            return;
        case Step::GoToMainMenu: EnterGoToMainMenu(); return;
        case Step::HighlightBuildButton: EnterHighlightBuildButton(); return;
        case Step::TeachBuildingUpgrade: EnterTeachBuildingUpgrade(); return;
        case Step::HighlightBackButton: EnterHighlightBackButton(); return;
    }
}

// ---------------------------------------------------------------- building blocks

RectTransform* FirstStartTutorial::CellRect(GridPosition p) const {
    // The cell's background, not its occupant: an object made by a merge this frame has not been
    // placed yet, and one in flight is somewhere else.
    if (!mergeGrid || !mergeGrid->IsValidPosition(p)) return nullptr;
    auto* background = mergeGrid->GetBackground(p);
    return background ? RectTransform::Of(background->node()) : nullptr;
}

MergeFieldObject* FirstStartTutorial::OccupantAt(GridPosition p) const {
    if (!mergeGrid || !mergeGrid->IsValidPosition(p)) return nullptr;
    const MergeCell* cell = mergeGrid->GetCell(p.x, p.y);
    // Fog and hidden items count as an empty cell, so no hint ever treats them as something to
    // drag or tap.
    return cell && IsPlayable(cell->Occupant) ? cell->Occupant : nullptr;
}

void FirstStartTutorial::SpotlightCells(const std::vector<GridPosition>& cells) {
    TutorialCanvasController* layer = Layer();
    if (!layer || !layer->spotlight) return;
    layer->SetSiblingAbovePage(Existing<UIGame>());
    layer->EnableLayer();
    std::optional<engine::Rect> box;
    for (const GridPosition& p : cells) {
        // Cells off the board or without a background are passed over; the others still make a
        // hole.
        if (!mergeGrid || !mergeGrid->IsValidPosition(p)) continue;
        auto* background = mergeGrid->GetBackground(p);
        if (!background) continue;
        const auto r = layer->RectOf(RectTransform::Of(background->node()));
        if (!r) continue;
        // The hole is one box around all the cells, so what lies between them is lit as well: (1,
        // 1) and (3, 1) also uncover (2, 1).
        box = box ? Enclose(*box, *r) : *r;
    }
    // No cell gives an empty hole, which the mask refuses (and logs): never a dim that takes
    // every tap.
    layer->spotlight->Show(box.value_or(engine::Rect{0, 0, 0, 0}), true, kSpotlightSeconds);
}

void FirstStartTutorial::SpotlightElement(RectTransform* element, UIPage* above) {
    TutorialCanvasController* layer = Layer();
    if (!layer || !layer->spotlight) return;
    layer->SetSiblingAbovePage(above);
    layer->EnableLayer();
    // A missing element ends in the same empty rectangle as an empty cell list in SpotlightCells.
    const auto r = element ? layer->RectOf(element) : std::nullopt;
    layer->spotlight->Show(r.value_or(engine::Rect{0, 0, 0, 0}), true, kSpotlightSeconds);
}

void FirstStartTutorial::PointAt(RectTransform* element) {
    TutorialCanvasController* layer = Layer();
    if (!layer || !element) return;
    const auto point = layer->PointOf(element);
    if (!point) return;
    layer->ActivatePointer(*point, TutorialPointer::CLICK);
    // Remembering the path lets GuideToBuildingList see that the hand is already on a button and
    // leave it there.
    pointed_ = element->node()->Path();
}

void FirstStartTutorial::LiftAndPoint(Button* button, UIPage* page) {
    TutorialCanvasController* layer = Layer();
    // Callers pass buttons that may be null; in that case nothing is lifted or pointed at.
    if (!layer || !button || !page) return;
    layer->SetSiblingAbovePage(page);
    RectTransform* rect = RectTransform::Of(button->node());
    layer->ActivateTutorialCanvas(rect, true, true);
    PointAt(rect);
}

void FirstStartTutorial::ShowTopBubble(const std::string& text) {
    TutorialCanvasController* layer = Layer();
    if (!layer || !layer->speechBubble) return;
    layer->EnableLayer();
    layer->speechBubble->Show(CharacterController::GetCharacter(config.heroineCharacter), config.heroineEmotion, text,
                              nullptr, 90, 350.0f);
}

void FirstStartTutorial::ShowBottomBubble(const std::string& text) {
    TutorialCanvasController* layer = Layer();
    if (!layer || !layer->speechBubble) return;
    layer->EnableLayer();
    // Under the board's bottom row (row 0), so the bubble never covers a cell the step is about.
    RectTransform* anchor = CellRect({0, 0});
    // Without a usable cell the bubble is anchored to the whole grid, and without a board page it
    // gets no anchor.
    if (!anchor)
        if (auto* board = Existing<UIGame>(); board && board->grid) anchor = RectTransform::Of(board->grid->node());
    layer->speechBubble->Show(CharacterController::GetCharacter(config.heroineCharacter), config.heroineEmotion, text,
                              anchor, 30);
}

void FirstStartTutorial::HideBubble() {
    if (auto* layer = Layer(); layer && layer->speechBubble) layer->speechBubble->Hide();
}

void FirstStartTutorial::ResetLayerAndHand() {
    if (auto* layer = Layer()) {
        layer->ResetTutorialCanvas();
        layer->ResetPointer();
    }
    // Cleared together with the hand. A path left behind would make GuideToBuildingList believe
    // its button is still pointed at.
    pointed_.clear();
}

// Collects the cells row by row from row 0, left to right, so the first two entries are a stable
// choice for the drag hint. Half-locked items do not count.
std::vector<GridPosition> FirstStartTutorial::MatchingCells(const OrderItem& item) const {
    std::vector<GridPosition> out;
    if (!mergeGrid) return out;
    for (int32_t y = 0; y < mergeGrid->Height; ++y)
        for (int32_t x = 0; x < mergeGrid->Width; ++x) {
            const MergeFieldObject* o = OccupantAt({x, y});
            if (o && !o->IsHalfLocked && o->TypeId == item.typeId && o->Grade == item.grade) out.push_back({x, y});
        }
    return out;
}

std::optional<GridPosition> FirstStartTutorial::SpawnerCell() const {
    if (mergeGrid)
        for (int32_t y = 0; y < mergeGrid->Height; ++y)
            for (int32_t x = 0; x < mergeGrid->Width; ++x) {
                const MergeFieldObject* o = OccupantAt({x, y});
                // A chest opens rather than brews, and a chipped teapot brews nothing yet: neither
                // is the spawner this step teaches.
                const auto* spawner = dynamic_cast<const SpawnerObject*>(o);
                // The first match in row order wins. A half-locked spawner is passed over like a
                // chest or an empty pool.
                if (spawner && !o->IsHalfLocked && !dynamic_cast<const ChestObject*>(o) && !spawner->IsPoolEmpty())
                    return GridPosition{x, y};
            }
    // With no usable spawner found, the configured cell serves as long as something playable
    // stands on it; otherwise there is no cell to show.
    if (OccupantAt(config.spawnerCell)) return config.spawnerCell;
    return std::nullopt;
}

bool FirstStartTutorial::MergeStep(const std::vector<GridPosition>& cells, const std::string& hint, Step next) {
    // The first pair of twins among the cells, in their order.
    std::optional<std::pair<GridPosition, GridPosition>> pair;
    // Each cell is compared with the later ones. With A, B, C where only B and C match, the first
    // round finds nothing and the second gives (B, C). Both loops stop at the first hit.
    for (size_t i = 0; i < cells.size() && !pair; ++i)
        for (size_t j = i + 1; j < cells.size() && !pair; ++j) {
            const MergeFieldObject* a = OccupantAt(cells[i]);
            const MergeFieldObject* b = OccupantAt(cells[j]);
            if (a && b && a->TypeId == b->TypeId && a->Grade == b->Grade) pair = std::make_pair(cells[i], cells[j]);
        }
    if (!pair) {
        // The twins this step is about are gone (a board changed outside the script): a dim that
        // only lets the player reach cells with nothing to merge would lock the game.
        engine::LogManager::LogWarning(std::string("[Tutorial] ") + StepName(CurrentStep()) +
                                       ": no twins in its cells; going on");
        AdvanceTo(next);
        // False tells the caller that the step was skipped; the next one has already been entered
        // by then.
        return false;
    }
    SpotlightCells(cells);
    ShowBottomBubble(hint);
    DragLoopBetween(pair->first, pair->second);
    // The spotlight covers all the cells of the step, while the hand shows only the one pair.
    AdvanceOnNextMerge(next);
    return true;
}

void FirstStartTutorial::DragLoopBetween(GridPosition from, GridPosition to) {
    TutorialCanvasController* layer = Layer();
    if (!layer) return;
    const auto a = layer->PointOf(CellRect(from));
    const auto b = layer->PointOf(CellRect(to));
    // The hand needs both ends; if one has no position on the layer, the bubble and the spotlight
    // have to do.
    if (a && b) layer->ActivateDragLoopPointer(*a, *b, kDragSegmentSeconds);
    if (MergeFieldObject* o = OccupantAt(from)) pointed_ = o->node()->Path();
}

void FirstStartTutorial::AdvanceOnNextMerge(Step next) {
    // The first merge anywhere on the board counts: the player has got the idea.
    mergeAdvanceTarget_ = next;
    merged_ = MergeController::OnMerged.Subscribe([this](MergeFieldObject* result) {
        if (!mergeAdvanceTarget_) return;
        // Copied out because AdvanceTo leads to UnsubscribeAll, which resets the stored target.
        const Step target = *mergeAdvanceTarget_;
        // The handle is released before advancing. The next step may be another merge step that
        // fills merged_ again, and clearing it afterwards would lose that subscription.
        MergeController::OnMerged.Unsubscribe(merged_);
        merged_ = {};
        // The cell of the merged item is kept rather than the object, so TeachGiveTask can light
        // it later. It stays empty when the result is not found on the board.
        mergedItemCell_.reset();
        if (mergeGrid && result)
            for (int32_t y = 0; y < mergeGrid->Height && !mergedItemCell_; ++y)
                for (int32_t x = 0; x < mergeGrid->Width && !mergedItemCell_; ++x)
                    if (mergeGrid->GetCell(x, y)->Occupant == result) mergedItemCell_ = GridPosition{x, y};
        AdvanceTo(target);
    });
}

// ---------------------------------------------------------------- the steps

std::string FirstStartTutorial::FirstOrderId() const {
    // The saved id wins over the configured one, since it is the id the task controller gave the
    // order.
    return stepSave_->injectedTaskId && !stepSave_->injectedTaskId->empty() ? *stepSave_->injectedTaskId : config.taskId;
}

bool FirstStartTutorial::HasActiveTask(const std::string& id) {
    if (!TaskController::Instance || id.empty()) return false;
    for (const auto& t : TaskController::Instance->ActiveTasks())
        if (t && t->TaskId() == id) return true;
    return false;
}

void FirstStartTutorial::EnterHighlightBoardButton() {
    // A saved id means the order was added in an earlier run, so a restart at this step does not
    // add another. The id is stored only when the controller really took the order.
    if (!stepSave_->injectedTaskId || stepSave_->injectedTaskId->empty()) {
        bool added = false;
        auto order = TaskController::AddClientOrder(config.taskId, CharacterController::GetCharacter(config.taskCharacter),
                                                    ToOrderItems(config.taskItems), config.taskCoinsReward, &added);
        if (added && order) {
            stepSave_->injectedTaskId = order->TaskId();
            SaveController::MarkAsSaveIsRequired();
        }
    }
    // With the board already open there would be no opening event to wait for.
    if (Displayed<UIGame>()) {
        AdvanceTo(Step::TeachFirstMerge);
        return;
    }
    if (auto* town = Existing<UIMainMenu>()) LiftAndPoint(town->backButton, town);
    ShowTopBubble(config.boardButtonHintText);
    pageOpened_ = UIController::PageOpened.Subscribe([this](UIPage*, std::type_index type) {
        // Other pages may open in between; only the board ends the step.
        if (type != std::type_index(typeid(UIGame))) return;
        UIController::PageOpened.Unsubscribe(pageOpened_);
        // Released before AdvanceTo, whose step may put its own subscription into the same handle.
        pageOpened_ = {};
        ResetLayerAndHand();
        HideBubble();
        AdvanceTo(Step::TeachFirstMerge);
    });
}

void FirstStartTutorial::EnterTeachSpawnerTap() {
    if (auto* layer = Layer()) layer->SetSiblingAbovePage(Existing<UIGame>());
    SpawnerController::SetSpawningLocked(false);
    SpawnerObject::SetEnergyVisualsSuppressed(false);
    const OrderItem item = config.forcedSpawnItem;
    // Two brewed items may already lie on the board, for instance after a restart, and then there
    // is nothing left to brew.
    if (MatchingCells(item).size() >= 2) {
        SpawnerController::ClearForcedSpawn();
        AdvanceTo(Step::TeachSpawnedMerge);
        return;
    }
    const auto spawner = SpawnerCell();
    // Configured mask cells take precedence over the spawner's own cell. With neither, the empty
    // list leads to the empty hole described in SpotlightCells.
    if (!config.step6MaskCells.empty()) SpotlightCells(config.step6MaskCells);
    else SpotlightCells(spawner ? std::vector<GridPosition>{*spawner} : std::vector<GridPosition>{});
    ShowBottomBubble(config.step6HintText);
    // The drag hand of the merge steps is stopped before the tap hand is placed.
    if (auto* layer = Layer()) layer->StopDragLoopPointer();
    if (spawner && OccupantAt(*spawner)) PointAt(CellRect(*spawner));
    // Dragging is off while the player brews, so the items cannot be merged before there are two
    // of them, and the forced spawn makes sure that they match.
    MergeController::SetDragLocked(true);
    SpawnerController::SetForcedSpawn(item.typeId, item.grade);
    spawned_ = SpawnerController::OnSpawnCompleted.Subscribe([this, item] {
        // Counts what lies on the board, not the taps: with one matching item there already, a
        // single brew is enough.
        if (MatchingCells(item).size() < 2) return;
        SpawnerController::OnSpawnCompleted.Unsubscribe(spawned_);
        spawned_ = {};
        // Both are undone before moving on, since the next step is a drag of ordinary items.
        SpawnerController::ClearForcedSpawn();
        MergeController::SetDragLocked(false);
        AdvanceTo(Step::TeachSpawnedMerge);
    });
}

void FirstStartTutorial::EnterTeachSpawnedMerge() {
    // A restart between the two steps comes back here with the spawner free again.
    SpawnerController::ClearForcedSpawn();
    MergeController::SetDragLocked(false);
    const auto cells = MatchingCells(config.forcedSpawnItem);
    if (cells.size() < 2) {
        // The brewed twins are gone: brewing them again is the step before.
        engine::LogManager::LogWarning("[Tutorial] TeachSpawnedMerge: fewer than two brewed items; brewing again");
        // Both steps count with MatchingCells and the same limit of two, so on an unchanged board
        // they cannot send each other back and forth.
        AdvanceTo(Step::TeachSpawnerTap);
        return;
    }
    SpotlightCells(cells);
    ShowBottomBubble(config.step7HintText);
    // More than two brewed items may be lit; the hand shows the first two in row order.
    DragLoopBetween(cells[0], cells[1]);
    AdvanceOnNextMerge(Step::TeachGiveTask);
}

void FirstStartTutorial::EnterTeachGiveTask() {
    // The id decides everything in this step: an order missing from the active tasks is treated as
    // handed in.
    const std::string id = FirstOrderId();
    ClientOrderTask* order = ActiveOrder(id);
    if (!order) {
        // Handed in already (or never there): nothing to point at.
        MergeController::SetDragLocked(false);
        AdvanceTo(Step::SecondOrder);
        return;
    }
    if (!order->IsComplete()) {
        // The board stays usable until the order can be handed in; a locked board here could
        // never make what it asks for.
        MergeController::SetDragLocked(false);
        if (auto* layer = Layer()) {
            if (layer->spotlight) layer->spotlight->Hide();
        }
        ResetLayerAndHand();
        ShowBottomBubble(config.step7HintText);
        // Serves both events below, since an order can become complete through the board or leave
        // the list through the tasks.
        auto recheck = [this, id] {
            ClientOrderTask* o = ActiveOrder(id);
            if (!o) {
                // No unsubscribing is needed on this way out, because EnterStep drops both
                // handles.
                AdvanceTo(Step::SecondOrder);
                return;
            }
            if (!o->IsComplete()) return;
            // Both handles go before the step continues, or every later board change would start
            // the highlight again.
            MergeGrid::OnFieldChanged.Unsubscribe(fieldChanged_);
            TaskController::OnTasksChanged.Unsubscribe(tasksChanged_);
            fieldChanged_ = tasksChanged_ = {};
            // The remembered cell belongs to an earlier merge and need not hold what completed the
            // order, so the item highlight is skipped and the button shown directly.
            mergedItemCell_.reset();
            ContinueGiveTask();
        };
        fieldChanged_ = MergeGrid::OnFieldChanged.Subscribe(recheck);
        tasksChanged_ = TaskController::OnTasksChanged.Subscribe(recheck);
        return;
    }
    ContinueGiveTask();
}

void FirstStartTutorial::ContinueGiveTask() {
    // The order is complete at this point; a further drag could merge away the very item it needs.
    MergeController::SetDragLocked(true);
    // After a restart there is no remembered merge, so the first of the two highlights falls away.
    if (!mergedItemCell_) {
        GiveHighlight();
        return;
    }
    SpotlightCells({*mergedItemCell_});
    if (auto* layer = Layer()) layer->ResetPointer();
    pointed_.clear();
    ShowBottomBubble(config.step8HintText);
    const uint64_t generation = generation_;
    // The merged item stays lit for the configured delay, then the light moves to the button that
    // hands it in.
    giveHighlightTimer_ = engine::tween::TweenManager::Instance()
                              .DelayedCall(config.step8ZoneHighlightDelay,
                                           [this, generation] {
                                               if (generation == generation_ && IsActive()) GiveHighlight();
                                           })
                              .SetLink(LifeToken());
}

void FirstStartTutorial::GiveHighlight() {
    const std::string id = FirstOrderId();
    // The card may not have been made yet; in that case its creation carries on from here.
    if (UIClientOrderCard* card = UITaskPanel::FindOrderCard(id)) {
        ShowGiveHighlight(card);
        return;
    }
    cardCreated_ = UITaskPanel::OnClientOrderCardCreated.Subscribe([this, id](ITask* task, UIClientOrderCard* card) {
        // Cards of other orders are created through the same event and must not end the wait.
        if (!task || task->TaskId() != id) return;
        UITaskPanel::OnClientOrderCardCreated.Unsubscribe(cardCreated_);
        cardCreated_ = {};
        ShowGiveHighlight(card);
    });
}

void FirstStartTutorial::ShowGiveHighlight(UIClientOrderCard* card) {
    if (!card || !card->GiveButton()) return;
    // Kept as references that can turn null, because the card may be destroyed before the timer
    // below fires or the step is cleaned up.
    cachedGiveCard_ = Ref<UIClientOrderCard>(card);
    watchedGiveButton_ = Ref<Button>(card->GiveButton());
    // The tap itself moves the tutorial on, without waiting for the task list to change.
    giveClicked_ = card->GiveButton()->onClick.Subscribe([this] {
        if (auto* button = watchedGiveButton_.get()) button->onClick.Unsubscribe(giveClicked_);
        giveClicked_ = {};
        watchedGiveButton_ = {};
        // The drag lock set in ContinueGiveTask is released here, since the following orders need
        // the board.
        MergeController::SetDragLocked(false);
        if (auto* layer = Layer(); layer && layer->spotlight) layer->spotlight->Hide();
        ResetLayerAndHand();
        HideBubble();
        AdvanceTo(Step::SecondOrder);
    });
    const uint64_t generation = generation_;
    // Uses the same timer handle as ContinueGiveTask, whose delay has run out by now or was never
    // started.
    giveHighlightTimer_ = engine::tween::TweenManager::Instance()
                              .DelayedCall(kGiveHighlightDelay,
                                           [this, generation] {
                                               if (generation != generation_ || !IsActive()) return;
                                               UIClientOrderCard* c = cachedGiveCard_.get();
                                               // With the card gone there is nothing to light, and
                                               // the step goes on waiting.
                                               if (!c || !c->GiveButton()) return;
                                               RectTransform* give = RectTransform::Of(c->GiveButton()->node());
                                               SpotlightElement(give, Existing<UIGame>());
                                               if (auto* layer = Layer()) layer->StopDragLoopPointer();
                                               PointAt(give);
                                               ShowBottomBubble(config.step8HintText);
                                           })
                              .SetLink(LifeToken());
}

// Shared by the second and third orders: adds the order once, leaves the player to fill it freely,
// and advances when it is no longer active. The only help is a hand on the spawner after a while
// without brewing.
void FirstStartTutorial::OrderStep(const std::string& id, const std::vector<OrderItem>& items, int32_t coins,
                                   std::optional<std::string>& slot, Step next) {
    if (auto* layer = Layer(); layer && layer->spotlight) layer->spotlight->Hide();
    HideBubble();
    ResetLayerAndHand();
    // Also covers a restart or an early way out of the previous step, where dragging could still
    // be locked.
    MergeController::SetDragLocked(false);
    if (!slot || slot->empty()) {
        bool added = false;
        auto order = TaskController::AddClientOrder(id, CharacterController::GetCharacter(config.taskCharacter),
                                                    ToOrderItems(items), coins, &added);
        // The slot is set whether or not a controller took it, so a start without one never adds
        // it later a second time; a missing order is then a done one.
        slot = added && order ? order->TaskId() : id;
        SaveController::MarkAsSaveIsRequired();
    }
    const std::string awaited = *slot;
    // An order already handed in, or one no controller took, would never leave the list, so the
    // step passes at once.
    if (!HasActiveTask(awaited)) {
        AdvanceTo(next);
        return;
    }
    awaitedOrderTaskId_ = awaited;
    orderAdvanceTarget_ = next;
    StartSpawnerHintTimer();
    // Each brew shows that the player knows what to do: the hand goes away and the delay starts
    // again from zero.
    spawned_ = SpawnerController::OnSpawnCompleted.Subscribe([this] {
        ResetLayerAndHand();
        StartSpawnerHintTimer();
    });
    tasksChanged_ = TaskController::OnTasksChanged.Subscribe([this] {
        // Fires on every change of the task list; only the disappearance of the awaited order
        // counts.
        if (HasActiveTask(awaitedOrderTaskId_) || !orderAdvanceTarget_) return;
        // Copied before advancing, because the clean-up in EnterStep resets it.
        const Step target = *orderAdvanceTarget_;
        SpawnerController::OnSpawnCompleted.Unsubscribe(spawned_);
        TaskController::OnTasksChanged.Unsubscribe(tasksChanged_);
        spawned_ = tasksChanged_ = {};
        spawnerHintTimer_.Kill();
        ResetLayerAndHand();
        AdvanceTo(target);
    });
}

void FirstStartTutorial::StartSpawnerHintTimer() {
    // At most one hint is pending, so quick brews push it back rather than queue several.
    spawnerHintTimer_.Kill();
    const uint64_t generation = generation_;
    spawnerHintTimer_ = engine::tween::TweenManager::Instance()
                            .DelayedCall(config.spawnerHintDelay,
                                         [this, generation] {
                                             if (generation != generation_ || !IsActive()) return;
                                             // Off the board the hand would point at nothing
                                             // visible. The timer is not restarted here; the next
                                             // brew does that.
                                             if (!Displayed<UIGame>()) return;
                                             const auto cell = SpawnerCell();
                                             if (!cell) return;
                                             if (auto* layer = Layer()) {
                                                 layer->SetSiblingAbovePage(Existing<UIGame>());
                                                 layer->EnableLayer();
                                             }
                                             PointAt(CellRect(*cell));
                                         })
                            .SetLink(LifeToken());
}

void FirstStartTutorial::EnterGoToMainMenu() {
    // A player who is already in the town gives no opening event to wait for.
    if (Displayed<UIMainMenu>()) {
        AdvanceTo(Step::HighlightBuildButton);
        return;
    }
    ShowTopBubble(config.goToMenuHintText);
    RunNextFrame([this] { MapButtonHighlight(); });
    pageOpened_ = UIController::PageOpened.Subscribe([this](UIPage*, std::type_index type) {
        // Coming back to the board while this step runs puts the hint on the map button again.
        if (type == std::type_index(typeid(UIGame))) {
            RunNextFrame([this] { MapButtonHighlight(); });
            return;
        }
        if (type != std::type_index(typeid(UIMainMenu))) return;
        UIController::PageOpened.Unsubscribe(pageOpened_);
        pageOpened_ = {};
        ResetLayerAndHand();
        HideBubble();
        AdvanceTo(Step::HighlightBuildButton);
    });
}

void FirstStartTutorial::MapButtonHighlight() {
    // Runs a frame late, so both the step and the page are asked for again.
    if (CurrentStep() != Step::GoToMainMenu || !Displayed<UIGame>()) return;
    auto* board = Existing<UIGame>();
    if (board) LiftAndPoint(board->mapButton, board);
}

void FirstStartTutorial::EnterHighlightBuildButton() {
    // The list may already be open (a fast player).
    if (Displayed<UIBuilding>()) {
        AdvanceTo(Step::TeachBuildingUpgrade);
        return;
    }
    RunNextFrame([this] { GuideToBuildingList(); });
    pageOpened_ = UIController::PageOpened.Subscribe([this](UIPage*, std::type_index type) {
        // Any other page may change where the way to the list begins, so the guide works it out
        // anew.
        if (type != std::type_index(typeid(UIBuilding))) {
            RunNextFrame([this] { GuideToBuildingList(); });
            return;
        }
        UIController::PageOpened.Unsubscribe(pageOpened_);
        pageOpened_ = {};
        ResetLayerAndHand();
        AdvanceTo(Step::TeachBuildingUpgrade);
    });
}

void FirstStartTutorial::GuideToBuildingList() {
    const Step step = CurrentStep();
    // Two steps lead the player to the list, the first visit and the return after leaving it, and
    // both use this guide.
    if (step != Step::HighlightBuildButton && step != Step::TeachBuildingUpgrade) return;
    if (Displayed<UIBuilding>()) return;
    // After a restart the game opens on the board: the way to the list starts at its map button.
    if (Displayed<UIMainMenu>()) {
        auto* town = Existing<UIMainMenu>();
        if (!town || !town->buildButton) return;
        // Several pages may open in a row; without this test each would lift the same button
        // again.
        if (pointed_ == town->buildButton->node()->Path()) return;  // shown already
        ResetLayerAndHand();
        LiftAndPoint(town->buildButton, town);
    } else if (Displayed<UIGame>()) {
        auto* board = Existing<UIGame>();
        if (!board || !board->mapButton) return;
        if (pointed_ == board->mapButton->node()->Path()) return;
        ResetLayerAndHand();
        LiftAndPoint(board->mapButton, board);
    }
}

void FirstStartTutorial::EnterTeachBuildingUpgrade() {
    upgraded_ = BuildingController::OnUpgradeCompleted.Subscribe([this](const ZoneData&, const std::string&, int32_t) {
        // Comes first, so a second upgrade cannot run this handler again and the queued highlights
        // are outdated.
        UnsubscribeAll();
        if (auto* layer = Layer(); layer && layer->spotlight) layer->spotlight->Hide();
        ResetLayerAndHand();
        // The step after the upgrade is saved now: a restart while the popups of the upgrade
        // play must not ask for a second one.
        stepSave_->currentStep = static_cast<int>(Step::HighlightBackButton);
        SaveController::MarkAsSaveIsRequired();
        SaveController::Save();
        engine::Checkpoint::Log(std::string("Tutorial step: ") + StepName(Step::HighlightBackButton));
        // Entered directly, because the lines above have already done the saving that AdvanceTo
        // would do.
        EnterStep(Step::HighlightBackButton);
    });
    // Used when another page opens and when the list closes. The spotlight has to go first, as its
    // hole lies over a list that is no longer in front.
    auto away = [this] {
        if (auto* layer = Layer(); layer && layer->spotlight) layer->spotlight->Hide();
        ResetLayerAndHand();
        RunNextFrame([this] { GuideToBuildingList(); });
    };
    pageOpened_ = UIController::PageOpened.Subscribe([this, away](UIPage*, std::type_index type) {
        if (type == std::type_index(typeid(UIBuilding))) {
            ResetLayerAndHand();
            // Highlighted a frame after the opening, once the old hand has been cleared.
            RunNextFrame([this] { TargetHighlight(); });
            return;
        }
        away();
    });
    // The list closed without an upgrade: point the way back to it.
    pageClosed_ = UIController::PageClosed.Subscribe([away](UIPage*, std::type_index type) {
        if (type == std::type_index(typeid(UIBuilding))) away();
    });
    // Coins that land while the list is open make the card affordable: point again then.
    if (CurrencyController::IsInitialized())
        coinsChanged_ = CurrencyController::SubscribeGlobalCallback([this](Currency*, int32_t) {
            // Balance changes also arrive while the list is closed; TargetHighlight then returns
            // without doing anything.
            RunNextFrame([this] { TargetHighlight(); });
        });
    RunNextFrame([this] {
        if (Displayed<UIBuilding>()) TargetHighlight();
        else GuideToBuildingList();
    });
}

void FirstStartTutorial::TargetHighlight() {
    if (CurrentStep() != Step::TeachBuildingUpgrade || !Displayed<UIBuilding>()) return;
    auto* list = Existing<UIBuilding>();
    // Without a card for the configured building no hint is shown, but any completed upgrade still
    // ends the step.
    BuildingUIBehavior* card = list ? list->FindCard(config.targetBuildingId) : nullptr;
    if (!card || !card->buildButton) return;
    RectTransform* build = RectTransform::Of(card->buildButton->node());
    // A card the player cannot pay for yet is pointed at but not spotlit: the dim would leave
    // only a button that does nothing, and no way out of the list to earn the coins.
    if (card->buildButton->IsInteractable()) {
        SpotlightElement(build, list);
    } else if (auto* layer = Layer(); layer && layer->spotlight) {
        layer->spotlight->Hide();
        layer->SetSiblingAbovePage(list);
        layer->EnableLayer();
    }
    // The hand is placed in both cases, so the player sees the goal even before it can be paid
    // for.
    PointAt(build);
}

void FirstStartTutorial::EnterHighlightBackButton() {
    // Popups the upgrade queued (a level-up, a thought) play first.
    const uint64_t generation = generation_;
    auto life = LifeToken();
    // The subscriptions are made inside the callback, so the popups that play first do not trigger
    // the hint as they open and close.
    UIQueueTail::WaitForIdle([this, generation, life] {
        if (life.expired() || generation != generation_ || !IsActive()) return;
        // The player may have gone back to the board while the popups played; then the tutorial is
        // over.
        if (Displayed<UIGame>()) {
            FinishTutorial();
            return;
        }
        pageOpened_ = UIController::PageOpened.Subscribe([this](UIPage*, std::type_index type) {
            if (type == std::type_index(typeid(UIGame))) {
                // Queued highlights are outdated before the clean-up, so none can bring the hint
                // back after it.
                UnsubscribeAll();
                ResetLayerAndHand();
                HideBubble();
                FinishTutorial();
                return;
            }
            RunNextFrame([this] { BackButtonHighlight(); });
        });
        // A closing page may be what uncovers the town, so the hint is tried again then.
        pageClosed_ = UIController::PageClosed.Subscribe(
            [this](UIPage*, std::type_index) { RunNextFrame([this] { BackButtonHighlight(); }); });
        // Tried at once for a player already standing in the town; otherwise the two events above
        // take over.
        BackButtonHighlight();
    });
}

void FirstStartTutorial::BackButtonHighlight() {
    if (CurrentStep() != Step::HighlightBackButton) return;
    // The town can be displayed beneath the building list or a dialog, and its back button is
    // pointed at only when neither of them is open.
    if (Displayed<UIBuilding>() || Displayed<UIDialog>() || !Displayed<UIMainMenu>()) return;
    auto* town = Existing<UIMainMenu>();
    if (!town) return;
    if (auto* layer = Layer(); layer && !layer->LiftedElements().empty()) return;  // shown already
    LiftAndPoint(town->backButton, town);
    ShowTopBubble(config.backButtonHintText);
}

}  // namespace game
