#pragma once
#include <memory>

#include "engine/core/node.h"
#include "game/core/init_module.h"
#include "game/boot/network_connection.h"

namespace engine::ui {
class Button;
}

namespace game {

// Watches the connection during play; when it is lost the game stands still behind this popup
// until a retry succeeds.
class NetworkCheckPopup : public engine::Component {
public:
    engine::ui::Button* retryButton = nullptr;
    engine::Node* textObject = nullptr;
    engine::Node* loadingIndicator = nullptr;
    engine::Node* surface = nullptr;
    std::unique_ptr<NetworkConnection> networkConnection;
    bool isLoading = false;
    static inline bool forceCheck = false;

    // The popup as the game ships it, built under a new root node.
    static NetworkCheckPopup* CreateFromTemplate();

    void Init();
    bool IsShown() const;
    void Update() override;
    void OnDestroy() override;
    static inline NetworkCheckPopup* instance = nullptr;

private:
    engine::Routine Watch();
    engine::Routine Retry();
};

class NetworkCheckInitModule : public InitModule {
public:
    // The popup template; "default" is the built-in one, empty means no popup.
    std::string popupTemplate = "default";

    std::string ModuleName() const override { return "Network Check"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    engine::Node* popup_ = nullptr;
    std::weak_ptr<const void> popupLife_;
};

}  // namespace game
