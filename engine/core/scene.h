#pragma once
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Node;

class Scene {
public:
    Scene(std::string name, int buildIndex);
    ~Scene();

    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    // Nodes of a scene still loading take no part in the frame: they wake when it is activated.
    bool isLoaded() const { return loaded_; }

    std::vector<Node*> RootNodes() const;
    Node* FindRoot(const std::string& name) const;

private:
    friend class Node;
    friend class SceneBuilder;
    friend class SceneManager;
    friend class World;
    std::string name_;
    int buildIndex_;
    bool loaded_ = false;
    std::vector<std::unique_ptr<Node>> roots_;
};

}  // namespace engine
