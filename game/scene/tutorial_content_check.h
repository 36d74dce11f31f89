#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace game {

class CharacterDatabase;
class DialogDatabase;

// The first-start tutorial's file against the board, the items, the characters, the dialogs and
// the first zone's buildings: a cell off the board would leave a spotlight with nothing in it.
// Null databases (files already reported as unreadable) are left out of the cross-checks.
void CheckTutorialContent(const std::filesystem::path& assets, const CharacterDatabase* characters,
                          const DialogDatabase* dialogs, std::vector<std::string>& problems);

}  // namespace game
