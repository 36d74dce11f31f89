/*
 * Decides whether a save container key holds progress: one of four prefixes is enough, otherwise
 * the whole key must match, case included.
 */
#include "game/account/save_key_catalog.h"

#include <algorithm>

namespace game {

bool SaveKeyCatalog::IsProgressKey(std::string_view key) {
    if (key.starts_with(CurrencyPrefix) || key.starts_with(TasksPrefix) || key.starts_with(TutorialPrefix) ||
        key.starts_with(CurrencyProductPrefix))
        return true;
    return std::find(ProgressKeys.begin(), ProgressKeys.end(), key) != ProgressKeys.end();
}

}  // namespace game
