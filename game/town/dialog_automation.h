#pragma once

namespace game {

// The automation state's "dialog" section: whether the dialog page is up, who speaks in the
// latest step and what it says.
void RegisterDialogAutomation();

}  // namespace game
