/*
 * Builds two header widgets and keeps what they display. The counter stores its newest value apart
 * from the visible one: a change of the value or of the holds ends in Show, which picks the text
 * to display. The badge has no such delay and writes level and progress straight to its parts.
 */
#include "game/ui/pages/hud_widgets.h"

#include <algorithm>

#include "engine/ui/widgets.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

CounterWidget* CounterWidget::Create(const std::string& name, engine::Node* parent, const std::string& iconEmoji,
                                     engine::Color tint, bool withAddButton) {
    engine::Node* root = CreatePanel(name, parent, Theme::Panel, 48, 10);
    auto* bg = root->GetComponent<Image>();
    bg->outlineThickness = 4;
    bg->outlineColor = tint;
    bg->raycastTarget = false;
    auto* w = root->AddComponent<CounterWidget>();
    Image* icon = CreateEmoji("Icon", root, iconEmoji);
    RectTransform::Of(icon->node())->Anchor({0, 0.5f}, {10, 0}, {72, 72});
    w->icon_ = icon->node();
    w->label_ = CreateText("Value", root, "0", 42, Theme::Ink, true);
    // A hold taken before the first SetValue thus freezes the initial "0".
    w->latest_ = w->label_->text;
    auto* rt = RectTransform::Of(w->label_->node());
    // The left inset clears the icon, which ends at 10 + 72 = 82; with a button the right one is
    // its width plus margin, 68 + 8 = 76.
    rt->Stretch(86, 6, withAddButton ? 76 : 18, 6);
    if (withAddButton) {
        w->add_ = CreateButton("Add Button", root, "+", Theme::Go, 50);
        RectTransform::Of(w->add_->node())->Anchor({1, 0.5f}, {-8, 0}, {68, 68});
        if (auto* img = w->add_->node()->GetComponent<Image>()) {
            img->cornerRadius = 34;
            img->shadowBlur = 4;
        }
    }
    return w;
}

void CounterWidget::SetValue(const std::string& text) {
    latest_ = text;
    Show();
}

const std::string& CounterWidget::Value() const { return label_->text; }

// Say the value is 100, hold A is taken, 150 is set, hold B is taken and 170 is set. The label
// reads 100; dropping A shows 150, dropping B then shows 170.
void CounterWidget::Show() { label_->text = holds_.empty() ? latest_ : holds_.front().second; }

std::shared_ptr<void> CounterWidget::HoldValue() {
    // Tokens refer to their hold by id, because positions in the list shift when an earlier hold
    // is erased.
    const uint64_t id = nextHold_++;
    holds_.emplace_back(id, latest_);
    Show();
    // The token releases when its last copy goes, wherever that is (a cloud's callback that ran,
    // or one that was dropped unplayed).
    auto life = LifeToken();
    // The pointer inside is null, yet the deleter still runs with the last copy. A token therefore
    // tests false even while its hold is alive. The life token is checked before the counter is
    // touched.
    return std::shared_ptr<void>(nullptr, [this, id, life](void*) {
        if (!life.expired()) Release(id);
    });
}

void CounterWidget::Release(uint64_t id) {
    // Each hold keeps the balance as it stood when it was taken, so dropping one from the middle
    // changes nothing on screen: the older number stays until the oldest hold goes.
    auto it = std::find_if(holds_.begin(), holds_.end(), [id](const auto& h) { return h.first == id; });
    if (it == holds_.end()) return;
    holds_.erase(it);
    Show();
}

LevelBadge* LevelBadge::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Level Badge", parent);
    auto* badge = root->AddComponent<LevelBadge>();
    auto* ring = AddPanel(root, engine::Color::FromRgb(0xF3E3C3));
    ring->shape = Image::Shape::Circle;
    ring->shadowBlur = 10;
    ring->raycastTarget = false;
    engine::Node* fill = CreatePanel("Fill", root, Theme::Go);
    RectTransform::Of(fill)->Stretch(10, 10, 10, 10);
    badge->fill_ = fill->GetComponent<Image>();
    badge->fill_->shape = Image::Shape::Circle;
    badge->fill_->color = engine::Color::FromRgb(0xFFF0C2);
    badge->fill_->raycastTarget = false;
    Image* star = CreateEmoji("Icon", root, "⭐");
    RectTransform::Of(star->node())->Stretch(8, 8, 8, 8);
    badge->icon_ = star->node();
    badge->label_ = CreateText("Level", root, "1", 44, Theme::Ink, true);
    RectTransform::Of(badge->label_->node())->Stretch(0, 6, 0, 0);
    return badge;
}

void LevelBadge::SetLevel(int level) {
    level_ = level;
    label_->text = std::to_string(level);
}

void LevelBadge::SetProgress(float p) {
    // Clamped to 0..1 and shown as three states: at 0 the outline is transparent, above 0 it is
    // opaque, and at 1 the disc changes colour too.
    progress_ = engine::Clamp01(p);
    fill_->color = progress_ >= 1 ? engine::Color::FromRgb(0xB8E0A0) : engine::Color::FromRgb(0xFFF0C2);
    fill_->outlineThickness = 8;
    fill_->outlineColor = engine::Color::FromRgb(0x5DBB63, progress_ > 0 ? 1.0f : 0.0f);
}

}  // namespace game
