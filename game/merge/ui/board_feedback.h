#pragma once
#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"

namespace game {

struct BoardReward;
class MergeFieldObject;
class SpawnerObject;
struct SpawnedProduct;
enum class SpawnRefusal;

// What the board's rules announce, shown to the player: "New Item!" for a grade met for the
// first time, the fly-cloud into the header counter for what the board pays, "Great!" for a rare
// product, "No Space!" at a spawner on a full board, and the energy popup when a spawner is out
// of energy. The rules run the same without it; one per game scene, next to the floating texts.
class BoardFeedback : public engine::Component {
public:
    void OnEnable() override;
    void OnDisable() override;

private:
    void ShowNewItem(engine::Vec2 canvasPosition);
    static void ShowReward(const BoardReward& reward);
    static void ShowProduct(const SpawnedProduct& spawned);
    static void ShowRefusal(SpawnerObject* spawner, SpawnRefusal reason);

    bool newItemTextActive_ = false;  // one "New Item!" at a time
    engine::Subscription newItem_, collected_, sold_, spawned_, refused_;
};

}  // namespace game
