#pragma once

namespace game {

// The economy's registration: the currency, energy and experience save types, the views of the
// reward kinds, the "Currencies", "Energy" and "Experience" modules and the "currencies",
// "energy" and "experience" automation sections.
void RegisterEconomy();
// The energy event, the add button's lock, the store hook of the recovery popup, the registered
// rewards popup and the experience level, bar and events.
void ResetEconomyForTests();

}  // namespace game
