#include "game/merge/merge_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/time.h"
#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/event_system.h"
#include "engine/ui/particles.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/merge/game_data.h"
#include "game/merge/data/merge_database_loader.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_flying_icon.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/grid/merge_save.h"
#include "game/save/save_controller.h"

namespace game {

using namespace engine::ui;
using engine::Vec2;
using engine::tween::TweenManager;

namespace {
void PlaySound(const char* key) { engine::Audio::Instance().Play(key); }
}  // namespace

// ---------------------------------------------------------------- cell input

void MergeCellBackground::OnPointerClick(engine::ui::PointerEventData&) {
    if (MergeController::Instance) MergeController::Instance->HandleCellClick(this);
}
void MergeCellBackground::OnPointerDown(engine::ui::PointerEventData&) {
    if (MergeController::Instance) MergeController::Instance->HandlePointerDown(this);
}
void MergeCellBackground::OnBeginDrag(engine::ui::PointerEventData& e) {
    if (MergeController::Instance) MergeController::Instance->BeginDrag(this, e);
}
void MergeCellBackground::OnDrag(engine::ui::PointerEventData& e) {
    if (MergeController::Instance) MergeController::Instance->UpdateDrag(e);
}
void MergeCellBackground::OnEndDrag(engine::ui::PointerEventData& e) {
    if (MergeController::Instance) MergeController::Instance->EndDrag(e);
}

// ---------------------------------------------------------------- set-up

void MergeController::Init() {
    Instance = this;
    if (database.Items().empty()) {
        std::string error;
        auto file = engine::Paths::AssetFolder() / "content" / "merge_database.json";
        if (!LoadMergeDatabase(file, database, &error))
            engine::PlatformLog::Error("[Merge] The item catalogue did not load: " + error);
    }
    database.Init();
    celebrationSuppressed_ = false;
    SpawnerObject::SetEnergyVisualsSuppressed(false);
}

void MergeController::InitGrid() {
    if (!grid) {
        engine::PlatformLog::Error("[Merge] The board has no grid.");
        return;
    }
    if (!levelDatabase && GameData::Data) levelDatabase = &GameData::Data->levelDatabase;
    static const LevelDatabase kEmpty;
    const LevelDatabase& level = levelDatabase ? *levelDatabase : kEmpty;
    grid->levelDatabase = &level;
    save_ = SaveController::GetSaveObject<MergeSave>(MergeSave::KEY);
    if (!save_) save_ = std::make_shared<MergeSave>();  // no save controller: a board for this run only
    engine::ui::UISystem::Layout();
    if (auto* watched = removalsFrom_.get()) watched->OnObjectRemoved.Unsubscribe(removed_);
    removalsFrom_ = grid;
    removed_ = grid->OnObjectRemoved.Subscribe([self = Ref<MergeController>(this)](MergeFieldObject* obj) {
        if (auto* controller = self.get()) controller->OnGridRemoved(obj);
    });
    grid->Init(level.MergeLevelData(), &database, save_.get());
}

void MergeController::OnDestroy() {
    if (Instance == this) Instance = nullptr;
    if (auto* watched = removalsFrom_.get()) watched->OnObjectRemoved.Unsubscribe(removed_);
    removalsFrom_.reset();
    HideHint();
}

void MergeController::OnGridRemoved(MergeFieldObject* obj) {
    if (obj && selected_ == obj) Deselect();
}

void MergeController::CollectSaveData(MergeSave& target) const {
    if (grid) grid->CollectSaveData(target);
}

void MergeController::SyncSaveData() {
    if (!save_) return;
    CollectSaveData(*save_);
    SaveController::MarkAsSaveIsRequired();
}

// ---------------------------------------------------------------- look-ups

GridPosition MergeController::FindPosition(const MergeFieldObject* obj) const {
    if (!grid || !obj) return {-1, -1};
    for (int32_t x = 0; x < grid->Width; ++x)
        for (int32_t y = 0; y < grid->Height; ++y)
            if (grid->GetCell(x, y)->Occupant == obj) return {x, y};
    return {-1, -1};
}

bool MergeController::CanMerge(const MergeFieldObject* source, const MergeFieldObject* target) const {
    if (!source || !target || source == target) return false;
    if (dynamic_cast<const LockedCell*>(target)) return false;
    if (source->TypeId != target->TypeId || source->Grade != target->Grade) return false;
    if (!database.HasItem(source->TypeId)) return false;
    const MergeItemData* item = database.GetItem(source->TypeId);
    return item && source->Grade < item->MaxGrade();
}

void MergeController::NoteItemMet(MergeFieldObject* obj, const std::string& typeId, int32_t grade,
                                  Vec2 canvasPosition) {
    if (discovery_.TryMarkSeen(typeId, grade)) OnNewItemSeen.Invoke(obj, canvasPosition);
}

Vec2 MergeController::CanvasPositionOf(const MergeFieldObject* obj) const {
    if (!obj) return {0, 0};
    // A object made this frame has not been laid out yet; its cell has.
    GridPosition p = FindPosition(obj);
    if (auto* bg = p.x >= 0 && grid ? grid->GetBackground(p) : nullptr) return RectTransform::Of(bg->node())->worldRect().Center();
    auto* rt = RectTransform::Of(obj->node());
    return rt ? rt->worldRect().Center() : Vec2{0, 0};
}

// ---------------------------------------------------------------- selection

void MergeController::Select(MergeFieldObject* obj) {
    pendingDelete.reset();
    if (MergeFieldObject* previous = selected_.get(); previous && previous != obj) previous->OnDeselected();
    HideHint();
    selected_ = obj;
    if (!obj) return;
    obj->OnSelected();
    ShowSelectionFrame(obj);
    OnObjectSelected.Invoke(obj);
}

void MergeController::Deselect() {
    // A selection whose object has gone since is cleared the same way.
    if (!selected_ && !selected_.expired()) return;
    if (MergeFieldObject* previous = selected_.get()) previous->OnDeselected();
    selected_.reset();
    HideSelectionFrame();
    OnObjectDeselected.Invoke();
}

void MergeController::ShowSelectionFrame(MergeFieldObject* obj) {
    if (!grid || !obj) return;
    if (!selectionFrame_) {
        auto* img = CreatePanel("Selection Frame", grid->objectLayer, engine::Color{1, 1, 1, 0})->GetComponent<Image>();
        selectionFrame_ = img;
        img->raycastTarget = false;
        img->outlineThickness = 7;
        img->outlineColor = engine::Color::FromRgb(0x5DBB63);
        img->cornerRadius = grid->cellSize.x * 0.2f;
        auto* rt = RectTransform::Of(img->node());
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->pivot = {0.5f, 0.5f};
    }
    engine::Node* frame = selectionFrame_->node();
    auto* rt = RectTransform::Of(frame);
    rt->sizeDelta = grid->cellSize + Vec2{10, 10};
    rt->anchoredPosition = RectTransform::Of(obj->node())->anchoredPosition;
    frame->SetActive(true);
    frame->SetSiblingIndex(0);
    // A small pop, as the object itself bounces.
    rt->localScale = {0.9f, 0.9f};
    TweenManager::Instance().Kill(rt);
    TweenManager::Instance()
        .To([rt] { return rt->localScale.x; }, [rt](float s) { rt->localScale = {s, s}; }, 1.0f, 0.2f)
        .SetEase(engine::tween::Ease::OutBack)
        .SetTarget(rt)
        .SetLink(LifeToken());
}

void MergeController::HideSelectionFrame() {
    if (auto* frame = selectionFrame_.get()) frame->node()->SetActive(false);
}

// ---------------------------------------------------------------- taps

void MergeController::HandleCellClick(MergeCellBackground* background) {
    MergeFieldObject* occupant = background ? background->Occupant() : nullptr;
    if (!occupant) {
        Deselect();
        return;
    }
    if (selected_ != occupant) {
        Select(occupant);
        return;
    }
    if (occupant->GetActionButton().ActivateOnTap) ActivateSelected();
}

void MergeController::HandlePointerDown(MergeCellBackground* background) {
    // A new press while a drag is still going (a second finger) starts over: the pointer that
    // carried the first drag will never let go of it, so it goes home first.
    if (dragging_) CancelDrag();
    MergeFieldObject* o = background ? background->Occupant() : nullptr;
    if (o && o->IsVisualVisible() && !dragLocked_ && o->CanDrag()) PlaySound("item_pickup");
}

// ---------------------------------------------------------------- drag

void MergeController::BeginDrag(MergeCellBackground* background, engine::ui::PointerEventData& e) {
    if (dragging_) CancelDrag();
    MergeFieldObject* o = background ? background->Occupant() : nullptr;
    if (!o || !o->IsVisualVisible() || dragLocked_) return;
    if (!o->CanDrag()) {
        if (selected_ != o) Select(o);
        return;
    }
    Select(o);
    HideSelectionFrame();
    dragged_ = o;
    dragging_ = true;
    dragSource_ = background->Position();
    dragByPointer_ = e.pointerDrag != nullptr;
    magnetTarget_.reset();
    magnetActive_.clear();
    // Lifted off the board, but the cell waits for it: nothing else lands there meanwhile.
    grid->GetCell(dragSource_)->Occupant = nullptr;
    grid->Reserve(dragSource_, o);

    magnetCandidates_.clear();
    for (int32_t x = 0; x < grid->Width; ++x)
        for (int32_t y = 0; y < grid->Height; ++y) {
            MergeCell* c = grid->GetCell(x, y);
            if (c->Occupant && CanMerge(o, c->Occupant)) magnetCandidates_.push_back(c);
        }

    o->SetVisualVisible(false);
    dragStartScreen_ = e.position;
    dragStartIcon_ = grid->GetIconAnchoredPosition(dragSource_) + Vec2{0, -dragYOffset};
    MergeFlyingIcon* icon = grid->SpawnFlyingIcon();
    dragIcon_ = icon;
    icon->ShowObject(o, grid->cellSize);
    auto* rt = RectTransform::Of(icon->node());
    rt->anchoredPosition = dragStartIcon_;
    rt->localScale = {dragScale, dragScale};
    MergeGrid::OnObjectsShownChanged.Invoke();
}

void MergeController::UpdateDrag(engine::ui::PointerEventData& e) {
    if (!dragging_ || !dragIcon_) return;
    Vec2 p = dragStartIcon_ + (e.position - dragStartScreen_) * grid->PixelsToBoardUnits();
    RectTransform::Of(dragIcon_->node())->anchoredPosition = p;
    UpdateMagnet(p);
}

void MergeController::UpdateMagnet(Vec2 p) {
    const float R = levelDatabase ? levelDatabase->magnetRadius : 160;
    const float S = levelDatabase ? levelDatabase->magnetStrength : 0.8f;
    Vec2 q = p - grid->IconAnchorOffset();
    MergeCell* best = nullptr;
    float bestDistance = R;
    for (MergeCell* cell : magnetCandidates_) {
        if (!cell->Occupant) continue;
        Vec2 c = grid->GetAnchoredPosition(cell->Position);
        Vec2 d = q - c;
        float distance = d.Length();
        auto* rt = RectTransform::Of(cell->Occupant->node());
        if (distance <= R) {
            float pull = std::clamp(S * std::clamp(1 - distance / R, 0.0f, 1.0f), 0.0f, 1.0f);
            rt->anchoredPosition = c + d * pull;
            magnetActive_.insert(cell);
            if (distance <= bestDistance) {
                best = cell;
                bestDistance = distance;
            }
        } else if (magnetActive_.erase(cell)) {
            rt->anchoredPosition = c;
        }
    }
    magnetTarget_ = best ? best->Occupant : nullptr;
    magnetTargetPos_ = best ? best->Position : GridPosition{-1, -1};
    magnetTargetDistance_ = bestDistance;
}

void MergeController::ResetMagnet() {
    for (MergeCell* cell : magnetActive_)
        if (cell->Occupant) RectTransform::Of(cell->Occupant->node())->anchoredPosition = grid->GetAnchoredPosition(cell->Position);
    magnetActive_.clear();
    magnetTarget_.reset();
    magnetCandidates_.clear();
}

void MergeController::EndDrag(engine::ui::PointerEventData& e) {
    if (!dragging_) return;
    MergeFieldObject* dragged = dragged_.get();
    if (!dragged) return AbandonDrag();
    dragging_ = false;
    // From here the source cell is an ordinary empty cell again: dropping back on it is a move.
    grid->Unreserve(dragSource_);
    const float threshold = levelDatabase ? levelDatabase->mergeThreshold : 50;
    MergeFieldObject* mergeTarget = magnetTarget_ && magnetTargetDistance_ <= threshold ? magnetTarget_.get() : nullptr;
    const GridPosition mergePos = magnetTargetPos_;
    ResetMagnet();

    if (mergeTarget) {
        ReleaseDragIcon();
        Merge(dragged, dragSource_, mergeTarget, mergePos);
        return;
    }
    MergeCellBackground* under = nullptr;
    if (e.hit) under = engine::ui::EventSystem::FindHandler<MergeCellBackground>(e.hit->node());
    if (!under || !under->cell) {
        ReturnToSource();
        return;
    }
    MergeCell* cell = under->cell;
    if (cell->IsFree()) {
        ReleaseDragIcon();
        Move(dragged, cell->Position);
        ResetIdle();
        return;
    }
    if (CanMerge(dragged, cell->Occupant)) {
        ReleaseDragIcon();
        Merge(dragged, dragSource_, cell->Occupant, cell->Position);
        return;
    }
    if (cell->State() == CellState::Active && TryDisplace(cell->Position)) {
        ReleaseDragIcon();
        ResetIdle();
        return;
    }
    ReturnToSource();
}

void MergeController::ReleaseDragIcon() {
    if (auto* icon = dragIcon_.get()) icon->Release();
    dragIcon_.reset();
}

void MergeController::AbandonDrag() {
    dragging_ = false;
    ResetMagnet();
    if (grid) grid->Unreserve(dragSource_);
    ReleaseDragIcon();
    dragged_.reset();
    SyncSaveData();
}

// ---------------------------------------------------------------- outcomes

void MergeController::Merge(MergeFieldObject* source, GridPosition sourcePos, MergeFieldObject* target,
                            GridPosition targetPos) {
    const std::string t = source->TypeId;
    const int32_t g = source->Grade;
    bool reselect = false;
    if (selected_ == source || selected_ == target) {
        Deselect();
        reselect = true;
    }
    if (MergeCell* c = grid->GetCell(sourcePos); c && c->Occupant == source) c->Occupant = nullptr;
    grid->GetCell(targetPos)->Occupant = nullptr;
    engine::Node::Destroy(source->node());
    engine::Node::Destroy(target->node());
    dragged_.reset();

    const MergeItemData* item = database.GetItem(t);
    MergeFieldObject* result = grid->SpawnObject(item, g + 1, targetPos.x, targetPos.y, true, false);
    if (reselect && result) Select(result);
    engine::Checkpoint::Log(fmt::format("Merged {} → grade {}", t, g + 1));
    OnMerged.Invoke(result);
    if (result) {
        Particles::Instance().Play("Merge", CanvasPositionOf(result));
        result->Bounce();
    }
    PlaySound("item_merge");
    RevealAround(targetPos);
    RevealAround(sourcePos);
    if (result) NoteItemMet(result, t, g + 1, CanvasPositionOf(result));
    ResetIdle();
    SyncSaveData();
}

void MergeController::RevealAround(GridPosition p) {
    for (MergeCell* n : grid->GetNeighbors(p.x, p.y)) {
        auto* locked = dynamic_cast<LockedCell*>(n->Occupant);
        if (!locked) continue;
        const std::string hidden = locked->HiddenTypeId;
        const int32_t grade = locked->HiddenGrade;
        n->Occupant = nullptr;
        engine::Node::Destroy(locked->node());
        if (hidden.empty()) continue;
        if (!database.HasItem(hidden)) continue;
        MergeFieldObject* revealed =
            grid->SpawnObject(database.GetItem(hidden), grade, n->Position.x, n->Position.y, true, true);
        if (revealed) {
            Particles::Instance().Play("Appear", CanvasPositionOf(revealed));
            NoteItemMet(revealed, hidden, grade, CanvasPositionOf(revealed));
        }
    }
}

void MergeController::Move(MergeFieldObject* obj, GridPosition to) {
    obj->SetVisualVisible(true);
    grid->PlaceObject(obj, to.x, to.y);
    MergeGrid::OnObjectsShownChanged.Invoke();
    PlaySound("item_place");
    if (selected_ == obj) ShowSelectionFrame(obj);
    dragged_.reset();
    SyncSaveData();
}

bool MergeController::TryDisplace(GridPosition target) {
    MergeCell* free = nullptr;
    for (MergeCell* c : grid->GetNeighbors8(target.x, target.y))
        if (c->IsFree()) {
            free = c;
            break;
        }
    if (!free) return false;
    MergeCell* t = grid->GetCell(target);
    MergeFieldObject* displaced = t->Occupant;
    free->Occupant = displaced;
    t->Occupant = nullptr;
    displaced->SetVisualVisible(false);
    RectTransform::Of(displaced->node())->anchoredPosition = grid->GetAnchoredPosition(free->Position);

    MergeFlyingIcon* icon = grid->SpawnFlyingIcon();
    icon->ShowObject(displaced, grid->cellSize);
    auto* rt = RectTransform::Of(icon->node());
    rt->anchoredPosition = grid->GetIconAnchoredPosition(target);
    const GridPosition dest = free->Position;
    TweenManager::Instance()
        .To([rt] { return rt->anchoredPosition; }, [rt](Vec2 v) { rt->anchoredPosition = v; },
            grid->GetIconAnchoredPosition(dest), displaceFlightDuration)
        .SetEase(flightEase)
        .SetTarget(rt)
        .SetLink(LifeToken())
        .OnComplete([this, icon = Ref<MergeFlyingIcon>(icon), landing = Ref<MergeFieldObject>(displaced), dest] {
            if (auto* i = icon.get()) i->Release();
            MergeFieldObject* obj = landing.get();
            if (!obj) return;
            RectTransform::Of(obj->node())->anchoredPosition = grid->GetAnchoredPosition(dest);
            obj->SetVisualVisible(true);
            MergeGrid::OnObjectsShownChanged.Invoke();
            if (selected_ == obj) ShowSelectionFrame(obj);
        });
    Move(dragged_.get(), target);
    return true;
}

void MergeController::ReturnToSource(bool fly) {
    MergeFieldObject* obj = dragged_.get();
    if (!obj) return AbandonDrag();
    GridPosition source = dragSource_;
    grid->Unreserve(source);
    // The cell was held, so it should be empty; should something have been put there anyway,
    // the object goes to the nearest free cell instead of pushing the newcomer off the board.
    if (MergeCell* home = grid->GetCell(source); home && !home->IsEmpty()) {
        MergeCell* free = grid->FindNearestEmpty(source.x, source.y);
        if (!free) {
            engine::PlatformLog::Error("[Merge] The dragged item's cell was taken and the board is full; it is removed");
            if (selected_ == obj) Deselect();
            ReleaseDragIcon();
            dragged_.reset();
            engine::Node::Destroy(obj->node());
            SyncSaveData();
            return;
        }
        source = free->Position;
        dragStartIcon_ = grid->GetIconAnchoredPosition(source);
        grid->PlaceObject(obj, source.x, source.y);
        SyncSaveData();
    } else {
        grid->GetCell(source)->Occupant = obj;
    }
    if (selected_ == obj) ShowSelectionFrame(obj);
    dragged_.reset();
    MergeFlyingIcon* icon = dragIcon_.get();
    dragIcon_.reset();
    if (!icon || !fly) {
        if (icon) icon->Release();
        obj->SetVisualVisible(true);
        MergeGrid::OnObjectsShownChanged.Invoke();
        return;
    }
    auto* rt = RectTransform::Of(icon->node());
    TweenManager::Instance()
        .To([rt] { return rt->anchoredPosition; }, [rt](Vec2 v) { rt->anchoredPosition = v; }, dragStartIcon_,
            returnFlightDuration)
        .SetEase(flightEase)
        .SetTarget(rt)
        .SetLink(LifeToken())
        .OnComplete([icon = Ref<MergeFlyingIcon>(icon), landing = Ref<MergeFieldObject>(obj)] {
            if (auto* i = icon.get()) i->Release();
            if (auto* o = landing.get()) {
                o->SetVisualVisible(true);
                MergeGrid::OnObjectsShownChanged.Invoke();
            }
        });
}

void MergeController::CancelDrag() {
    if (!dragging_) return;
    if (!dragged_) return AbandonDrag();
    dragging_ = false;
    ResetMagnet();
    // No flight home: the object is needed on its cell at once (the new press may pick it up).
    ReturnToSource(false);
}

// ---------------------------------------------------------------- merge hint

void MergeController::ResetIdle() {
    timeSinceLastMerge_ = 0;
    HideHint();
}

bool MergeController::FindHintPair(MergeFieldObject*& a, MergeFieldObject*& b) const {
    if (!grid) return false;
    // Runs every idle frame: a short list compared in place is cheaper than building keys.
    auto& firstOf = hintScratch_;
    firstOf.clear();
    for (int32_t x = 0; x < grid->Width; ++x)
        for (int32_t y = 0; y < grid->Height; ++y) {
            const MergeCell* c = grid->GetCell(x, y);
            MergeFieldObject* o = c->Occupant;
            if (!o || c->State() != CellState::Active || !o->CanDrag()) continue;
            if (!database.HasItem(o->TypeId)) continue;
            const MergeItemData* item = database.GetItem(o->TypeId);
            if (o->Grade >= item->MaxGrade()) continue;
            for (MergeFieldObject* seen : firstOf)
                if (seen->Grade == o->Grade && seen->TypeId == o->TypeId) {
                    a = seen;
                    b = o;
                    return true;
                }
            firstOf.push_back(o);
        }
    return false;
}

void MergeController::HideHint() {
    if (!hintShowing_) return;
    for (MergeFieldObject* o : {hintA_.get(), hintB_.get()})
        if (o) RectTransform::Of(o->node())->localScale = {1, 1};
    hintShowing_ = false;
    hintA_.reset();
    hintB_.reset();
}

void MergeController::BounceHint(float dt) {
    // Up to the peak in 0.35 s and back, smoothstep-eased, until the hint is hidden.
    hintU_ = std::min(1.0f, hintU_ + dt / 0.35f);
    float eased = hintU_ * hintU_ * (3 - 2 * hintU_);
    float s = hintGrowing_ ? 1 + (hintBounceScale - 1) * eased : hintBounceScale - (hintBounceScale - 1) * eased;
    for (MergeFieldObject* o : {hintA_.get(), hintB_.get()})
        if (o) RectTransform::Of(o->node())->localScale = {s, s};
    if (hintU_ >= 1) {
        hintU_ = 0;
        hintGrowing_ = !hintGrowing_;
    }
}

void MergeController::Update() {
    // An object can go without the board being told (destroyed by whoever made it): a selection
    // or a drag of it ends here.
    if (selected_.expired()) Deselect();
    if (dragging_ && dragged_.expired()) AbandonDrag();
    // A drag the event system started ends with the release of its pointer; a press somewhere
    // off the board can take the pointer over without a drop ever coming, so once nothing is
    // pressed any more the object goes home.
    if (dragging_ && dragByPointer_) {
        auto* events = engine::ui::EventSystem::current();
        if (events && !events->IsPointerDown()) CancelDrag();
    }
    if (dragging_) return;
    const float dt = engine::Time::deltaTime;
    timeSinceLastMerge_ += dt;
    if (hintShowing_) {
        if (hintA_.expired() || hintB_.expired()) HideHint();
        else BounceHint(dt);
        return;
    }
    if (timeSinceLastMerge_ >= mergeHintDelay) {
        MergeFieldObject *a = nullptr, *b = nullptr;
        if (FindHintPair(a, b)) {
            hintShowing_ = true;
            hintA_ = a;
            hintB_ = b;
            hintU_ = 0;
            hintGrowing_ = true;
        }
    }
}

}  // namespace game
