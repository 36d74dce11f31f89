#pragma once

namespace game {

// The "store" section of the automation state: what the store offers and whether it can sell.
void RegisterStoreAutomation();

}  // namespace game
