#pragma once
#include <string>

namespace game {

class GameLoading;

// The loading screen view.
class ILoadingGraphics {
public:
    virtual ~ILoadingGraphics() = default;
    virtual void Init(GameLoading* gameLoading) = 0;
    virtual void SetLoadingState(float progress, const std::string& message) = 0;
    virtual void ShowErrorMessage(const std::string& message) = 0;
    virtual void HideErrorMessage() = 0;
    // An error that no retry can mend (a damaged game file): the message stays, with no retry.
    virtual void ShowFatalError(const std::string& message) { ShowErrorMessage(message); }
    virtual void OnLoadingFinished() = 0;
};

}  // namespace game
