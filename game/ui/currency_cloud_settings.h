#pragma once
#include <functional>
#include <string>

#include "engine/core/node.h"
#include "engine/core/types.h"

namespace game {

// How one kind of fly-cloud looks and sounds. Either a picture (an emoji of a given size) or
// a custom template: a builder that makes one element under the parent it is given and
// returns it. The builder is called once per pooled element, so it should be cheap.
struct CurrencyCloudSettings {
    static constexpr float DEFAULT_RADIUS = 200;  // canvas units

    std::string name;
    std::string emoji;                // the picture, when no custom template is set
    engine::Vec2 size{100, 100};      // of the picture
    std::function<engine::Node*(engine::Node* parent)> customTemplate;
    std::string appearSound;          // empty: silent
    std::string collectSound;         // empty: silent
    float cloudRadius = DEFAULT_RADIUS;
};

// Put on the root of a custom element template to take over how the element shows its
// flight: it is told when the flight starts and ends and gets the opacity instead of the
// element being faded as a whole.
class CurrencyCloudElement : public engine::Component {
public:
    virtual void OnFlightStarted() {}
    virtual void OnFlightEnded() {}
    virtual void SetFlightAlpha(float alpha) = 0;
};

}  // namespace game
