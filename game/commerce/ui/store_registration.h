#pragma once

namespace game {

// The store screen's share of the commerce registration: its automation section. (The energy
// popup's way into the store is set by the store page itself, while it exists.)
void RegisterStoreScreen();
// The store button lock and the energy popup's hook, for tests.
void ResetStoreScreenForTests();

}  // namespace game
