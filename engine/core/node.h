#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/routine.h"

namespace engine {

class Node;
class Scene;

// A behaviour attached to a node. Lifecycle: Awake (first time the node is active),
// OnEnable, Start (before its first Update), Update, LateUpdate, OnDisable, OnDestroy.
class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    Node* node() const { return node_; }
    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;

    template <class T> T* GetComponent() const;

    // Routines started here stop when this component is destroyed or its node deactivated; a
    // component that is inactive or destroyed starts none.
    RoutineHandle StartRoutine(Routine routine);
    void StopAllRoutines();

    // Expires when the component is destroyed; tweens and callbacks link to it.
    std::weak_ptr<const void> LifeToken() const { return life_; }
    bool IsDestroyed() const { return destroyed_; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

private:
    friend class Node;
    friend class World;
    Node* node_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;       // OnEnable ran and OnDisable has not
    bool destroyed_ = false;
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

class Node {
public:
    explicit Node(std::string name);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    // Makes a node under parent, or a root of the active scene.
    static Node* Create(std::string name, Node* parent = nullptr);
    // Deferred to the end of the frame; the node counts as gone for lookups at once.
    static void Destroy(Node* node);
    static void Destroy(Component* component);
    // Moves a root node (or the root of this node) to the scene that survives scene changes.
    static void DontDestroyOnLoad(Node* node);

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Node* parent() const { return parent_; }
    Scene* scene() const;
    Node* root();

    // Re-parents; nullptr makes it a root of its scene. Keeps the node's active state.
    void SetParent(Node* parent);
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    Node* GetChild(size_t i) const { return children_.at(i).get(); }
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling();

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);
    bool IsDestroyed() const { return destroyed_; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        AttachComponent(std::move(c));
        return raw;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    template <class T> T* GetComponent() const {
        for (auto& c : components_)
            if (!c->destroyed_)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (!c->destroyed_)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // This node and its descendants, in hierarchy order (depth first, children in sibling order).
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : children_) {
            if (ch->destroyed_) continue;
            if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    template <class T> T* GetComponentInParent() const {
        for (const Node* n = this; n; n = n->parent_)
            if (auto* t = n->GetComponent<T>()) return t;
        return nullptr;
    }

    // "Child/Grandchild" below this node.
    Node* Find(std::string_view path) const;
    // Names from the scene root down to this node, joined by '/'.
    std::string Path() const;

private:
    friend class Scene;
    friend class World;
    friend class SceneBuilder;
    friend class SceneManager;
    void AttachComponent(std::unique_ptr<Component> c);
    void PropagateActivation(bool becameActive);
    void MarkDestroyed();
    void RemoveDestroyed();
    template <class T> void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (destroyed_ || (!includeInactive && !activeInHierarchy())) return;
        for (auto& c : components_)
            if (!c->destroyed_)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& ch : children_) ch->CollectInChildren<T>(out, includeInactive);
    }

    std::string name_;
    bool active_ = true;
    bool destroyed_ = false;
    Node* parent_ = nullptr;
    Scene* scene_ = nullptr;  // set on roots; children ask their root
    std::vector<std::unique_ptr<Node>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T> T* Component::GetComponent() const { return node_ ? node_->GetComponent<T>() : nullptr; }

}  // namespace engine
