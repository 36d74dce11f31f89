/*
 * Keeps the merge board: the cells, the nodes that show them, and the way to and from the save.
 * The layers are created first, because initialising sizes them, builds cells and backgrounds, and
 * only then fills the board, from a saved entry where a cell has one and otherwise from the level
 * layout. A cell's occupant, its reservation for a dragged object and its kept unknown entry
 * together decide whether it is free, and the searches and the saving read that shared state.
 * Moving an object is left to callers, who must clear the old cell themselves.
 */
#include "game/merge/grid/merge_grid.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "engine/core/log.h"
#include "engine/ui/node_pool.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_level_data.h"
#include "game/merge/field/field_object_factory.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_flying_icon.h"
#include "game/merge/grid/merge_save.h"

namespace game {

using namespace engine::ui;
using engine::Vec2;

// The locked test comes before the half-locked flag, so a LockedCell reports Locked whatever that
// flag says. A cell whose object is being dragged reads Empty here although it is still reserved;
// ask IsFree before putting something in it.
CellState MergeCell::State() const {
    if (!Occupant) return CellState::Empty;
    if (dynamic_cast<const LockedCell*>(Occupant)) return CellState::Locked;
    if (Occupant->IsHalfLocked) return CellState::HalfLockedItem;
    return CellState::Active;
}

MergeGrid* MergeGrid::Create(engine::Node* container, engine::Node* iconParent) {
    auto* grid = container->AddComponent<MergeGrid>();
    auto layer = [&](const char* name, engine::Node* parent) {
        engine::Node* n = CreateUINode(name, parent);
        auto* rt = RectTransform::Of(n);
        // Only a starting value: Init centres the two board layers and gives them the container's
        // size.
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        return n;
    };
    grid->backgroundLayer = layer("Backgrounds", container);
    grid->objectLayer = layer("Objects", container);
    // Flying icons draw above the pages around the board.
    engine::Node* icons = CreateCanvas("Flying Icons", 50, iconParent);
    RectTransform::Of(icons)->Stretch();
    grid->iconLayer = icons;
    return grid;
}

void MergeGrid::OnDestroy() {
    // The pool exists only once Init has run.
    if (iconPool_) iconPool_->Clear();
}

const MergeCell* MergeGrid::GetCell(int32_t x, int32_t y) const {
    if (!IsValidPosition(x, y)) return nullptr;
    // Cells lie row by row: on a board 7 wide, (3, 2) is index 3 + 2 * 7 = 17.
    return cells_[static_cast<size_t>(x + y * Width)].get();
}

MergeCell* MergeGrid::GetCell(int32_t x, int32_t y) {
    if (!IsValidPosition(x, y)) return nullptr;
    return cells_[static_cast<size_t>(x + y * Width)].get();
}

MergeCellBackground* MergeGrid::GetBackground(int32_t x, int32_t y) {
    MergeCell* c = GetCell(x, y);
    return c ? c->background : nullptr;
}

void MergeGrid::Init(const MergeLevelData& levelData, const MergeDatabase* database, const MergeSave* save) {
    database_ = database;
    Width = levelData.GridWidth();
    Height = levelData.GridHeight();
    cells_.clear();
    // x runs fastest, to match the index GetCell computes. Each cell is allocated on its own, so
    // the pointers held by the backgrounds stay good while the list grows.
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) cells_.push_back(std::make_unique<MergeCell>(GridPosition{x, y}));

    // Layout by hand: the cells share the container evenly.
    cellSize = {Width > 0 ? (containerSize.x - spacing.x * static_cast<float>(Width - 1)) / static_cast<float>(Width) : 0,
                Height > 0 ? (containerSize.y - spacing.y * static_cast<float>(Height - 1)) / static_cast<float>(Height) : 0};
    // Both layers get the same centred rectangle, so one anchored position means the same point
    // for a background and for the object on it.
    for (engine::Node* layerNode : {backgroundLayer, objectLayer}) {
        auto* rt = RectTransform::Of(layerNode);
        rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
        rt->pivot = {0.5f, 0.5f};
        rt->anchoredPosition = {0, 0};
        rt->sizeDelta = containerSize;
    }

    const engine::Color a = levelDatabase ? levelDatabase->cellColorA : engine::Color::FromRgb(0xFBF1DC);
    const engine::Color b = levelDatabase ? levelDatabase->cellColorB : engine::Color::FromRgb(0xF3E2C0);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            // Even and odd sums make the checkerboard: (0, 0) and (1, 1) take the first colour,
            // (1, 0) and (0, 1) the second.
            engine::Node* n = CreatePanel(fmt::format("Cell {},{}", x, y), backgroundLayer, (x + y) % 2 == 0 ? a : b,
                                          cellSize.x * 0.16f);
            auto* rt = RectTransform::Of(n);
            rt->anchorMin = rt->anchorMax = {0, 0};
            rt->pivot = {0.5f, 0.5f};
            rt->anchoredPosition = GetAnchoredPosition(x, y);
            rt->sizeDelta = cellSize;
            auto* bg = n->AddComponent<MergeCellBackground>();
            // The link goes both ways: input finds the cell through its background, and Keep finds
            // the background through the cell.
            bg->cell = GetCell(x, y);
            GetCell(x, y)->background = bg;
        }

    iconPool_ = std::make_unique<NodePool>("Flying Icons", [this](engine::Node* parent) {
        engine::Node* n = MergeFlyingIcon::Build(parent);
        return n;
    }, 24);

    // Holds pointers into the caller's save, so it must not outlive this call.
    std::map<GridPosition, const CellSaveData*> saved;
    keptOutside_.clear();
    if (save && !save->Cells.empty())
        for (const auto& e : save->Cells) {
            if (IsValidPosition(e.X, e.Y)) saved[{e.X, e.Y}] = &e;  // a later entry wins
            else keptOutside_.push_back(e);  // a smaller board than the one it was saved on
        }
    if (!keptOutside_.empty())
        engine::LogManager::LogWarning(fmt::format(
            "MergeGrid: {} saved cell(s) lie outside the {}x{} board; they are kept in the save", keptOutside_.size(),
            Width, Height));
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            // A saved entry beats the layout even when it describes an empty cell; otherwise an
            // item the player has used up would come back from the layout at the next load.
            if (auto it = saved.find({x, y}); it != saved.end()) {
                RestoreFromSave(*it->second, x, y);
                continue;
            }
            // A layout with fewer cells than its grid leaves the remaining positions empty.
            if (static_cast<size_t>(x + y * levelData.GridWidth()) >= levelData.Cells().size()) continue;
            const CellConfig& config = levelData.GetCell(x, y);
            if (!config.typeId.empty() || config.IsLocked()) CreateFromLayout(config, x, y);
        }
}

void MergeGrid::RestoreFromSave(const CellSaveData& e, int32_t x, int32_t y) {
    if (e.IsLocked) {
        // Saved locked cells carry no type, so nothing hidden is named here; the cell's own custom
        // data is handed back on the next line.
        MergeFieldObject* locked = CreateLockedCell(x, y, "", 0);
        if (e.CustomData && !e.CustomData->empty()) locked->OnAfterLoad(*e.CustomData);
        return;
    }
    // An entry without a type is how an empty cell is saved, so there is nothing to create.
    if (!e.TypeId || e.TypeId->empty()) return;
    const MergeItemData* item = database_ && database_->HasItem(*e.TypeId) ? database_->GetItem(*e.TypeId) : nullptr;
    if (!item) {
        engine::LogManager::LogWarning(fmt::format("MergeGrid: unknown typeId '{}' at ({},{})", *e.TypeId, x, y));
        Keep(e, x, y);
        return;
    }
    MergeFieldObject* obj = SpawnObject(item, e.Grade, x, y, true, e.IsHalfLocked);
    // Extra state goes in last, when the object already has its item data, its clamped grade and
    // its half-locked state.
    if (obj && e.CustomData && !e.CustomData->empty()) obj->OnAfterLoad(*e.CustomData);
}

void MergeGrid::Keep(const CellSaveData& e, int32_t x, int32_t y) {
    // An item this build does not know (an older build, or content that went away) is neither
    // shown nor dropped: the entry goes back into every save as it came, and its cell stays
    // taken so that nothing is put where the item will be again when the catalogue knows it.
    MergeCell* c = GetCell(x, y);
    if (!c) return;
    // This makes IsReserved true and so IsFree false, which keeps both empty-cell searches away
    // from here.
    c->Kept = e;
    if (c->background) {
        Image* mark = CreateEmoji("Unknown Item", c->background->node(), "❔");
        // The mark lies on top of the input surface and must let pointer hits through to it.
        mark->raycastTarget = false;
        mark->emojiTint = engine::Color{1, 1, 1, 0.45f};
        RectTransform::Of(mark->node())->Stretch(cellSize.x * 0.3f, cellSize.y * 0.3f, cellSize.x * 0.3f,
                                                 cellSize.y * 0.3f);
    }
}

// Unlike a saved entry, a layout item of unknown type is only logged and not kept, so its cell
// stays free. A locked cell takes its hidden type and grade as they stand, without asking the
// catalogue.
void MergeGrid::CreateFromLayout(const CellConfig& config, int32_t x, int32_t y) {
    if (config.IsLocked()) {
        CreateLockedCell(x, y, config.typeId, config.grade);
        return;
    }
    const MergeItemData* item = database_ && database_->HasItem(config.typeId) ? database_->GetItem(config.typeId) : nullptr;
    if (!item) {
        engine::LogManager::LogWarning(fmt::format("MergeGrid: unknown typeId '{}' at ({},{})", config.typeId, x, y));
        return;
    }
    SpawnObject(item, config.grade, x, y, true, config.IsHalfLocked());
}

// Only writes the pointer: a previous occupant is neither destroyed nor announced, and a null
// object empties the cell. Positions off the board are ignored.
void MergeGrid::SetOccupant(int32_t x, int32_t y, MergeFieldObject* obj) {
    if (MergeCell* c = GetCell(x, y)) c->Occupant = obj;
}

MergeFieldObject* MergeGrid::SpawnObject(const MergeItemData* data, int32_t grade, int32_t x, int32_t y,
                                         bool startVisible, bool halfLocked) {
    if (!data || !IsValidPosition(x, y)) return nullptr;
    // A grade outside the chain (a hand-edited save, a chain that got shorter) stands for the
    // nearest grade that exists, so it neither merges out of range nor reads "Lv.(99)".
    if (const int32_t top = std::max<int32_t>(1, data->MaxGrade()); grade < 1 || grade > top) {
        // With a top grade of 8, a grade of 99 becomes 8 and 0 becomes 1. A chain that reports no
        // grades is treated as having one, which keeps the clamp's bounds in order.
        const int32_t clamped = std::clamp(grade, 1, top);
        engine::LogManager::LogWarning(fmt::format("MergeGrid: grade {} of '{}' at ({},{}) is outside 1..{}; using {}",
                                                   grade, data->typeId, x, y, top, clamped));
        grade = clamped;
    }
    MergeFieldObject* obj = FieldObjectFactory::Create(*data, objectLayer, cellSize);
    auto* rt = RectTransform::Of(obj->node());
    rt->anchoredPosition = GetAnchoredPosition(x, y);
    obj->Init(data, grade);
    // Visibility and half-locking are applied after Init, once the object knows its item and
    // grade.
    if (!startVisible) obj->SetVisualVisible(false);
    if (halfLocked) obj->SetHalfLocked(true);
    SetOccupant(x, y, obj);
    // Fires for the objects made during Init too, so a listener attached before then can be called
    // while the board is only partly filled.
    OnFieldChanged.Invoke();
    return obj;
}

// Raises no OnFieldChanged, unlike SpawnObject; a caller that replaces something during play has
// to announce the change itself.
MergeFieldObject* MergeGrid::CreateLockedCell(int32_t x, int32_t y, const std::string& hiddenTypeId, int32_t hiddenGrade) {
    LockedCell* locked = FieldObjectFactory::CreateLockedCell(
        objectLayer, cellSize, levelDatabase ? &levelDatabase->lockedItemSprite : nullptr);
    locked->HiddenTypeId = hiddenTypeId;
    locked->HiddenGrade = hiddenGrade;
    RectTransform::Of(locked->node())->anchoredPosition = GetAnchoredPosition(x, y);
    SetOccupant(x, y, locked);
    return locked;
}

// Does not clear the cell the object came from or a reservation for it, and raises no event; the
// caller does both where needed.
void MergeGrid::PlaceObject(MergeFieldObject* obj, int32_t x, int32_t y) {
    if (!obj || !IsValidPosition(x, y)) return;
    SetOccupant(x, y, obj);
    RectTransform::Of(obj->node())->anchoredPosition = GetAnchoredPosition(x, y);
}

void MergeGrid::RemoveObject(int32_t x, int32_t y) {
    MergeCell* c = GetCell(x, y);
    if (!c || !c->Occupant) return;
    MergeFieldObject* obj = c->Occupant;
    // The cell is emptied before the event, so listeners that ask the grid no longer find the
    // object there, while the pointer they receive is still usable. The node is destroyed only
    // after that, and the general change event comes last.
    c->Occupant = nullptr;
    OnObjectRemoved.Invoke(obj);
    engine::Node::Destroy(obj->node());
    OnFieldChanged.Invoke();
}

bool MergeGrid::Contains(const MergeFieldObject* obj) const {
    // Empty cells hold a null occupant, so without this test a null object would count as found.
    if (!obj) return false;
    // A dragged object has left its cell but the cell waits for it: it is still on the board.
    for (auto& c : cells_)
        if (c->Occupant == obj || c->ReservedFor.get() == obj) return true;
    return false;
}

// Returns the first match in index order. Half-locked objects are passed over, and so is one
// lifted by a drag, because only occupants are looked at.
MergeFieldObject* MergeGrid::FindUnbound(const std::string& typeId, int32_t grade,
                                         const std::set<const MergeFieldObject*>& excluded) const {
    for (auto& c : cells_) {
        MergeFieldObject* o = c->Occupant;
        if (!o || o->IsHalfLocked || excluded.count(o)) continue;
        if (o->TypeId == typeId && o->Grade == grade) return o;
    }
    return nullptr;
}

// The first matching object in index order decides: if a half-locked one comes before a free one
// of the same type and grade, isLocked is true. False is returned, with isLocked cleared, when
// there is no match.
bool MergeGrid::TryGetInstanceState(const std::string& typeId, int32_t grade, bool& isLocked) const {
    for (auto& c : cells_) {
        MergeFieldObject* o = c->Occupant;
        if (o && o->TypeId == typeId && o->Grade == grade) {
            isLocked = o->IsHalfLocked;
            return true;
        }
    }
    isLocked = false;
    return false;
}

MergeCell* MergeGrid::FindAnyEmpty() {
    for (auto& c : cells_)
        if (c->IsFree()) return c.get();
    return nullptr;
}

// Leaves the occupant alone; whoever lifts the object must empty the cell separately.
void MergeGrid::Reserve(GridPosition p, MergeFieldObject* obj) {
    if (MergeCell* c = GetCell(p)) c->ReservedFor = obj;
}

// Gives back the object that was held, or null when nothing was reserved or the object has gone
// meanwhile. A kept unknown entry is untouched, so the cell may still be taken.
MergeFieldObject* MergeGrid::Unreserve(GridPosition p) {
    MergeCell* c = GetCell(p);
    if (!c) return nullptr;
    MergeFieldObject* held = c->ReservedFor.get();
    c->ReservedFor.reset();
    return held;
}

// Breadth-first search that starts with the given cell itself, so the result is the fewest
// horizontal and vertical steps away. Occupied cells are walked through and do not block. Ties
// follow the order of the steps: from a taken (2, 2) with (2, 3) and (3, 2) both free, (2, 3)
// wins. Null means the board has no free cell within reach.
MergeCell* MergeGrid::FindNearestEmpty(int32_t x, int32_t y) {
    std::deque<GridPosition> queue{{x, y}};
    std::set<GridPosition> visited;
    const GridPosition steps[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    while (!queue.empty()) {
        GridPosition p = queue.front();
        queue.pop_front();
        // A position can be queued by several neighbours before its turn comes; only the first
        // arrival is handled.
        if (!visited.insert(p).second) continue;
        if (MergeCell* c = GetCell(p); c && c->IsFree()) return c;
        for (auto s : steps) {
            GridPosition n{p.x + s.x, p.y + s.y};
            if (IsValidPosition(n) && !visited.count(n)) queue.push_back(n);
        }
    }
    return nullptr;
}

// Positions off the board are left out, so on a board of at least 2 by 2 the corner (0, 0) yields
// only (0, 1) and (1, 0).
std::vector<MergeCell*> MergeGrid::GetNeighbors(int32_t x, int32_t y) {
    std::vector<MergeCell*> out;
    for (auto s : {GridPosition{0, 1}, GridPosition{0, -1}, GridPosition{-1, 0}, GridPosition{1, 0}})
        if (MergeCell* c = GetCell(x + s.x, y + s.y)) out.push_back(c);
    return out;
}

// The four side neighbours come first and the diagonals after them, which matters to a caller that
// takes the first suitable cell.
std::vector<MergeCell*> MergeGrid::GetNeighbors8(int32_t x, int32_t y) {
    std::vector<MergeCell*> out;
    const GridPosition steps[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (auto s : steps)
        if (MergeCell* c = GetCell(x + s.x, y + s.y)) out.push_back(c);
    return out;
}

// Gives the centre of a cell, with rows counted backwards so that the last row lies nearest the
// origin. With cells of 100, spacing 10, no padding and 9 rows, (2, 0) gives x = 110 * 2 + 50 =
// 270 and y = 110 * 8 + 50 = 930, while (0, 8) gives (50, 50).
Vec2 MergeGrid::GetAnchoredPosition(int32_t x, int32_t y) const {
    return {paddingTopLeft.x + (cellSize.x + spacing.x) * static_cast<float>(x) + cellSize.x / 2,
            paddingTopLeft.y + (cellSize.y + spacing.y) * static_cast<float>(Height - 1 - y) + cellSize.y / 2};
}

Vec2 MergeGrid::IconAnchorOffset() const {
    // Both layers live under one root canvas, so their world rectangles share units.
    auto* objects = RectTransform::Of(objectLayer);
    auto* icons = RectTransform::Of(iconLayer);
    if (!objects || !icons) return {0, 0};
    Vec2 scale = objects->worldScale();
    // A layer scaled to zero on either axis would divide by zero below.
    if (scale.x == 0 || scale.y == 0) scale = {1, 1};
    const engine::Rect& o = objects->worldRect();
    const engine::Rect& i = icons->worldRect();
    // The gap between the layers' corners in board units: corners at x 300 and 100 with a scale of
    // 2 give 100.
    return {(o.x - i.x) / scale.x, (o.y - i.y) / scale.y};
}

// The factor that turns a pointer distance into board distance. A canvas scale of 2 and a world
// scale of 1.5 give 1/3, so 30 pixels are 10 units. Only the horizontal scale is read, so both
// axes are taken to scale alike.
float MergeGrid::PixelsToBoardUnits() const {
    float s = UISystem::ScaleOf(node());
    auto* objects = RectTransform::Of(objectLayer);
    float worldScale = objects ? objects->worldScale().x : 1;
    float total = s * (worldScale == 0 ? 1 : worldScale);
    return total > 0 ? 1.0f / total : 1.0f;
}

// Pixels become canvas units first, then the layer's corner is subtracted: at scale 2 with the
// corner at (20, 0), pixel (640, 400) gives (300, 200).
Vec2 MergeGrid::WorldToIconAnchoredPosition(Vec2 screenPixels) const {
    auto* icons = RectTransform::Of(iconLayer);
    float s = UISystem::ScaleOf(iconLayer);
    Vec2 canvas{screenPixels.x / s, screenPixels.y / s};
    const engine::Rect& r = icons->worldRect();
    return {canvas.x - r.x, canvas.y - r.y};
}

// Needs Init to have made the pool. A reused icon may still show its last item, so the caller sets
// its look and position.
MergeFlyingIcon* MergeGrid::SpawnFlyingIcon() {
    engine::Node* n = iconPool_->Get(iconLayer);
    auto* icon = n->GetComponent<MergeFlyingIcon>();
    icon->pool = iconPool_.get();
    n->SetAsLastSibling();
    return icon;
}

void MergeGrid::CollectSaveData(MergeSave& target) const {
    // A board without a size leaves the target untouched, so cells already in it are not wiped.
    if (Width == 0 || Height == 0) return;
    target.Cells.clear();
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            const MergeCell* cell = GetCell(x, y);
            // A dragged object is saved where it came from, so a save in the middle of a drag
            // (a quit, a product landing elsewhere) does not lose it.
            const MergeFieldObject* o = cell->Occupant;
            if (!o) o = cell->ReservedFor.get();
            if (!o && cell->Kept) {
                CellSaveData kept = *cell->Kept;
                kept.X = x;
                kept.Y = y;
                target.Cells.push_back(std::move(kept));
                continue;
            }
            // Empty cells are written too, with just their position; that entry is what stops the
            // layout from refilling them on load.
            CellSaveData e;
            e.X = x;
            e.Y = y;
            if (o) {
                const bool locked = dynamic_cast<const LockedCell*>(o) != nullptr;
                // What a locked cell hides is not written as its type; only its custom data can
                // carry that.
                if (!locked) e.TypeId = o->TypeId;
                e.Grade = o->Grade;
                e.IsHalfLocked = o->IsHalfLocked;
                e.IsLocked = locked;
                e.CustomData = o->OnBeforeSave();
            }
            target.Cells.push_back(std::move(e));
        }
    // Entries beyond the edge go back with their old coordinates, so a board large enough again
    // will restore them.
    for (const auto& e : keptOutside_) target.Cells.push_back(e);
}

}  // namespace game
