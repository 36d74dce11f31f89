#pragma once

namespace game {

// The commerce subsystem's registration: the save types of the reward ledger under their type
// keys. Called once from the game's composition root; calling it again is harmless.
void RegisterCommerce();
// The commerce subsystem's process-wide state, for tests.
void ResetCommerceForTests();

}  // namespace game
