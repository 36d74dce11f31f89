#pragma once

namespace game {

// The tutorials' registration: the tutorial save type and the "tutorial" automation section
// (the running tutorial, the spotlight hole, the lifted elements, the speech bubble and the
// hand). Calling it again is harmless.
void RegisterTutorial();
// The tutorial controller's instance is forgotten.
void ResetTutorialForTests();

}  // namespace game
