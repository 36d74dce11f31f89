#include "game/sdk/sdk_registration.h"

#include "game/sdk/main_thread_dispatcher.h"
#include "game/sdk/sdk_services.h"

namespace game {

void ResetSdkForTests() {
    MainThreadDispatcher::ResetForTests();
    ResetSdkServicesForTests();
}

void RegisterSdk() {}

}  // namespace game
