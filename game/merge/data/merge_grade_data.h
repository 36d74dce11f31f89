#pragma once
#include <memory>
#include <string>

#include "engine/core/types.h"
#include "game/merge/data/item_sprite.h"
#include "game/merge/data/merge_grade_config.h"

namespace game {

// One grade of an item: its picture, texts, what it does and how its shadow is drawn.
class MergeGradeData {
public:
    ItemSprite sprite;
    std::string displayName;
    std::string description;
    std::shared_ptr<const MergeGradeConfig> config;  // may be absent
    bool customShadow = false;
    ItemSprite customShadowSprite;                    // unset: the template's shadow stays
    engine::Vec3 shadowPositionOffset{0, 0, 0};
    engine::Vec3 customShadowScale{1, 1, 1};

    const ItemSprite& Sprite() const { return sprite; }
    const std::string& DisplayName() const { return displayName; }
    const std::string& Description() const { return description; }
    const MergeGradeConfig* Config() const { return config.get(); }
    bool CustomShadow() const { return customShadow; }
    const ItemSprite& CustomShadowSprite() const { return customShadowSprite; }
    const engine::Vec3& ShadowPositionOffset() const { return shadowPositionOffset; }
    const engine::Vec3& CustomShadowScale() const { return customShadowScale; }

    // The configuration when it is a T (or derived from T), else null; a mismatch is not an error.
    template <class T>
    const T* GetConfig() const {
        return dynamic_cast<const T*>(config.get());
    }
};

}  // namespace game
