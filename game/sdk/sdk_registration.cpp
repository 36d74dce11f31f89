#include "game/sdk/sdk_registration.h"

#include "game/sdk/main_thread_dispatcher.h"

namespace game {

void ResetSdkForTests() {
    MainThreadDispatcher::ResetForTests();
}

void RegisterSdk() {}

}  // namespace game
