/*
 * Reuses scene nodes through an ObjectPool of entries that pair a node with a life token. Make
 * builds a node under the inactive holder and marks it, Get moves it out and activates it, and
 * Release checks the mark and parks it again. The scene can destroy nodes and holder behind the
 * pool's back, so the tokens are consulted before stored pointers are trusted.
 */
#include "engine/ui/node_pool.h"

#include <fmt/format.h>

#include "engine/core/log.h"

namespace engine::ui {

namespace {
// Keeps the holder's liveness observable without touching the scene manager.
class PoolHolder : public Component {};
}  // namespace

// The make callback captures this, which ties the pool to its address.
NodePool::NodePool(std::string name, CreateFn create, size_t cap)
    : name_(std::move(name)),
      create_(std::move(create)),
      pool_([this] { return Make(); }, cap, [](Entry& e) { Node::Destroy(e.node); }, &NodePool::Alive) {}

Node* NodePool::Holder() {
    // The token is tested before holder_ is dereferenced; a holder lost with its scene is replaced
    // by a new one.
    if (holder_ && !holderLife_.expired() && !holder_->IsDestroyed()) return holder_;
    holder_ = Node::Create("[Pool] " + name_);
    holder_->SetActive(false);
    Node::DontDestroyOnLoad(holder_);
    holderLife_ = holder_->AddComponent<PoolHolder>()->LifeToken();
    return holder_;
}

NodePool::Entry NodePool::Make() {
    Node* parent = Holder();
    Node* node = create_ ? create_(parent) : nullptr;
    if (!node) {
        // A broken create function still yields a usable (empty) node rather than a null.
        LogManager::LogError(fmt::format("[NodePool]: '{}' create function returned no node.", name_),
                             LogCategory::Systems);
        node = Node::Create(name_, parent);
    }
    // Covers a create function that ignored the parent it was given.
    if (node->parent() != parent) node->SetParent(parent);
    auto* marker = node->AddComponent<PooledNode>();
    marker->pool = this;
    return Entry{node, marker->LifeToken()};
}

Node* NodePool::Get(Node* parent) {
    Entry e = pool_.Get();
    // Moved before activation, so the node becomes active under its final parent.
    e.node->SetParent(parent);
    e.node->SetActive(true);
    return e.node;
}

bool NodePool::Owns(const Node* node) const {
    if (!node) return false;
    auto* marker = node->GetComponent<PooledNode>();
    return marker && marker->pool == this;
}

void NodePool::Release(Node* node) {
    if (!node || node->IsDestroyed()) return;
    if (!Owns(node)) {
        LogManager::LogWarning(fmt::format("[NodePool]: '{}' was not made by pool '{}'; ignored.", node->name(), name_),
                               LogCategory::Systems);
        return;
    }
    node->SetActive(false);
    node->SetParent(Holder());
    // Owns has already found the marker, so GetComponent cannot return null here.
    pool_.Release(Entry{node, node->GetComponent<PooledNode>()->LifeToken()});
}

void NodePool::Prewarm(size_t count) { pool_.Prewarm(count); }

// Borrowed nodes sit outside the holder and survive; releasing one later makes a new holder.
void NodePool::Clear() {
    pool_.Clear();
    if (holder_ && !holderLife_.expired()) Node::Destroy(holder_);
    holder_ = nullptr;
    holderLife_.reset();
}

size_t NodePool::IdleCount() const {
    size_t n = 0;
    // Entries whose node was destroyed while idle can still be in the pool, so they are counted as
    // 0.
    pool_.ForEachIdle([&](const Entry& e) { n += Alive(e); });
    return n;
}

}  // namespace engine::ui
