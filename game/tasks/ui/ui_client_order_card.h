#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/types.h"
#include "game/tasks/ui/task_card_view.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class ClientOrderTask;
struct CharacterData;

// One requested item on an order card: the item's picture on a tile that lights up, with a
// tick, once a board object is bound to it.
class UIOrderItemIcon : public engine::Component {
public:
    static constexpr engine::Color DEFAULT_BACKGROUND{0.745283f, 0.4010268f, 0.15819688f, 0.3f};
    static constexpr engine::Color ACTIVATED_BACKGROUND{0.616f, 0.896f, 0.114f, 0.5f};

    engine::ui::Image* icon = nullptr;
    engine::ui::Text* badge = nullptr;
    engine::ui::Image* tick = nullptr;
    engine::ui::Image* background = nullptr;
    engine::Color defaultColor = DEFAULT_BACKGROUND;
    engine::Color activatedColor = ACTIVATED_BACKGROUND;

    static UIOrderItemIcon* Create(engine::Node* parent, size_t index);
    // The catalogue picture of type and grade (none when the catalogue lacks it) and the bound look.
    void Show(const std::string& typeId, int32_t grade, bool collected);
    bool Ticked() const;
};

// A client order in the strip: who asks, what for, what it pays, and the give button once every
// item lies on the board. The card holds its order until it is destroyed.
class UIClientOrderCard : public UITaskCard {
public:
    static constexpr float MinPreferredWidth = 340;
    static constexpr float PreferredWidthBase = 60;
    static constexpr float PreferredWidthPerItem = 170;
    static constexpr int MaxCoinIcons = 12;

    static float WidthFor(size_t items);
    // The card node is "Order Card <task id>"; its button is "Give Button".
    static UIClientOrderCard* Create(engine::Node* parent, std::shared_ptr<ClientOrderTask> order);

    engine::ui::Image* portrait = nullptr;
    engine::ui::Text* portraitBadge = nullptr;
    engine::ui::Text* rewardText = nullptr;
    engine::ui::Image* rewardIcon = nullptr;
    engine::Node* itemContainer = nullptr;
    engine::ui::Button* giveButton = nullptr;
    engine::ui::Button* GiveButton() const { return giveButton; }
    const std::vector<UIOrderItemIcon*>& ItemIcons() const { return itemIcons_; }

    void Setup(std::shared_ptr<ClientOrderTask> order);
    void Refresh();
    // Hands the order in when it is complete; the coins are credited in this call and the cloud
    // only shows them.
    void OnGiveClicked();

    ClientOrderTask* Order() const { return order_.get(); }
    bool IsGiving() const { return giving_; }

    std::string Kind() const override { return "order"; }
    std::string Id() const override;
    bool Ready() const override;
    float PreferredWidth() const override;
    const ITask* Task() const override;
    void OnDestroy() override;

private:
    void StopListening();

    std::shared_ptr<ClientOrderTask> order_;
    std::vector<UIOrderItemIcon*> itemIcons_;
    bool giving_ = false;
    bool giveButtonWasActive_ = false;
    engine::Subscription progress_;
};

// Shows a character's default portrait (face and mood mark); left as it is without character.
void ShowCharacterPortrait(engine::ui::Image* face, engine::ui::Text* badge, const CharacterData* character);

}  // namespace game
