/*
 * Builds, fills and animates the window that explains an item: its grade chain and, below, what it
 * produces or what produces it. Show has the page filled and laid out before it is shown, because
 * OnShow needs the resting scale that Layout works out. Cells come from two pools that grow and
 * are reused. ItemDiscovery decides which grades and producers are open, faded or unknown, and the
 * window draws the states it is given. Init must run before the first fill, as Layout relies on
 * offsets saved there.
 */
#include "game/merge/ui/ui_info_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/ui/ui_selection_panel.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::Color;
using engine::Vec2;
using engine::tween::Ease;
using engine::tween::TweenManager;

namespace {

constexpr int kColumns = 4;
constexpr float kPanelWidth = 920;
constexpr float kGradeCell = 176;
constexpr float kGradeSpacing = 40;
constexpr float kCrossCell = 160;
constexpr float kCrossSpacing = 36;
constexpr float kBottomMargin = 34;  // under the last row or the section
constexpr float kScreenMargin = 60;  // kept free above and below a panel too tall for the screen
constexpr float kShowScale = 1.1f;

constexpr Color kTileBorder = Color::FromRgb(0xE6D2AC);
constexpr Color kSelectedFill = Color::FromRgb(0xE4F4DC);
constexpr Color kFogTop = Color::FromRgb(0xC9D3DB);
constexpr Color kFogBottom = Color::FromRgb(0xAFBCC7);

void ButtonSound() { engine::Audio::Instance().Play("button_sound"); }

// The shared instance comes first, then the merge controller's own database; with neither, the
// result is null and callers have to cope.
const MergeDatabase* Database() {
    if (MergeDatabase::Instance) return MergeDatabase::Instance;
    return MergeController::Instance ? &MergeController::Instance->database : nullptr;
}

// What the board's rules know the player has met, and the board they read it from. Without a
// board nothing is known beyond the grade in hand, and nothing is recorded.
ItemDiscovery& Discovery() {
    if (MergeController::Instance) return MergeController::Instance->Discovery();
    static ItemDiscovery nothingMet;
    // Wiped on each call, so whatever a caller wrote into the shared object is gone by the next
    // one. It is static because the function returns a reference.
    nothingMet = ItemDiscovery{};
    return nothingMet;
}

const MergeGrid* Board() { return MergeController::Instance ? MergeController::Instance->grid : nullptr; }

bool IsProducer(MergeItemType type) { return type == MergeItemType::Spawner || type == MergeItemType::Chest; }

// Grades count from 1 while the vector counts from 0, so grade 3 reads index 2. A missing item, a
// grade outside 1 to MaxGrade, or a grade without a spawn pool gives null, which BuildProducts
// takes as nothing to list.
const WeightedList<SpawnEntry>* PoolOf(const MergeItemData* item, int32_t grade) {
    if (!item || grade < 1 || grade > item->MaxGrade()) return nullptr;
    const auto* config = item->grades[static_cast<size_t>(grade - 1)].GetConfig<SpawnPoolGradeConfig>();
    return config ? &config->SpawnPool() : nullptr;
}

// Null for a missing item or a grade out of range; ShowSprite then hides the picture, so callers
// need no check of their own.
const ItemSprite* SpriteOf(const MergeItemData* item, int32_t grade) {
    if (!item || grade < 1 || grade > item->MaxGrade()) return nullptr;
    return &item->grades[static_cast<size_t>(grade - 1)].Sprite();
}

// The fallback is static because a reference to it is returned. BuildTile reads the picture once
// per tile, so a pooled tile keeps the lock it was built with.
const std::string& LockPicture() {
    static const std::string fallback = "🔒";
    const auto* level = MergeController::Instance ? MergeController::Instance->levelDatabase : nullptr;
    return level && level->HalfLockedItemSprite().IsSet() ? level->HalfLockedItemSprite().emoji : fallback;
}

// Rows sit one above the other when their tops agree, allowing for float noise.
bool SameRow(float a, float b) {
    // The tolerance grows with the values: around 216 it is about 0.0002, far less than the step
    // between rows. The tiny second term is for two tops of exactly 0, where the relative part is
    // 0 and the strict comparison below would call equal rows different.
    const float tolerance = std::max(1e-6f * std::max(std::abs(a), std::abs(b)),
                                     8 * std::numeric_limits<float>::denorm_min());
    return std::abs(a - b) < tolerance;
}

// Rounds up: 4 cells take one row, 5 take two, and none take no row.
int Rows(size_t count) { return static_cast<int>((count + kColumns - 1) / kColumns); }

// Places cells in rows of four from the container's top, each row centred.
template <class Cell>
void PlaceInRows(const std::vector<Cell*>& cells, float cell, float spacing) {
    const int n = static_cast<int>(cells.size());
    for (int i = 0; i < n; ++i) {
        const int row = i / kColumns, column = i % kColumns;
        // The last row may be short, and it is centred by its own count. With 6 grade cells and a
        // step of 176 + 40 = 216, the first row sits at x -324, -108, 108 and 324, while the
        // second holds 2 cells at -108 and 108 with y 216.
        const int inRow = std::min(kColumns, n - row * kColumns);
        auto* rt = RectTransform::Of(cells[static_cast<size_t>(i)]->node());
        rt->anchorMin = rt->anchorMax = {0.5f, 0};
        rt->pivot = {0.5f, 0};
        rt->sizeDelta = {cell, cell};
        rt->anchoredPosition = {(static_cast<float>(column) - static_cast<float>(inRow - 1) / 2) * (cell + spacing),
                                static_cast<float>(row) * (cell + spacing)};
    }
}

// A null or unset sprite hides both the picture and its badge. The badge itself is optional, and
// it shows only beside a picture.
void ShowSprite(Image* icon, Text* badge, const ItemSprite* sprite, float alpha) {
    const bool has = sprite && sprite->IsSet();
    icon->node()->SetActive(has);
    if (has) {
        icon->emoji = sprite->emoji;
        // The tint is copied afresh before alpha is multiplied in; multiplying the old value would
        // make a reused cell fainter at each refill.
        icon->emojiTint = sprite->tint;
        icon->emojiTint.a *= alpha;
    }
    if (badge) {
        const bool hasBadge = has && !sprite->badge.empty();
        badge->node()->SetActive(hasBadge);
        if (hasBadge) {
            badge->text = sprite->badge;
            badge->color.a = alpha;
        }
    }
}

// The parts both kinds of tile share: the back, the picture with its badge, the lock mark of a
// gray item and the fog of an unknown one.
struct TileParts {
    Image* back;
    Image* icon;
    Text* badge;
    Image* lock;
    Image* mystery;
};

// Sizes are fractions of the tile's side, so one builder serves both kinds of cell: the corner
// radius is 35.2 for a 176 tile and 32 for a 160 one. The picture, lock and fog are left as built,
// so the caller must follow with SetOpen, SetFaded or SetMystery to show the right ones.
TileParts BuildTile(engine::Node* n, float size) {
    TileParts t{};
    t.back = AddPanel(n, Theme::Panel, size * 0.2f, 6);
    t.back->outlineThickness = 3;
    t.back->outlineColor = kTileBorder;
    t.back->shadowOffset = {0, 4};
    t.back->shadowColor = {0.35f, 0.22f, 0.08f, 0.16f};
    t.back->raycastTarget = false;
    t.icon = CreateEmoji("Icon", n, "");
    RectTransform::Of(t.icon->node())->Stretch(size * 0.15f, size * 0.13f, size * 0.15f, size * 0.17f);
    t.badge = CreateText("Badge", n, "", size * 0.2f, Color{1, 1, 1, 1}, true);
    RectTransform::Of(t.badge->node())->Anchor({1, 1}, {-size * 0.06f, -size * 0.04f}, {size * 0.42f, size * 0.26f});
    t.lock = CreateEmoji("Lock", n, LockPicture());
    RectTransform::Of(t.lock->node())->Anchor({1, 1}, {-size * 0.04f, -size * 0.04f}, {size * 0.3f, size * 0.3f});
    // Created after the picture and the lock so that it lies over them.
    engine::Node* fog = CreatePanel("Mystery", n, kFogTop, size * 0.2f);
    RectTransform::Of(fog)->Stretch(size * 0.03f, size * 0.03f, size * 0.03f, size * 0.03f);
    t.mystery = fog->GetComponent<Image>();
    t.mystery->hasGradient = true;
    t.mystery->gradientBottom = kFogBottom;
    t.mystery->raycastTarget = false;
    auto* mark = CreateText("Mark", fog, "?", size * 0.5f, Color{1, 1, 1, 0.95f}, true);
    RectTransform::Of(mark->node())->Stretch();
    return t;
}

}  // namespace

// ---------------------------------------------------------------- grade cell

void UIInfoGradeCell::SetOpen(const ItemSprite* sprite, bool isSelected) {
    // Like its two siblings below, this sets each overlay explicitly instead of assuming a fresh
    // cell, since a pooled one still carries the marks of its last use.
    state = InfoCellState::Open;
    selected = isSelected;
    ShowSprite(icon, badge, sprite, 1);
    mysteryImage->node()->SetActive(false);
    lockImage->node()->SetActive(false);
    selectionImage->node()->SetActive(isSelected);
}

void UIInfoGradeCell::SetFaded(const ItemSprite* sprite) {
    state = InfoCellState::Faded;
    selected = false;
    // A faded grade keeps its picture at fadedAlpha and gets the lock; the selection goes off even
    // if the cell had it before.
    ShowSprite(icon, badge, sprite, fadedAlpha);
    mysteryImage->node()->SetActive(false);
    lockImage->node()->SetActive(true);
    selectionImage->node()->SetActive(false);
}

void UIInfoGradeCell::SetMystery() {
    state = InfoCellState::Mystery;
    selected = false;
    // The old sprite stays in the hidden icon; the next SetOpen or SetFaded overwrites it or keeps
    // it hidden.
    icon->node()->SetActive(false);
    badge->node()->SetActive(false);
    mysteryImage->node()->SetActive(true);
    lockImage->node()->SetActive(false);
    selectionImage->node()->SetActive(false);
}

void UIInfoGradeCell::SetArrow(bool shown) { arrowImage->node()->SetActive(shown); }
bool UIInfoGradeCell::ArrowShown() const { return arrowImage->node()->activeSelf(); }

// ---------------------------------------------------------------- cross-reference cell

void UIInfoCrossRefCell::SetOpen(const ItemSprite* sprite) {
    // The three setters here change the look alone. The type, grade and info button are filled in
    // separately, by the builders and SetLink.
    state = InfoCellState::Open;
    ShowSprite(icon, badge, sprite, 1);
    mysteryImage->node()->SetActive(false);
    lockImage->node()->SetActive(false);
}

void UIInfoCrossRefCell::SetFaded(const ItemSprite* sprite) {
    state = InfoCellState::Faded;
    ShowSprite(icon, badge, sprite, fadedAlpha);
    mysteryImage->node()->SetActive(false);
    lockImage->node()->SetActive(true);
}

void UIInfoCrossRefCell::SetMystery() {
    state = InfoCellState::Mystery;
    icon->node()->SetActive(false);
    badge->node()->SetActive(false);
    mysteryImage->node()->SetActive(true);
    lockImage->node()->SetActive(false);
}

// A null item hides the button and leaves the grade as it was, so a product without a link keeps
// the grade BuildProducts gave it. With an item the grade is overwritten, and BuildProducers
// relies on that to set it.
void UIInfoCrossRefCell::SetLink(const MergeItemData* item, int32_t itemGrade) {
    producer = item;
    infoButton->node()->SetActive(item != nullptr);
    if (item) grade = itemGrade;
}

bool UIInfoCrossRefCell::InfoShown() const { return infoButton->node()->activeSelf(); }

// ---------------------------------------------------------------- window

UIInfoWindow* UIInfoWindow::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Info Window", parent);
    RectTransform::Of(root)->Stretch();
    auto* page = root->AddComponent<UIInfoWindow>();
    // Puts the window above the board page, whose surface uses order 1.
    page->surface()->sortingOrder = 100;

    engine::Node* dim = CreatePanel("Background", root, Theme::Shade);
    RectTransform::Of(dim)->Stretch();
    page->backgroundImage = dim->GetComponent<Image>();
    // Receives the taps beside the panel; Init makes them close the window.
    dim->AddComponent<TapReceiver>();

    engine::Node* panel = CreatePanel("Panel", root, Theme::Cream, 56, 30);
    // The height of 900 is provisional: Layout replaces it at each fill.
    RectTransform::Of(panel)->Anchor({0.5f, 0.5f}, {0, 0}, {kPanelWidth, 900});
    panel->AddComponent<TapReceiver>();  // taps on the panel do not reach the background
    page->panelRectTransform = RectTransform::Of(panel);
    page->panelGroup = panel->AddComponent<CanvasGroup>();

    page->titleText = CreateText("Title", panel, "", 62, Theme::Ink, true);
    RectTransform::Of(page->titleText->node())->Anchor({0.5f, 0}, {0, 62}, {640, 92});
    engine::Node* pill = CreatePanel("Level", panel, Theme::Go, 28, 6);
    pill->GetComponent<Image>()->shadowOffset = {0, 4};
    pill->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(pill)->Anchor({0.5f, 0}, {0, 160}, {160, 58});
    page->levelText = CreateText("Label", pill, "", 36, Color{1, 1, 1, 1}, true);
    RectTransform::Of(page->levelText->node())->Stretch(10, 4, 10, 6);

    page->closeButton = CreateButton("Close Button", panel, "", Theme::Danger, 40);
    RectTransform::Of(page->closeButton->node())->Anchor({1, 0}, {-30, 30}, {100, 100});
    auto* x = CreateEmoji("Icon", page->closeButton->node(), "✖️");
    RectTransform::Of(x->node())->Stretch(24, 24, 24, 24);
    if (auto* img = page->closeButton->node()->GetComponent<Image>()) img->cornerRadius = 50;

    engine::Node* grades = CreateUINode("Grades", panel);
    page->gradesContainer = RectTransform::Of(grades);
    // Four cells and three gaps make 4 * 176 + 3 * 40 = 824, which fits the panel's 920. The
    // height starts at 0 and is set by Layout, while the top offset of 262 is read back by Init.
    page->gradesContainer->Anchor({0.5f, 0}, {0, 262}, {kColumns * kGradeCell + (kColumns - 1) * kGradeSpacing, 0});

    engine::Node* section = CreatePanel("Cross Reference", panel, Theme::CreamDark, 40);
    section->GetComponent<Image>()->raycastTarget = false;
    page->crossRefSection = RectTransform::Of(section);
    page->crossRefSection->Anchor({0.5f, 0}, {0, 0}, {kPanelWidth - 60, 0});
    page->crossRefTitle = CreateText("Title", section, "", 44, Theme::Ink, true);
    RectTransform::Of(page->crossRefTitle->node())->Anchor({0.5f, 0}, {0, 20}, {760, 64});
    engine::Node* entries = CreateUINode("Entries", section);
    page->crossRefContainer = RectTransform::Of(entries);
    // Here the row is 4 * 160 + 3 * 36 = 748 wide, inside a section of 860. The offset of 100
    // leaves room for the title above the cells.
    page->crossRefContainer->Anchor({0.5f, 0}, {0, 100}, {kColumns * kCrossCell + (kColumns - 1) * kCrossSpacing, 0});
    section->SetActive(false);
    return page;
}

void UIInfoWindow::ConnectSelectionPanel() {
    // The lambda also settles which Show overload is meant, the one that takes a field object.
    UISelectionPanel::openInfo = [](MergeFieldObject* obj) { Show(obj); };
}

void UIInfoWindow::Init() {
    closeButton->onClick.Subscribe([this] {
        ButtonSound();
        UIController::HidePage(this);
    });
    if (auto* tap = backgroundImage->node()->GetComponent<TapReceiver>())
        tap->onTap.Subscribe([this] { UIController::HidePage(this); });
    // Saves values the animations and layout start from. The shade's alpha must be read before the
    // first OnShow sets it to 0, or the shade would fade in to nothing.
    fadeIntensity = backgroundImage->color.a;
    gradesTop_ = gradesContainer->anchoredPosition.y;
    crossRefTop_ = crossRefContainer->anchoredPosition.y;
    bottomMargin_ = kBottomMargin;
}

// Looks the page up in the controller's table and returns null when there is no controller, no
// such page, or the page is not displayed, so asking does not open anything.
UIInfoWindow* UIInfoWindow::Displayed() {
    auto* c = UIController::instance;
    if (!c) return nullptr;
    auto it = c->pagesLink.find(typeid(UIInfoWindow));
    if (it == c->pagesLink.end() || !it->second->IsPageDisplayed()) return nullptr;
    return dynamic_cast<UIInfoWindow*>(it->second);
}

void UIInfoWindow::Show(MergeFieldObject* obj) {
    if (!obj) return;
    auto* page = UIController::GetPage<UIInfoWindow>();
    if (!page) return;
    // Filling comes first: it computes restScale_, which the opening animation uses as its goal.
    page->Fill(obj);
    UIController::ShowPage(page);
}

void UIInfoWindow::Show(const MergeItemData* itemData, int32_t grade) {
    if (!itemData) return;
    auto* page = UIController::GetPage<UIInfoWindow>();
    if (!page) return;
    page->Fill(itemData, grade);
    UIController::ShowPage(page);
}

// The order matters: the cells and the section's visibility must be settled before Layout measures
// them, and Punch needs the scale Layout leaves behind. Producers list their products, plain,
// currency and energy items list their producers, and other kinds get no section.
void UIInfoWindow::Fill(MergeFieldObject* obj) {
    if (!obj) return;
    typeId_ = obj->TypeId;
    titleText->text = obj->GetDisplayName();
    levelText->text = fmt::format("Lv.{}", obj->Grade);
    BuildGradeChain(obj->TypeId, obj->ItemData, obj->Grade);
    if (dynamic_cast<SpawnerObject*>(obj))  // chests too
        BuildProducts(obj->ItemData, obj->Grade);
    else if (dynamic_cast<MergeItem*>(obj) || dynamic_cast<CurrencyItem*>(obj) || dynamic_cast<EnergyItem*>(obj))
        BuildProducers(obj->TypeId);
    else
        HideCrossRef();
    Layout();
    Punch();
}

void UIInfoWindow::Fill(const MergeItemData* itemData, int32_t grade) {
    if (!itemData) return;
    typeId_ = itemData->typeId;
    // An out-of-range grade is tolerated: the title falls back to the type id, as it does for a
    // grade with an empty display name, and the level text still shows the number passed in.
    const MergeGradeData* g = grade >= 1 && grade <= itemData->MaxGrade() ? &itemData->grades[static_cast<size_t>(grade - 1)] : nullptr;
    titleText->text = g && !g->displayName.empty() ? g->displayName : itemData->typeId;
    levelText->text = fmt::format("Lv.{}", grade);
    BuildGradeChain(itemData->typeId, itemData, grade);
    // This overload always asks for products, so an item without a pool ends up with the section
    // hidden.
    BuildProducts(itemData, grade);
    Layout();
    Punch();
}

bool UIInfoWindow::CrossRefShown() const { return crossRefSection->node()->activeSelf(); }

float UIInfoWindow::PanelHeight() const { return panelRectTransform->sizeDelta.y; }

// Cells are kept and reused: a refill often comes from a button inside a cell that is about to
// be replaced, and the tap is still being handled when the window fills again.
void UIInfoWindow::ClearGradeCells() {
    // The whole pool is switched off, while the list of cells in use restarts from empty.
    for (auto* cell : gradePool_) cell->node()->SetActive(false);
    gradeCells_.clear();
}

void UIInfoWindow::ClearCrossRefCells() {
    for (auto* cell : crossRefPool_) cell->node()->SetActive(false);
    crossRefCells_.clear();
}

UIInfoGradeCell* UIInfoWindow::AddGradeCell(int32_t grade) {
    // The cells in use are the first ones of the pool, so their count is also the index of the
    // next free cell. With 5 pooled and 3 in use, the fourth request takes index 3; a new cell is
    // built once the pool is used up.
    if (gradeCells_.size() < gradePool_.size()) {
        UIInfoGradeCell* cell = gradePool_[gradeCells_.size()];
        cell->node()->SetName(fmt::format("Grade {}", grade));
        cell->node()->SetActive(true);
        cell->grade = grade;
        cell->levelText->text = std::to_string(grade);
        gradeCells_.push_back(cell);
        return cell;
    }
    engine::Node* n = CreateUINode(fmt::format("Grade {}", grade), gradesContainer->node());
    RectTransform::Of(n)->sizeDelta = {kGradeCell, kGradeCell};
    // The highlight sits behind the picture, a little larger than the tile.
    engine::Node* selection = CreatePanel("Selection", n, kSelectedFill, kGradeCell * 0.24f, 14);
    RectTransform::Of(selection)->Stretch(-8, -8, -8, -8);
    auto* sel = selection->GetComponent<Image>();
    sel->outlineThickness = 7;
    sel->outlineColor = Theme::Go;
    sel->shadowColor = Color{0.24f, 0.6f, 0.28f, 0.35f};
    sel->shadowOffset = {0, 0};
    sel->raycastTarget = false;
    // BuildTile puts the back on the node it is given. A child node of its own keeps that back in
    // front of the highlight created before it.
    engine::Node* tile = CreateUINode("Tile", n);
    RectTransform::Of(tile)->Stretch();
    TileParts parts = BuildTile(tile, kGradeCell);

    engine::Node* level = CreatePanel("Level", n, Theme::InkSoft, 22);
    level->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(level)->Anchor({0, 0}, {-6, -6}, {48, 44});
    auto* levelLabel = CreateText("Label", level, std::to_string(grade), 28, Color{1, 1, 1, 1}, true);
    RectTransform::Of(levelLabel->node())->Stretch(2, 0, 2, 2);

    auto* arrow = CreateText("Arrow", n, "▶", 30, Color{Theme::InkSoft.r, Theme::InkSoft.g, Theme::InkSoft.b, 0.75f});
    // Anchored to the tile's right edge with its pivot on its own left, and as wide as the gap,
    // the arrow fills the space up to the next cell.
    RectTransform::Of(arrow->node())->Anchor({1, 0.5f}, {0, 0}, {kGradeSpacing, 48});
    RectTransform::Of(arrow->node())->pivot = {0, 0.5f};

    auto* cell = n->AddComponent<UIInfoGradeCell>();
    cell->grade = grade;
    cell->icon = parts.icon;
    cell->badge = parts.badge;
    cell->lockImage = parts.lock;
    cell->mysteryImage = parts.mystery;
    cell->selectionImage = sel;
    cell->levelText = levelLabel;
    cell->arrowImage = arrow;
    // Joining both lists keeps the cells in use equal to the front of the pool.
    gradePool_.push_back(cell);
    gradeCells_.push_back(cell);
    return cell;
}

UIInfoCrossRefCell* UIInfoWindow::AddCrossRefCell() {
    if (crossRefCells_.size() < crossRefPool_.size()) {
        UIInfoCrossRefCell* cell = crossRefPool_[crossRefCells_.size()];
        cell->node()->SetActive(true);
        // The old identity and link are removed here, because an unlinked product or a mystery
        // entry would otherwise keep the button of the cell's last use. The picture is left to the
        // caller's state setter.
        cell->typeId.clear();
        cell->grade = 0;
        cell->SetLink(nullptr, 0);
        crossRefCells_.push_back(cell);
        return cell;
    }
    // Names count from 1, so the first cell is "Entry 1".
    const size_t index = crossRefCells_.size() + 1;
    engine::Node* n = CreateUINode(fmt::format("Entry {}", index), crossRefContainer->node());
    RectTransform::Of(n)->sizeDelta = {kCrossCell, kCrossCell};
    TileParts parts = BuildTile(n, kCrossCell);
    auto* button = CreateButton("Info Button", n, "", Theme::Gems, 30);
    RectTransform::Of(button->node())->Anchor({1, 0}, {12, -12}, {60, 60});
    if (auto* img = button->node()->GetComponent<Image>()) {
        img->cornerRadius = 30;
        img->shadowBlur = 6;
        img->shadowOffset = {0, 4};
    }
    auto* mark = CreateEmoji("Icon", button->node(), "ℹ️");
    RectTransform::Of(mark->node())->Stretch(10, 10, 10, 10);

    auto* cell = n->AddComponent<UIInfoCrossRefCell>();
    cell->icon = parts.icon;
    cell->badge = parts.badge;
    cell->lockImage = parts.lock;
    cell->mysteryImage = parts.mystery;
    cell->infoButton = button;
    // The raw pointer is held because cells stay in the pool instead of being destroyed at a
    // refill. The button is visible only while SetLink has given the cell a producer.
    button->onClick.Subscribe([cell] {
        ButtonSound();
        // Copied out: the window refills itself, this cell included.
        const MergeItemData* item = cell->producer;
        const int32_t grade = cell->grade;
        UIInfoWindow::Show(item, grade);
    });
    cell->SetLink(nullptr, 0);
    crossRefPool_.push_back(cell);
    crossRefCells_.push_back(cell);
    return cell;
}

void UIInfoWindow::BuildGradeChain(const std::string& typeId, const MergeItemData* itemData, int32_t currentGrade) {
    ClearGradeCells();
    const std::vector<InfoCellState> chain = Discovery().Chain(typeId, itemData, currentGrade, Board());
    for (size_t i = 0; i < chain.size(); ++i) {
        // Position 0 of the chain is grade 1.
        const auto g = static_cast<int32_t>(i + 1);
        UIInfoGradeCell* cell = AddGradeCell(g);
        const ItemSprite* sprite = SpriteOf(itemData, g);
        switch (chain[i]) {
            // The highlight needs an open state as well as the current grade; a faded or unknown
            // cell is drawn unselected.
            case InfoCellState::Open: cell->SetOpen(sprite, g == currentGrade); break;
            case InfoCellState::Faded: cell->SetFaded(sprite); break;
            case InfoCellState::Mystery: cell->SetMystery(); break;
        }
    }
}

// Used for objects that are neither producers nor one of the listed item kinds. It resets the mode
// and count as well, so nothing of the previous item is reported.
void UIInfoWindow::HideCrossRef() {
    ClearCrossRefCells();
    crossRefMode_ = CrossRefMode::Hidden;
    crossRefCount_ = 0;
    crossRefSection->node()->SetActive(false);
}

void UIInfoWindow::BuildProducts(const MergeItemData* itemData, int32_t grade) {
    ClearCrossRefCells();
    crossRefTitle->text = "Produces";
    crossRefMode_ = CrossRefMode::Products;
    const auto* pool = PoolOf(itemData, grade);
    const MergeDatabase* db = Database();
    if (pool) {
        for (const auto& entry : pool->Entries()) {
            const SpawnEntry& product = entry.item;
            // HasItem is asked before GetItem. A product the database does not know still gets a
            // cell with its type and grade, but without a picture or link.
            const MergeItemData* item = db && db->HasItem(product.typeId) ? db->GetItem(product.typeId) : nullptr;
            UIInfoCrossRefCell* cell = AddCrossRefCell();
            cell->typeId = product.typeId;
            cell->grade = product.grade;
            // Products are shown open whether or not the player has met them; discovery is not
            // consulted here, unlike for producers.
            cell->SetOpen(SpriteOf(item, product.grade));
            // A link is given only to products that produce something themselves, so that its
            // button leads to another list of products.
            if (item && IsProducer(item->ItemType())) cell->SetLink(item, product.grade);
        }
    }
    crossRefCount_ = static_cast<int>(crossRefCells_.size());
    // An empty or missing pool hides the section, though the mode stays Products.
    crossRefSection->node()->SetActive(crossRefCount_ > 0);
}

// There are three outcomes: the found producers as linked cells, a single mystery cell when none
// is found but the result's any flag is set, or no section at all.
void UIInfoWindow::BuildProducers(const std::string& typeId) {
    ClearCrossRefCells();
    crossRefMode_ = CrossRefMode::Producers;
    const ItemDiscovery::Producers producers = Discovery().ProducersOf(typeId, Database(), Board());
    if (!producers.found.empty()) {
        crossRefTitle->text = "Produced by";
        for (const ItemDiscovery::Producer& f : producers.found) {
            UIInfoCrossRefCell* cell = AddCrossRefCell();
            cell->typeId = f.item->typeId;
            const ItemSprite* sprite = SpriteOf(f.item, f.grade);
            if (f.open) cell->SetOpen(sprite);
            else cell->SetFaded(sprite);
            // Sets the cell's grade too, which AddCrossRefCell has reset to 0. Faded producers get
            // the button as well as open ones.
            cell->SetLink(f.item, f.grade);
        }
        crossRefCount_ = static_cast<int>(producers.found.size());
        crossRefSection->node()->SetActive(true);
        return;
    }
    crossRefTitle->text = "Level up to produce";
    if (producers.any) {
        // One unknown cell stands in however many producers there may be, and it has neither type
        // nor link.
        AddCrossRefCell()->SetMystery();
        crossRefCount_ = 1;
        crossRefSection->node()->SetActive(true);
    } else {
        crossRefCount_ = 0;
        crossRefSection->node()->SetActive(false);
    }
}

// Works from the top down: the grades, then the section if it is shown, then the margin. A chain
// of 6 grades without a section takes 2 rows of 216, so the panel is 262 + 432 + 34 = 728 tall.
void UIInfoWindow::Layout() {
    PlaceInRows(gradeCells_, kGradeCell, kGradeSpacing);
    for (size_t i = 0; i < gradeCells_.size(); ++i) {
        const bool last = i + 1 == gradeCells_.size();
        // An arrow joins neighbours in one row. With 6 grades the fourth has none, because the
        // fifth starts the next row, and the last never has one; the check before && also keeps i
        // + 1 within the vector.
        gradeCells_[i]->SetArrow(
            !last && SameRow(RectTransform::Of(gradeCells_[i]->node())->anchoredPosition.y,
                             RectTransform::Of(gradeCells_[i + 1]->node())->anchoredPosition.y));
    }
    // Each row includes the gap beneath it, the last one too, so that gap adds to the space below.
    const float gradeArea = gradeCells_.empty() ? 0 : static_cast<float>(Rows(gradeCells_.size())) * (kGradeCell + kGradeSpacing);
    gradesContainer->sizeDelta.y = gradeArea;
    float height = gradesTop_ + gradeArea;
    if (CrossRefShown()) {
        PlaceInRows(crossRefCells_, kCrossCell, kCrossSpacing);
        const float cells = static_cast<float>(Rows(static_cast<size_t>(crossRefCount_))) * (kCrossCell + kCrossSpacing);
        const float section = crossRefBottomPadding + crossRefTop_ + cells;
        crossRefContainer->sizeDelta.y = cells;
        // The section hangs below the grades, so its place must be taken from the height reached
        // so far, before its own size is added.
        crossRefSection->anchoredPosition = {0, height + sectionGap};
        crossRefSection->sizeDelta.y = section;
        height += sectionGap + section;
    }
    height += bottomMargin_;
    panelRectTransform->sizeDelta.y = height;

    // A chain or a list longer than the screen shrinks the whole panel rather than spill over.
    const float pixelsPerUnit = UISystem::ScaleOf(node());
    // Screen pixels are turned into the panel's units. At a scale of 0.5, a screen 960 pixels high
    // gives 1920 units and a room of 1800, so a panel of 2400 rests at 0.75. With no usable scale
    // the room is negative and the panel stays at 1.
    const float screenHeight = pixelsPerUnit > 0 ? UISystem::ScreenSize().y / pixelsPerUnit : 0;
    const float room = screenHeight - 2 * kScreenMargin;
    restScale_ = room > 0 && height > room ? room / height : 1;
}

// A refill while the window is open (a producer's button) gives the panel a little nudge.
void UIInfoWindow::Punch() {
    // A hidden window gets its scale from OnShow. A panel already in motion is left alone, since
    // two tweens would write the same scale.
    if (!IsPageDisplayed() || TweenManager::Instance().IsTweening(panelRectTransform)) {
        return;
    }
    auto* panel = panelRectTransform;
    const float rest = restScale_;
    // The nudge is relative to the resting scale: a panel resting at 0.75 starts from 0.72 and
    // springs back to 0.75.
    panel->localScale = {rest * 0.96f, rest * 0.96f};
    TweenManager::Instance()
        .To([panel] { return panel->localScale.x; }, [panel](float s) { panel->localScale = {s, s}; }, rest, 0.18f)
        .SetEase(Ease::OutBack)
        .SetUnscaled()
        .SetTarget(panel)
        .SetLink(LifeToken());
}

void UIInfoWindow::OnShow() {
    auto* panel = panelRectTransform;
    auto* group = panelGroup;
    auto* bg = backgroundImage;
    auto& tweens = TweenManager::Instance();
    // Tweens left from an unfinished hide or nudge would go on writing the same alpha and scale,
    // so they are stopped before the start values are set.
    tweens.Kill(panel);
    tweens.Kill(group);
    tweens.Kill(bg);
    const float rest = restScale_;
    bg->color.a = 0;
    group->alpha = 0;
    panel->localScale = {rest * kShowScale, rest * kShowScale};
    // The shade comes first, then the panel settles into place.
    tweens.To([bg] { return bg->color.a; }, [bg](float a) { bg->color.a = a; }, fadeIntensity, 0.2f)
        .SetUnscaled()
        .SetTarget(bg)
        .SetLink(LifeToken());
    // The delay equals the shade's 0.2 seconds, so the panel begins to appear as the shade is
    // done.
    tweens.To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 1.0f, 0.3f)
        .SetDelay(0.2f)
        .SetEase(Ease::OutQuad)
        .SetUnscaled()
        .SetTarget(group)
        .SetLink(LifeToken());
    // Shrinks from 1.1 times the resting scale and ends 0.5 seconds after the start, together with
    // the fade. NotifyOpened hangs on this tween because none of the three ends later.
    tweens.To([panel] { return panel->localScale.x; }, [panel](float s) { panel->localScale = {s, s}; }, rest, 0.3f)
        .SetDelay(0.2f)
        .SetEase(Ease::OutBack)
        .SetUnscaled()
        .SetTarget(panel)
        .SetLink(LifeToken())
        .OnComplete([this] { NotifyOpened(); });
}

// Unlike OnShow, this sets no start values: the tweens run from wherever the shade and panel are,
// so closing a half-open window does not jump.
void UIInfoWindow::OnHide() {
    auto* panel = panelRectTransform;
    auto* group = panelGroup;
    auto* bg = backgroundImage;
    auto& tweens = TweenManager::Instance();
    tweens.Kill(panel);
    tweens.Kill(group);
    tweens.Kill(bg);
    // The panel leaves at the same enlarged scale it came in with, measured from its resting
    // scale.
    const float out = restScale_ * kShowScale;
    tweens.To([bg] { return bg->color.a; }, [bg](float a) { bg->color.a = a; }, 0.0f, 0.2f)
        .SetUnscaled()
        .SetTarget(bg)
        .SetLink(LifeToken());
    tweens.To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 0.0f, 0.4f)
        .SetEase(Ease::InQuad)
        .SetUnscaled()
        .SetTarget(group)
        .SetLink(LifeToken());
    // Takes 0.4 seconds, as long as the panel's fade and longer than the shade's 0.2, so
    // NotifyClosed comes when the window has faded out.
    tweens.To([panel] { return panel->localScale.x; }, [panel](float s) { panel->localScale = {s, s}; }, out, 0.4f)
        .SetEase(Ease::InCubic)
        .SetUnscaled()
        .SetTarget(panel)
        .SetLink(LifeToken())
        .OnComplete([this] { NotifyClosed(); });
}

}  // namespace game
