#pragma once

namespace game {

// The town's registration: its save types, init modules and automation sections.
void RegisterTown();
// The town's process-wide state, for tests.
void ResetTownForTests();

}  // namespace game
