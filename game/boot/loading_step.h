#pragma once
#include <functional>
#include <string>

#include "engine/core/routine.h"

namespace game {

class Initializer;

// One check the loading screen runs before the modules; a failure blocks loading behind the
// retry button.
class ILoadingStep {
public:
    virtual ~ILoadingStep() = default;
    virtual std::string LoadingMessage() const = 0;
    virtual std::string ErrorMessage() const = 0;
    virtual engine::Routine Execute(Initializer* initializer, std::function<void(bool)> onCompleted) = 0;
};

}  // namespace game
