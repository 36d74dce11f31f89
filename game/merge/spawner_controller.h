#pragma once
#include <optional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/tween/animation_curve.h"
#include "game/merge/grid/merge_cell.h"

namespace game {

class MergeGrid;
class MergeDatabase;
class MergeFieldObject;
class MergeFlyingIcon;
class SpawnerObject;

// The arc an item's icon flies from its spawner to its cell.
struct FlightSettings {
    float mainDuration = 0.32f;
    engine::tween::AnimationCurve arcCurve{{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}};
    float arcHeightRatio = 0.35f;
    float minArcHeight = 40;
    float maxArcHeight = 160;
    float undershootRatio = 0.85f;
    float bounceDuration = 0.2f;
    engine::tween::AnimationCurve bounceCurve{{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}};
    float bounceHeightRatio = 0.12f;
    engine::tween::AnimationCurve scaleCurve{{0, 1, 0, 0}, {1, 1.15f, 0, 0}};
};

// Why a spawner made nothing.
enum class SpawnRefusal { Locked, NoSpawnsLeft, EmptyPool, NoPick, UnknownItem, NoSpace, NoEnergy };

// One product made: by which spawner, from and to which cell, and whether the pick was a rare
// one (or a forced product), which is celebrated.
struct SpawnedProduct {
    MergeGrid* board = nullptr;
    MergeFieldObject* spawner = nullptr;  // what stands on the spawner's cell
    MergeFieldObject* product = nullptr;  // on its cell already, hidden until its icon lands
    GridPosition from, to;
    bool rare = false;
};

// One production step of a spawner or chest: checks, the pick, the nearest free cell, the
// energy cost, the hidden product and the flight of its icon. It runs without any page: a
// refusal and a product go out as events for the views.
class SpawnerController : public engine::Component {
public:
    static inline SpawnerController* Instance = nullptr;
    MergeGrid* grid = nullptr;
    const MergeDatabase* database = nullptr;
    FlightSettings flightSettings;

    static inline engine::Event<> OnSpawnCompleted;
    static inline engine::Event<SpawnerObject*, SpawnRefusal> OnSpawnRefused;
    static inline engine::Event<const SpawnedProduct&> OnProductSpawned;

    void Init();
    bool TryActivate(SpawnerObject* spawner, GridPosition spawnerPos);
    void OnDestroy() override;

    static void SetSpawningLocked(bool locked) { spawningLocked_ = locked; }
    static bool IsSpawningLocked() { return spawningLocked_; }
    static void SetForcedSpawn(const std::string& typeId, int32_t grade) {
        forcedTypeId_ = typeId;
        forcedGrade_ = grade;
    }
    static void ClearForcedSpawn() { forcedTypeId_.clear(); }
    static bool HasForcedSpawn() { return !forcedTypeId_.empty(); }

    // Position of the arc flight at phase t (main phase then hop); for tests.
    engine::Vec2 ArcPosition(engine::Vec2 start, engine::Vec2 end, bool hop, float t) const;

private:
    void Fly(MergeFieldObject* product, GridPosition from, GridPosition to);
    bool Refuse(SpawnerObject* spawner, SpawnRefusal reason, const std::string& line = {});
    static inline bool spawningLocked_ = false;
    static inline std::string forcedTypeId_;
    static inline int32_t forcedGrade_ = 1;
};

}  // namespace game
