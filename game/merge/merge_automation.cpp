#include "game/merge/merge_automation.h"

#include <climits>
#include <cstdint>

#include "engine/automation/automation_state.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/merge/data/merge_item_type.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/ui/ui_selection_panel.h"
#include "game/merge/ui/ui_game.h"
#include "game/ui/ui_controller.h"

namespace game {

using nlohmann::json;

namespace {

json Fail(const std::string& e) { return json{{"ok", false}, {"error", e}}; }

// A cell coordinate is a whole number that fits the grid's type; a larger one would wrap round
// onto a real cell.
bool ReadCoordinate(const json& v, int32_t& out) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)
                               : v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v.get<int64_t>());
    return true;
}

bool ReadCell(const json& v, GridPosition& out) {
    return v.is_array() && v.size() == 2 && ReadCoordinate(v[0], out.x) && ReadCoordinate(v[1], out.y);
}

// The centre of a cell in reference units (origin top-left), where a finger would touch it.
std::optional<engine::Vec2> CellPoint(GridPosition p) {
    auto* mc = MergeController::Instance;
    if (!mc || !mc->grid || !mc->grid->IsValidPosition(p)) return std::nullopt;
    engine::ui::UISystem::Layout();
    auto* bg = mc->grid->GetBackground(p);
    if (!bg) return std::nullopt;
    auto* rt = engine::ui::RectTransform::Of(bg->node());
    float toRef = engine::ui::UISystem::ScaleOf(bg->node()) / engine::ui::UISystem::ReferenceScale();
    return rt->worldRect().Center() * toRef;
}

json CellJson(const MergeCell& c) {
    json j{{"x", c.Position.x}, {"y", c.Position.y}};
    const MergeFieldObject* o = c.Occupant;
    // A saved item this build does not know keeps its cell; it is reported, not shown.
    if (!o && c.Kept) j["kept"] = c.Kept->TypeId ? json(*c.Kept->TypeId) : json(nullptr);
    if (!o) {
        j["typeId"] = nullptr;
        j["grade"] = 0;
        j["itemType"] = nullptr;
        j["halfLocked"] = false;
        j["locked"] = false;
        j["visible"] = false;
        return j;
    }
    const bool locked = dynamic_cast<const LockedCell*>(o) != nullptr;
    j["typeId"] = locked ? json(nullptr) : json(o->TypeId);
    j["grade"] = o->Grade;
    j["itemType"] = o->ItemData ? json(MergeItemTypeName(o->ItemData->itemType)) : json(nullptr);
    j["halfLocked"] = o->IsHalfLocked;
    j["locked"] = locked;
    j["visible"] = o->IsVisualVisible();
    if (auto* chest = dynamic_cast<const ChestObject*>(o)) j["remainingSpawns"] = chest->RemainingSpawns;
    if (auto* lc = dynamic_cast<const LockedCell*>(o)) j["hidden"] = lc->HiddenTypeId.empty() ? json(nullptr) : json(lc->HiddenTypeId);
    return j;
}

}  // namespace

void RegisterMergeAutomation() {
    engine::automation::AutomationState::Register("board", []() -> json {
        auto* mc = MergeController::Instance;
        if (!mc || !mc->grid || mc->grid->Width == 0) return nullptr;
        MergeGrid& g = *mc->grid;
        json cells = json::array();
        for (int32_t y = 0; y < g.Height; ++y)
            for (int32_t x = 0; x < g.Width; ++x) cells.push_back(CellJson(*g.GetCell(x, y)));
        json selection = nullptr;
        if (MergeFieldObject* s = mc->Selected()) {
            GridPosition p = mc->FindPosition(s);
            selection = json{{"x", p.x}, {"y", p.y}, {"typeId", s->TypeId}, {"grade", s->Grade}};
        }
        json seen = json::array();
        for (const auto& k : mc->SeenKeys()) seen.push_back(k);
        return json{{"width", g.Width}, {"height", g.Height}, {"cells", cells}, {"selection", selection},
                    {"seen", seen}, {"dragging", mc->IsDragging()}, {"hint", mc->HintShowing()}};
    });

    engine::automation::AutomationState::Register("selectionPanel", []() -> json {
        if (!UIController::instance || !UIController::HasPage<UIGame>()) return nullptr;
        auto* page = UIController::GetPage<UIGame>();
        if (!page || !page->selectionPanel) return nullptr;
        auto t = page->selectionPanel->CurrentTexts();
        json j = json::object();
        auto put = [&](const char* key, bool shown, const std::string& text) { j[key] = shown ? json(text) : json(nullptr); };
        put("name", t.nameShown, t.name);
        put("description", t.descriptionShown, t.description);
        put("single", t.singleShown, t.single);
        put("actionTitle", t.actionShown, t.actionTitle);
        put("actionExtra", t.actionShown && t.extraShown, t.actionExtra);
        put("undo", t.undoShown, t.undo);
        put("hint", t.hintShown, t.hint);
        j["info"] = t.infoShown;
        return j;
    });

    engine::automation::AutomationState::RegisterCommand("tapCell", [](const json& c) -> json {
        GridPosition cell;
        if (!c.contains("x") || !c.contains("y") || !ReadCoordinate(c["x"], cell.x) || !ReadCoordinate(c["y"], cell.y))
            return Fail("tapCell needs integer \"x\" and \"y\"");
        auto point = CellPoint(cell);
        if (!point) return Fail("no board cell there");
        return engine::automation::AutomationState::Execute({{"cmd", "tap"}, {"x", point->x}, {"y", point->y}});
    });

    engine::automation::AutomationState::RegisterCommand("dragCell", [](const json& c) -> json {
        GridPosition from, to;
        if (!c.contains("from") || !ReadCell(c["from"], from) || !c.contains("to") || !ReadCell(c["to"], to))
            return Fail("dragCell needs \"from\" and \"to\" as [x, y]");
        auto a = CellPoint(from);
        auto b = CellPoint(to);
        if (!a || !b) return Fail("no board cell there");
        json drag{{"cmd", "drag"}, {"from", {a->x, a->y}}, {"to", {b->x, b->y}}, {"seconds", c.value("seconds", 0.3)}};
        json reply = engine::automation::AutomationState::Execute(drag);
        // The flights that follow a drop end within a quarter second.
        engine::automation::AutomationState::Execute({{"cmd", "wait"}, {"seconds", 0.3}});
        return reply;
    });
}

}  // namespace game
