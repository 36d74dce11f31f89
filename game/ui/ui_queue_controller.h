#pragma once
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "game/core/init_module.h"

namespace game {

// Priorities of the things that must not overlap; lower runs first.
struct UIQueuePriority {
    static constexpr int BuildingProgression = -100;
    static constexpr int Dialog = 0;
    static constexpr int ExpFly = 5;
    static constexpr int LevelUp = 10;
};

// Runs queued presentations by priority: every entry of the most urgent priority starts as one
// batch, and the next batch starts when each entry of this one has reported done.
class UIQueueController {
public:
    using Done = std::function<void()>;
    struct QueueEntry {
        int Priority = 0;
        float Delay = 0;
        std::function<void(Done)> Execute;
    };

    static inline UIQueueController* instance = nullptr;
    std::vector<QueueEntry> pending;
    bool isBusy = false;

    UIQueueController();
    ~UIQueueController();
    static void Enqueue(int priority, std::function<void(Done)> execute, float delay = 0);
    void Unload();

private:
    void TryRunNext();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class UIQueueTail {
public:
    static constexpr int Priority = INT_MAX;
    // On the next frame, queues an entry behind everything pending that calls onReady.
    static void WaitForIdle(std::function<void()> onReady);
};

class UIQueueInitModule : public InitModule {
public:
    std::string ModuleName() const override { return "UI Queue"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    std::unique_ptr<UIQueueController> controller_;
};

}  // namespace game
