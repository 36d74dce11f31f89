#pragma once
#include "engine/core/event.h"
#include "engine/core/node.h"

namespace game {

class UIController;
class FloatingTextController;
class CurrencyCloud;
class MergeController;

// Wires the game scene together: the page controller and the scene controllers in a fixed
// order, the starting mode, the first pages; and switches between the board and the town.
class GameController : public engine::Component {
public:
    UIController* uiController = nullptr;  // set when the scene is built

    static inline GameController* instance = nullptr;
    static inline FloatingTextController* floatingText = nullptr;
    static inline CurrencyCloud* currencyCloud = nullptr;
    static inline MergeController* mergeController = nullptr;

    static bool IsBuildingActive() { return isBuildingActive; }
    static void SetBuildingActive(bool active);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    // The scene has the first-start tutorial and the player has not been through it.
    bool FirstStartPending() const;
    static inline bool isBuildingActive = false;
    engine::Subscription townRequested_;
    engine::Subscription boardRequested_;
    engine::Subscription hammerClicked_;
    engine::Subscription loadingCompleted_;
};

}  // namespace game
