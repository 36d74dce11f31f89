#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/merge/item_discovery.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class CanvasGroup;
class Graphic;
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

class MergeFieldObject;
class MergeItemData;
struct ItemSprite;

// One grade of the chain row.
class UIInfoGradeCell : public engine::Component {
public:
    engine::ui::Image* icon = nullptr;
    engine::ui::Text* badge = nullptr;  // the sprite's corner badge
    engine::ui::Text* levelText = nullptr;
    engine::ui::Image* mysteryImage = nullptr;
    engine::ui::Image* selectionImage = nullptr;
    engine::ui::Image* lockImage = nullptr;  // marks a faded tile as gray on the board
    engine::ui::Graphic* arrowImage = nullptr;
    float fadedAlpha = 0.4f;

    int32_t grade = 0;
    InfoCellState state = InfoCellState::Mystery;
    bool selected = false;

    void SetOpen(const ItemSprite* sprite, bool isSelected);
    void SetFaded(const ItemSprite* sprite);
    void SetMystery();
    void SetArrow(bool shown);
    bool ArrowShown() const;
};

// One entry of the "Produces" / "Produced by" list; its button opens the window for the
// producer it links to.
class UIInfoCrossRefCell : public engine::Component {
public:
    engine::ui::Image* icon = nullptr;
    engine::ui::Text* badge = nullptr;
    engine::ui::Image* mysteryImage = nullptr;
    engine::ui::Image* lockImage = nullptr;
    engine::ui::Button* infoButton = nullptr;
    float fadedAlpha = 0.4f;

    const MergeItemData* producer = nullptr;  // what the button opens; null: no button
    int32_t grade = 0;
    std::string typeId;  // the kind the tile pictures
    InfoCellState state = InfoCellState::Mystery;

    void SetOpen(const ItemSprite* sprite);
    void SetFaded(const ItemSprite* sprite);
    void SetMystery();
    // Shows the information button for this producer and grade; null hides it.
    void SetLink(const MergeItemData* item, int32_t itemGrade);
    bool InfoShown() const;
};

// The item information popup: the name and level of one item kind, the chain of all its grades,
// and what it produces or what produces it. What the player has met, and so how a grade or a
// producer reads, is the board's rule (ItemDiscovery); the window only draws it.
class UIInfoWindow : public UIPage {
public:
    static UIInfoWindow* Create(engine::Node* parent);
    // Lets the selection panel's information button open this window.
    static void ConnectSelectionPanel();

    // Fills the window for a board object and shows it; nothing when there is no page.
    static void Show(MergeFieldObject* obj);
    // Fills the window for an item kind at a grade and shows it; nothing without item data.
    static void Show(const MergeItemData* itemData, int32_t grade);

    enum class CrossRefMode { Hidden, Products, Producers };

    // Settings (board units).
    float sectionGap = 15;
    float crossRefBottomPadding = 33.8f;
    float fadeIntensity = 0.55f;

    // View parts, made by Create.
    engine::ui::Image* backgroundImage = nullptr;
    engine::ui::RectTransform* panelRectTransform = nullptr;
    engine::ui::CanvasGroup* panelGroup = nullptr;
    engine::ui::Button* closeButton = nullptr;
    engine::ui::Text* titleText = nullptr;
    engine::ui::Text* levelText = nullptr;
    engine::ui::RectTransform* gradesContainer = nullptr;
    engine::ui::RectTransform* crossRefSection = nullptr;
    engine::ui::Text* crossRefTitle = nullptr;
    engine::ui::RectTransform* crossRefContainer = nullptr;

    bool IsPopup() const override { return true; }
    void Init() override;
    void OnShow() override;
    void OnHide() override;

    // The filling alone, without showing the page.
    void Fill(MergeFieldObject* obj);
    void Fill(const MergeItemData* itemData, int32_t grade);

    // What the window shows now, for tests and automation.
    const std::vector<UIInfoGradeCell*>& GradeCells() const { return gradeCells_; }
    const std::vector<UIInfoCrossRefCell*>& CrossRefCells() const { return crossRefCells_; }
    CrossRefMode crossRefMode() const { return crossRefMode_; }
    bool CrossRefShown() const;
    int CrossRefCount() const { return crossRefCount_; }
    float PanelHeight() const;
    const std::string& TypeId() const { return typeId_; }

    // The open window, if one is displayed (for automation).
    static UIInfoWindow* Displayed();

private:
    void BuildGradeChain(const std::string& typeId, const MergeItemData* itemData, int32_t currentGrade);
    void BuildProducts(const MergeItemData* itemData, int32_t grade);
    void BuildProducers(const std::string& typeId);
    void HideCrossRef();
    void ClearGradeCells();
    void ClearCrossRefCells();
    UIInfoGradeCell* AddGradeCell(int32_t grade);
    UIInfoCrossRefCell* AddCrossRefCell();
    void Layout();
    void Punch();

    std::vector<UIInfoGradeCell*> gradeCells_;  // the cells shown, a prefix of the pool
    std::vector<UIInfoCrossRefCell*> crossRefCells_;
    std::vector<UIInfoGradeCell*> gradePool_;
    std::vector<UIInfoCrossRefCell*> crossRefPool_;
    CrossRefMode crossRefMode_ = CrossRefMode::Hidden;
    int crossRefCount_ = 0;
    std::string typeId_;
    // Offsets measured from the view when it is made.
    float gradesTop_ = 0;
    float crossRefTop_ = 0;
    float bottomMargin_ = 0;
    float restScale_ = 1;
};

}  // namespace game
