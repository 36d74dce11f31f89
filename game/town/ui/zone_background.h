#pragma once
#include <functional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"

namespace game {

// Keeps a page's background on the current zone's picture: now, and on every zone change (a zone
// without a picture leaves the old one). Lives on the node it is added to and lets go with it.
class ZoneBackgroundBinder : public engine::Component {
public:
    std::function<void(const std::string& emoji)> setBackground;
    void Bind(std::function<void(const std::string& emoji)> set);
    void OnDestroy() override;

private:
    void Apply(const std::string& emoji) const;
    engine::Subscription zoneChanged_;
};

// Adds the binder to owner (the board page's node) and binds it.
ZoneBackgroundBinder* BindBoardBackground(engine::Node* owner, std::function<void(const std::string& emoji)> setBackground);

}  // namespace game
