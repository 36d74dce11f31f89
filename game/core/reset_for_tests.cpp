/*
 * Clears the reported content errors, so that one test's problems do not reach the next.
 */
#include "game/core/reset_for_tests.h"

#include "game/core/content_errors.h"

namespace game {

void ResetCoreForTests() { ContentErrors::Reset(); }

}  // namespace game
