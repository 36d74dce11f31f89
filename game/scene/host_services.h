#pragma once

namespace game {

// What the scene adds around the services the start-up module wires over the host: the automation
// sections "purchases" and "redeem", and the settings page's gift-code row. Called from
// RegisterGame.
void InstallHostServices();
void ResetHostServicesForTests();

}  // namespace game
