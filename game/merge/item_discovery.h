#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace game {

class MergeDatabase;
class MergeGrid;
class MergeItemData;

// How the player knows one grade of a kind: met (open), standing gray on the board but not yet
// met (faded), or not met at all (mystery).
enum class InfoCellState { Open, Faded, Mystery };
const char* InfoCellStateName(InfoCellState state);

// What the player has met of the catalogue in this run: the grades made by a merge, revealed,
// landed from a spawner, or found standing free on the board. The item information reads its
// chain and its producers from here. Reading the board counts what stands free on it as met: an
// item restored from an older save was never seen being made, but it is plainly there.
class ItemDiscovery {
public:
    static std::string Key(const std::string& typeId, int32_t grade);
    bool IsSeen(const std::string& typeId, int32_t grade) const;
    void MarkSeen(const std::string& typeId, int32_t grade);
    // True the first time the grade is met.
    bool TryMarkSeen(const std::string& typeId, int32_t grade);
    const std::set<std::string>& Keys() const { return seen_; }

    // One state per grade of the kind, from 1 to its top; the grades up to `currentGrade` read
    // as met (they are shown, not recorded). No item data: no grades.
    std::vector<InfoCellState> Chain(const std::string& typeId, const MergeItemData* item, int32_t currentGrade,
                                     const MergeGrid* board);

    // The spawners and chests whose pools hold the kind, each at its highest met grade (open) or,
    // failing that, its highest gray one on the board (faded); producers met at no grade are
    // left out. `any` tells whether a producer exists at all, met or not.
    struct Producer {
        const MergeItemData* item = nullptr;
        int32_t grade = 0;
        bool open = false;
    };
    struct Producers {
        std::vector<Producer> found;
        bool any = false;
    };
    Producers ProducersOf(const std::string& typeId, const MergeDatabase* catalogue, const MergeGrid* board);

private:
    // Whether the grade counts as met, recording it when it stands free on the board; `gray`
    // tells whether an unmet one stands there gray.
    bool Met(const std::string& typeId, int32_t grade, const MergeGrid* board, bool& gray);

    std::set<std::string> seen_;
};

}  // namespace game
