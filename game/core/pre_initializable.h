#pragma once

namespace game {

// Behaviours on the start-up object that set themselves up before any module runs.
class IPreInitializable {
public:
    virtual ~IPreInitializable() = default;
    virtual void PreInit() = 0;
};

}  // namespace game
