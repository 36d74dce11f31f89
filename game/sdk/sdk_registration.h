#pragma once

namespace game {

// The host bridge's registration: its save types, init modules and automation sections.
void RegisterSdk();
// Its process-wide state, for tests.
void ResetSdkForTests();

}  // namespace game
