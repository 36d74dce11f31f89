#pragma once

namespace game {

// The tasks' registration (orders and the spawner queue): their save types, reward kinds and
// automation sections.
void RegisterTasks();
// Their process-wide state, for tests.
void ResetTasksForTests();

}  // namespace game
