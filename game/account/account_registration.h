#pragma once

namespace game {

// The start-up module that brings the host up, and what the cloud copy and the accounts on this
// device need registered.
void RegisterAccount();
void ResetAccountForTests();

}  // namespace game
