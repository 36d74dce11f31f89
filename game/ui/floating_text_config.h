#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/types.h"
#include "engine/tween/animation_curve.h"
#include "engine/tween/ease.h"
#include "game/ui/floating_text_case.h"

namespace game {

class FloatingTextController;

// A floating-text template as configured: the text element's look and the animation of its
// kind ("base", "hit", "ui" or "following"). Fields a kind does not use are ignored.
struct FloatingTextTemplate {
    std::string kind = "ui";
    std::string text;  // shown when a spawn passes no text
    float fontSize = 60;
    bool bold = true;
    engine::Color color{1, 1, 1, 1};
    float outlineWidth = 0;
    engine::Color outlineColor{0, 0, 0, 0.8f};
    engine::Vec2 shadowOffset{0, 4};
    engine::Color shadowColor{0, 0, 0, 0};
    engine::Vec2 scale{1, 1};

    // hit
    float startScale = 1.6f;
    float delay = 0.05f;
    float time = 0.35f;
    engine::tween::Ease easing = engine::tween::Ease::OutBack;
    float scaleTime = 0.3f;
    engine::tween::Ease scaleEasing = engine::tween::Ease::OutQuad;
    float disableDelay = 0.5f;
    // ui and following
    std::shared_ptr<const engine::tween::AnimationCurve> scaleCurve;
    engine::Vec2 offset{0, -150};
    float fadeDelay = 0.6f;
    float fadeTime = 0.45f;
    engine::Vec2 followOffset{0, -90};
};

// Makes instances of the template; empty when the kind is unknown.
FloatingTextFactory MakeFloatingTextFactory(const FloatingTextTemplate& t);

// Fills the controller's settings and cases from a parsed configuration. Wrong or unknown
// values are reported in `problems` (one line each) and keep their defaults; returns false
// only when the document is not an object.
bool ApplyFloatingTextConfig(FloatingTextController& controller, const nlohmann::json& config,
                             std::vector<std::string>* problems);

// "OutBack" and the other easing names; false when unknown.
bool ParseEase(const std::string& name, engine::tween::Ease* out);

}  // namespace game
