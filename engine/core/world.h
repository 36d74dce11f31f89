#pragma once
#include <memory>
#include <vector>

namespace engine {

class Component;
class Node;

// Every awake component, in the order they woke; the frame loop runs their Start, Update and
// LateUpdate, and frees destroyed nodes at the end of the frame.
class World {
public:
    static void RunStart();
    static void RunUpdate();
    static void RunLateUpdate();
    static void FlushDestroyed();
    static void BroadcastPause(bool paused);
    static void BroadcastFocus(bool focused);
    static void BroadcastQuit();
    static size_t LiveComponentCount();

private:
    friend class Node;
    friend class Component;
    friend class SceneManager;
    static void Register(Component* c);
    static inline std::vector<Component*> components_;
    static inline bool dirty_ = false;
};

}  // namespace engine
