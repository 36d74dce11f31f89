#include "game/orders/orders_registration.h"

namespace game {

void ResetOrdersForTests() {}

void RegisterOrders() {}

}  // namespace game
