#pragma once

namespace game {

// The economy's registration: the currency and energy save types, the "Currencies" and "Energy"
// modules and the "currencies" and "energy" automation sections.
void RegisterEconomy();

}  // namespace game
