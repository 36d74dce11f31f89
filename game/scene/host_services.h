#pragma once

namespace game {

// Makes the services over the host (readiness, store catalogue, purchases, gift codes) when the
// host's configuration has been read and registers them, so the store and the gift-code page
// sell and redeem through the host from then on. Called from RegisterGame.
void InstallHostServices();
void ResetHostServicesForTests();

}  // namespace game
