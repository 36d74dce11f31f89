#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Node;
}

namespace game {

class FloatingTextBehavior;

// Makes one instance of a floating-text template under the given container and returns its
// behaviour (on the instance's root node), or null when it cannot.
using FloatingTextFactory = std::function<FloatingTextBehavior*(engine::Node* container)>;

// A named floating-text style and its pool of instances.
struct FloatingTextCase {
    FloatingTextCase() = default;
    FloatingTextCase(std::string caseName, FloatingTextFactory behavior, engine::Node* container = nullptr,
                     int pool = 2)
        : name(std::move(caseName)), floatingTextBehavior(std::move(behavior)), objectsContainer(container),
          poolSize(pool) {}

    std::string name;                          // unique; what the game asks for
    FloatingTextFactory floatingTextBehavior;  // the view template
    engine::Node* objectsContainer = nullptr;  // none: the controller's floating-text canvas
    std::string objectsContainerPath;          // looked up at Init when no container is set
    int poolSize = 2;                          // instances made at Init; the pool grows on demand

    // A free instance (made when every one is busy), claimed for the caller; null when the
    // template makes nothing.
    FloatingTextBehavior* Get();
    // Makes instances until the pool holds poolSize.
    void Prewarm();
    // Every live instance, busy or not, in the order they were made.
    std::vector<FloatingTextBehavior*> Instances() const;
    // Hides every instance and marks it free.
    void ReturnAll();
    void Clear() { pool_.clear(); }

private:
    struct Entry {
        FloatingTextBehavior* behavior = nullptr;
        std::weak_ptr<const void> life;  // the instance may go with its container
    };
    FloatingTextBehavior* Make();
    std::vector<Entry> pool_;
};

}  // namespace game
