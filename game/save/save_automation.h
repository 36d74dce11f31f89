#pragma once

namespace game {

// The automation snapshot's "save" section and the "save" command.
void RegisterSaveAutomation();

}  // namespace game
