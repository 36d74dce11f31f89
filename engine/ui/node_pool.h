#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/node.h"
#include "engine/core/object_pool.h"

namespace engine::ui {

// Marks a node as made by a pool; its life token tells the pool whether an idle node still
// exists (a scene teardown takes the holder and everything under it).
class PooledNode : public Component {
public:
    const void* pool = nullptr;
};

// A pool of UI nodes. Released nodes are deactivated and moved under a hidden holder node of the
// persistent scene; Get moves one back under the requested parent and activates it.
//
// The nodes belong to the scene tree, not to the pool: destroying the pool leaves them where
// they are (Clear destroys the idle ones on purpose). A node destroyed while borrowed is simply
// never seen again.
class NodePool {
public:
    // Makes one node under the given parent (the holder); the pool adds its marker component.
    using CreateFn = std::function<Node*(Node* parent)>;

    NodePool(std::string name, CreateFn create, size_t cap = 32);
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool() { pool_.Abandon(); }

    // An idle node (or a new one) under parent, active. A null parent leaves it a root of the
    // persistent scene.
    Node* Get(Node* parent);
    // Deactivates the node and keeps it for reuse, or destroys it when the cap is reached.
    // Null, destroyed and foreign nodes are ignored (a foreign one with a warning).
    void Release(Node* node);
    // Makes idle nodes up to count (never past the cap).
    void Prewarm(size_t count);
    void SetCap(size_t cap) { pool_.SetCap(cap); }
    size_t cap() const { return pool_.cap(); }
    // Destroys the idle nodes and the holder.
    void Clear();

    // Idle nodes that still exist.
    size_t IdleCount() const;
    size_t CreatedCount() const { return pool_.CreatedCount(); }
    bool Owns(const Node* node) const;
    // The hidden holder, made on first use.
    Node* Holder();

private:
    struct Entry {
        Node* node = nullptr;
        std::weak_ptr<const void> life;
    };
    static bool Alive(const Entry& e) { return !e.life.expired() && e.node && !e.node->IsDestroyed(); }
    Entry Make();

    std::string name_;
    CreateFn create_;
    ObjectPool<Entry> pool_;
    Node* holder_ = nullptr;
    std::weak_ptr<const void> holderLife_;
};

}  // namespace engine::ui
