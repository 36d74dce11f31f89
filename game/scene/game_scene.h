#pragma once

namespace engine {
class SceneBuilder;
}

namespace game {

// The first game scene: the board backdrop the later screens fill.
void BuildGameScene(engine::SceneBuilder& builder);

}  // namespace game
