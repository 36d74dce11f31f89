#include "game/sdk/sdk_registration.h"

namespace game {

void ResetSdkForTests() {}

void RegisterSdk() {}

}  // namespace game
