// The generic pool and the pool of UI nodes built on it.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/object_pool.h"
#include "engine/ui/node_pool.h"
#include "engine/ui/rect_transform.h"
#include "support/headless_app.h"

using engine::Node;
using engine::ObjectPool;
using engine::ui::NodePool;

TEST(ObjectPoolTest, ReusesReleasedItemsAndDestroysThoseOverTheCap) {
    int made = 0;
    std::vector<int> destroyed;
    ObjectPool<std::shared_ptr<int>> pool([&] { return std::make_shared<int>(++made); }, 2,
                                          [&](std::shared_ptr<int>& p) { destroyed.push_back(*p); });
    auto a = pool.Get(), b = pool.Get(), c = pool.Get();
    EXPECT_EQ(made, 3);
    pool.Release(a);
    pool.Release(b);
    pool.Release(c);  // over the cap of 2
    EXPECT_EQ(destroyed, std::vector<int>{3});
    EXPECT_EQ(pool.IdleCount(), 2u);
    EXPECT_EQ(pool.Get(), b);  // the last released comes back first
    EXPECT_EQ(made, 3);

    pool.SetCap(0);  // lowering the cap destroys what is above it
    EXPECT_EQ(destroyed, (std::vector<int>{3, 1}));
    pool.Prewarm(5);
    EXPECT_EQ(pool.IdleCount(), 0u);
}

TEST(ObjectPoolTest, StaleItemsAreNeitherHandedOutNorDestroyed) {
    std::vector<std::shared_ptr<int>> owners;  // the real owner of every item lives here
    int destroyed = 0;
    ObjectPool<std::weak_ptr<int>> pool(
        [&] {
            owners.push_back(std::make_shared<int>(static_cast<int>(owners.size())));
            return std::weak_ptr<int>(owners.back());
        },
        1, [&](std::weak_ptr<int>&) { ++destroyed; }, [](const std::weak_ptr<int>& w) { return !w.expired(); });
    auto a = pool.Get();
    auto b = pool.Get();
    pool.Release(a);
    owners[0].reset();  // a's owner went away while a was idle
    pool.Release(b);    // the stale a does not hold the only slot
    EXPECT_EQ(pool.IdleCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(*pool.Get().lock(), 1);

    pool.Release(b);
    owners[1].reset();
    EXPECT_EQ(*pool.Get().lock(), 2);  // the stale b is skipped for a new item
    EXPECT_EQ(destroyed, 0);
}

TEST(NodePoolTest, ReleasedNodesWaitDeactivatedUnderTheHolderAndTheCapDestroysTheRest) {
    test_support::HeadlessApp app;
    app.LoadEmptyScene();
    Node* parent = engine::ui::CreateUINode("Layer", nullptr);
    int made = 0;
    NodePool pool("Test", [&](Node* holder) {
        ++made;
        return engine::ui::CreateUINode("Item", holder);
    }, 1);

    Node* a = pool.Get(parent);
    Node* b = pool.Get(parent);
    EXPECT_EQ(a->parent(), parent);
    EXPECT_TRUE(a->activeInHierarchy());
    pool.Release(a);
    EXPECT_EQ(a->parent(), pool.Holder());
    EXPECT_FALSE(a->activeSelf());
    EXPECT_FALSE(pool.Holder()->activeSelf());
    pool.Release(b);  // the cap is 1
    EXPECT_TRUE(b->IsDestroyed());
    EXPECT_EQ(pool.IdleCount(), 1u);

    EXPECT_EQ(pool.Get(parent), a);
    EXPECT_TRUE(a->activeSelf());
    EXPECT_EQ(made, 2);

    // Nodes of other pools are refused; a node destroyed while borrowed is just gone.
    Node* stranger = engine::ui::CreateUINode("Stranger", parent);
    pool.Release(stranger);
    EXPECT_EQ(stranger->parent(), parent);
    Node::Destroy(a);
    pool.Release(a);
    EXPECT_EQ(pool.IdleCount(), 0u);

    // A scene teardown takes the holder and its idle nodes; the pool starts over.
    pool.Release(pool.Get(parent));
    test_support::HeadlessApp::ResetEngineState();
    app.LoadEmptyScene();
    EXPECT_EQ(pool.IdleCount(), 0u);
    Node* fresh = pool.Get(nullptr);
    EXPECT_FALSE(fresh->IsDestroyed());
    EXPECT_EQ(made, 4);
}
