#pragma once

namespace game {

// Automation snapshot section "infoWindow": whether the item information window is open and
// what it shows (title, level, the grade chain, what the item produces or what produces it).
void RegisterInfoWindowAutomation();

}  // namespace game
