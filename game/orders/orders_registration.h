#pragma once

namespace game {

// The orders' registration: their save types, reward kinds and automation sections.
void RegisterOrders();
// The orders' process-wide state, for tests.
void ResetOrdersForTests();

}  // namespace game
