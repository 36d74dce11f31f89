/*
 * Runs the life of nodes and their components: creation, activation, per-frame callbacks and
 * destruction. Parents own their children and scenes own the root nodes, while World keeps a flat
 * list of plain pointers to awoken components for the frame passes. A change of activity goes
 * through PropagateActivation, which calls Awake once and then pairs OnEnable with OnDisable
 * through live_. Destruction has two stages: Destroy runs the callbacks and sets flags, and
 * World::FlushDestroyed frees the memory later.
 */
#include "engine/core/node.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/core/world.h"

namespace engine {

// ---------------------------------------------------------------- Component

Component::~Component() = default;

// Worked out from the flags at each call, whereas live_ records that OnEnable was delivered. The
// two can differ for a moment while callbacks run.
bool Component::isActiveAndEnabled() const {
    return !destroyed_ && enabled_ && node_ && node_->activeInHierarchy();
}

void Component::SetEnabled(bool value) {
    if (enabled_ == value || destroyed_) return;
    enabled_ = value;
    // On an inactive node only the flag changes; PropagateActivation reads it when the node
    // becomes active.
    if (!node_ || !node_->activeInHierarchy()) return;
    if (value) {
        if (!awoken_) {
            // Set before Awake runs, so that a callback which toggles this component does not wake
            // it twice. Awake may also disable or destroy it, hence the fresh checks before
            // OnEnable.
            awoken_ = true;
            World::Register(this);
            Awake();
        }
        if (!live_ && enabled_ && !destroyed_) {
            live_ = true;
            OnEnable();
        }
    } else if (live_) {
        live_ = false;
        OnDisable();
    }
}

RoutineHandle Component::StartRoutine(Routine routine) {
    if (destroyed_ || !node_ || !node_->activeInHierarchy()) {
        // Nothing would ever stop it: refuse, as a routine may only run on a live component.
        PlatformLog::Warning("A routine was not started because its component is inactive or destroyed.");
        return RoutineScheduler::Instance().Start(Routine(), this);
    }
    return RoutineScheduler::Instance().Start(std::move(routine), this);
}

void Component::StopAllRoutines() { RoutineScheduler::Instance().StopAll(this); }

// ---------------------------------------------------------------- Node

Node::Node(std::string name) : name_(std::move(name)) {}
Node::~Node() = default;

Node* Node::Create(std::string name, Node* parent) {
    auto node = std::make_unique<Node>(std::move(name));
    Node* raw = node.get();
    if (parent) {
        node->parent_ = parent;
        parent->children_.push_back(std::move(node));
    } else {
        auto& sm = SceneManager::Instance();
        // With no active scene the new root goes to the persistent one.
        Scene* scene = sm.ActiveScene() ? sm.ActiveScene() : sm.PersistentScene();
        node->scene_ = scene;
        scene->roots_.push_back(std::move(node));
    }
    return raw;
}

// Only the root's scene_ counts, so a child finds its scene by climbing the parent chain.
Scene* Node::scene() const {
    const Node* n = this;
    while (n->parent_) n = n->parent_;
    return n->scene_;
}

Node* Node::root() {
    Node* n = this;
    while (n->parent_) n = n->parent_;
    return n;
}

// True when this node and each ancestor are active and not destroyed, and the root sits in a
// loaded scene.
bool Node::activeInHierarchy() const {
    const Node* n = this;
    while (true) {
        if (!n->active_ || n->destroyed_) return false;
        if (!n->parent_) return n->scene_ && n->scene_->loaded_;
        n = n->parent_;
    }
}

void Node::SetActive(bool active) {
    if (active_ == active || destroyed_) return;
    // Compared before and after because the flag alone decides nothing: under an inactive parent
    // both answers are false and no callback runs.
    bool was = activeInHierarchy();
    active_ = active;
    bool now = activeInHierarchy();
    if (was != now) PropagateActivation(now);
}

// Callbacks may attach components or children while this runs, so the loops use indices and read
// the size again each time; iterators would break when a vector grows.
void Node::PropagateActivation(bool becameActive) {
    // Visits only the part of the subtree whose own flags let the change through.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (c->destroyed_) continue;
        if (becameActive) {
            if (!c->awoken_) {
                c->awoken_ = true;
                World::Register(c);
                c->Awake();
            }
            // Awake may have destroyed, disabled or deactivated things, or already brought this
            // component live through SetEnabled, so each condition is read again.
            if (!destroyed_ && !c->destroyed_ && c->enabled_ && !c->live_ && activeInHierarchy()) {
                c->live_ = true;
                c->OnEnable();
            }
        } else {
            if (c->live_) {
                c->live_ = false;
                c->OnDisable();
            }
            // Outside the live_ test, since SetEnabled(false) does not stop routines and a
            // component that is not live may still own some.
            RoutineScheduler::Instance().StopAll(c);
        }
    }
    for (size_t i = 0; i < children_.size(); ++i) {
        Node* ch = children_[i].get();
        if (ch->active_ && !ch->destroyed_) ch->PropagateActivation(becameActive);
    }
}

// The component gets its node and its place in the list before Awake, which can therefore use
// both. On an inactive node Awake waits for the first activation.
void Node::AttachComponent(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->node_ = this;
    components_.push_back(std::move(c));
    if (activeInHierarchy()) {
        raw->awoken_ = true;
        World::Register(raw);
        raw->Awake();
        if (raw->enabled_ && !raw->destroyed_ && !raw->live_ && activeInHierarchy()) {
            raw->live_ = true;
            raw->OnEnable();
        }
    }
}

void Node::MarkDestroyed() {
    // Set before any OnDestroy runs: the whole subtree then reads as inactive, and a callback that
    // destroys this node again returns at once.
    destroyed_ = true;
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (c->destroyed_) continue;
        RoutineScheduler::Instance().StopAll(c);
        // A component that never awoke gets no OnDestroy, so the two stay paired.
        if (c->awoken_) c->OnDestroy();
        c->destroyed_ = true;
        c->life_.reset();
    }
    for (size_t i = 0; i < children_.size(); ++i)
        if (!children_[i]->destroyed_) children_[i]->MarkDestroyed();
}

void Node::Destroy(Node* node) {
    if (!node || node->destroyed_) return;
    // OnDisable is delivered across the subtree before anything is marked, because
    // PropagateActivation skips destroyed components and children.
    if (node->activeInHierarchy()) node->PropagateActivation(false);
    if (node->destroyed_) return;  // an OnDisable destroyed it already
    node->MarkDestroyed();
    // The memory stays until the end of the frame so that pointers held up the stack stay valid.
    World::dirty_ = true;
}

void Node::Destroy(Component* c) {
    if (!c || c->destroyed_) return;
    if (c->live_) {
        c->live_ = false;
        c->OnDisable();
    }
    if (c->destroyed_) return;
    RoutineScheduler::Instance().StopAll(c);
    if (c->awoken_) c->OnDestroy();
    c->destroyed_ = true;
    c->life_.reset();
    World::dirty_ = true;
}

// Erasing a child frees its whole subtree through the owning pointers. World must have dropped its
// pointers to those components beforehand, as FlushDestroyed does.
void Node::RemoveDestroyed() {
    std::erase_if(components_, [](auto& c) { return c->destroyed_; });
    std::erase_if(children_, [](auto& ch) { return ch->destroyed_; });
    for (auto& ch : children_) ch->RemoveDestroyed();
}

// Moves the whole tree that holds the node, not the node alone, since only roots belong to a
// scene.
void Node::DontDestroyOnLoad(Node* node) {
    if (!node) return;
    Node* r = node->root();
    Scene* from = r->scene_;
    Scene* to = SceneManager::Instance().PersistentScene();
    if (!from || from == to) return;
    auto it = std::find_if(from->roots_.begin(), from->roots_.end(), [&](auto& p) { return p.get() == r; });
    if (it == from->roots_.end()) return;
    bool was = r->activeInHierarchy();
    // Ownership is taken out before the erase, which would otherwise delete the node.
    std::unique_ptr<Node> owned = std::move(*it);
    from->roots_.erase(it);
    r->scene_ = to;
    to->roots_.push_back(std::move(owned));
    bool now = r->activeInHierarchy();
    if (was != now) r->PropagateActivation(now);
}

void Node::SetParent(Node* parent) {
    if (parent == parent_ || parent == this || destroyed_ || (parent && parent->IsDestroyed())) return;
    for (Node* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    bool was = activeInHierarchy();
    // Owns the node while it is in neither list. If it is found in no list, the move is given up
    // with nothing changed.
    std::unique_ptr<Node> self;
    auto take = [&](std::vector<std::unique_ptr<Node>>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; });
        if (it != list.end()) {
            self = std::move(*it);
            list.erase(it);
        }
    };
    // Looked up while the parent chain is still intact; a child that becomes a root stays in this
    // scene.
    Scene* myScene = scene();
    if (parent_) take(parent_->children_);
    else if (scene_) take(scene_->roots_);
    if (!self) return;
    if (parent) {
        parent_ = parent;
        scene_ = nullptr;
        parent->children_.push_back(std::move(self));
    } else {
        parent_ = nullptr;
        scene_ = myScene ? myScene : SceneManager::Instance().ActiveScene();
        scene_->roots_.push_back(std::move(self));
    }
    bool now = activeInHierarchy();
    if (was != now) PropagateActivation(now);
}

// Destroyed siblings still in the list are not counted: with a destroyed A before B and C, C has
// index 1.
int Node::SiblingIndex() const {
    const auto* list = parent_ ? &parent_->children_ : (scene_ ? &scene_->roots_ : nullptr);
    if (!list) return 0;
    int i = 0;
    for (auto& p : *list) {
        if (p.get() == this) return i;
        if (!p->destroyed_) ++i;
    }
    return 0;
}

void Node::SetSiblingIndex(int index) {
    auto* list = parent_ ? &parent_->children_ : (scene_ ? &scene_->roots_ : nullptr);
    if (!list) return;
    auto it = std::find_if(list->begin(), list->end(), [&](auto& p) { return p.get() == this; });
    if (it == list->end()) return;
    std::unique_ptr<Node> self = std::move(*it);
    list->erase(it);
    // Clamped after the removal, so the upper bound means the end: in a list of three, two remain,
    // and the 1 << 30 of SetAsLastSibling becomes 2.
    index = std::clamp(index, 0, static_cast<int>(list->size()));
    list->insert(list->begin() + index, std::move(self));
}

void Node::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void Node::SetAsFirstSibling() { SetSiblingIndex(0); }

// Walks one name per step: "A/B" looks for A among the children, then for B among those of A. The
// first match that is not destroyed wins, an empty path gives this node, and a trailing slash
// changes nothing.
Node* Node::Find(std::string_view path) const {
    const Node* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Node* next = nullptr;
        for (auto& ch : cur->children_)
            if (!ch->destroyed_ && ch->name_ == part) {
                next = ch.get();
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Node*>(cur);
}

std::string Node::Path() const {
    std::string out = name_;
    for (const Node* p = parent_; p; p = p->parent_) out = p->name_ + "/" + out;
    return out;
}

// ---------------------------------------------------------------- Scene

Scene::Scene(std::string name, int buildIndex) : name_(std::move(name)), buildIndex_(buildIndex) {}
Scene::~Scene() = default;

std::vector<Node*> Scene::RootNodes() const {
    std::vector<Node*> out;
    for (auto& r : roots_)
        if (!r->destroyed_) out.push_back(r.get());
    return out;
}

Node* Scene::FindRoot(const std::string& name) const {
    for (auto& r : roots_)
        if (r && !r->destroyed_ && r->name() == name) return r.get();
    return nullptr;
}

// ---------------------------------------------------------------- World

void World::Register(Component* c) { components_.push_back(c); }

void World::RunStart() {
    // The size is read on each turn, so a component registered by another's Start is started in
    // this same pass if it is live.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i];
        if (!c->started_ && c->live_ && !c->destroyed_) {
            c->started_ = true;
            c->Start();
        }
    }
}

void World::RunUpdate() {
    const size_t n = components_.size();  // components woken during this pass wait for the next frame
    for (size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        // The started_ test keeps Update from running ahead of Start for a component that went
        // live after RunStart.
        if (c->started_ && c->live_ && !c->destroyed_) c->Update();
    }
}

void World::RunLateUpdate() {
    // The count is fixed for the pass, so the list must not shrink meanwhile: FlushDestroyed may
    // not be called from these callbacks.
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c->started_ && c->live_ && !c->destroyed_) c->LateUpdate();
    }
}

void World::BroadcastPause(bool paused) {
    for (size_t i = 0; i < components_.size(); ++i)
        if (components_[i]->live_ && !components_[i]->destroyed_) components_[i]->OnApplicationPause(paused);
}

void World::BroadcastFocus(bool focused) {
    for (size_t i = 0; i < components_.size(); ++i)
        if (components_[i]->live_ && !components_[i]->destroyed_) components_[i]->OnApplicationFocus(focused);
}

// Unlike pause and focus, quitting also reaches awoken components that are disabled or inactive.
void World::BroadcastQuit() {
    for (size_t i = 0; i < components_.size(); ++i)
        if (!components_[i]->destroyed_) components_[i]->OnApplicationQuit();
}

size_t World::LiveComponentCount() {
    size_t n = 0;
    for (auto* c : components_) n += c->live_ && !c->destroyed_;
    return n;
}

void World::FlushDestroyed() {
    // Destructors may destroy more; loop until nothing is left to free.
    while (dirty_) {
        // Cleared before the work, so a Destroy called from a destructor sets it again and brings
        // another round.
        dirty_ = false;
        // The pointers go before the memory does; in the reverse order this test would read freed
        // components.
        std::erase_if(components_, [](Component* c) { return c->destroyed_; });
        SceneManager::Instance().RemoveDestroyedNodes();
    }
}

}  // namespace engine
