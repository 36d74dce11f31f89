#pragma once

namespace game {

// The economy's registration: the currency and energy save types, the views of the reward kinds,
// the "Currencies" and "Energy" modules and the "currencies" and "energy" automation sections.
void RegisterEconomy();
// The energy event, the add button's lock, the store hook of the recovery popup and the
// registered rewards popup.
void ResetEconomyForTests();

}  // namespace game
