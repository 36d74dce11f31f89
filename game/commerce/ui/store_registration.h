#pragma once

namespace game {

// The store screen's share of the commerce registration: its automation section and the energy
// popup's way into the store for a player short of gems.
void RegisterStoreScreen();
// The store button lock and the energy popup's hook, for tests.
void ResetStoreScreenForTests();

}  // namespace game
