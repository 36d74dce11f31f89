#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/scene.h"

namespace engine {

class Node;

// Builds a scene's content. Work added with Step runs one piece per frame while the scene
// loads in the background, so a loading screen keeps drawing and shows the progress.
class SceneBuilder {
public:
    explicit SceneBuilder(Scene& scene) : scene_(scene) {}
    Scene& scene() { return scene_; }
    // A root node of the scene being built.
    Node* CreateRoot(std::string name);
    void Step(std::function<void()> work) { steps_.push_back(std::move(work)); }

private:
    friend class SceneManager;
    Scene& scene_;
    std::vector<std::function<void()>> steps_;
};

class AsyncOperation {
public:
    // 0 to 0.9 while loading; 1 once the scene is active.
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    Event<> completed;

private:
    friend class SceneManager;
    float progress_ = 0;
    bool done_ = false;
};

class SceneManager {
public:
    using Build = std::function<void(SceneBuilder&)>;

    static SceneManager& Instance();

    // Scenes in build order; returns the build index.
    int Register(std::string name, Build build);
    // Forgets every registered scene (tests that build their own scene list).
    void ClearRegistrations() { definitions_.clear(); }
    int SceneCountInBuildSettings() const { return static_cast<int>(definitions_.size()); }
    int BuildIndexOf(const std::string& name) const;

    // Loads at once, replacing the active scene (except nodes that survive scene changes).
    bool LoadScene(int buildIndex);
    bool LoadScene(const std::string& name);
    // Loads over the next frames; the scene becomes active when it is complete. Null if no
    // scene has that index or name.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);
    std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);

    Scene* ActiveScene() const { return active_.get(); }
    Scene* PersistentScene();
    // The active scene, then the persistent one.
    std::vector<Scene*> LoadedScenes();
    // "Root/Child/..." searched in the loaded scenes.
    Node* FindNode(const std::string& path);

    // Called once per frame by the frame loop.
    void Tick();
    // Destroys every scene (tests and shutdown).
    void UnloadAll();
    // Frees nodes and components destroyed during the frame (called by the frame loop's end).
    void RemoveDestroyedNodes();

    Event<Scene*> sceneLoaded;

private:
    struct Definition {
        std::string name;
        Build build;
    };
    struct PendingLoad {
        std::unique_ptr<Scene> scene;
        std::unique_ptr<SceneBuilder> builder;
        size_t nextStep = 0;
        std::shared_ptr<AsyncOperation> op;
    };
    void Activate(std::unique_ptr<Scene> scene);
    std::vector<Definition> definitions_;
    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> persistent_;
    std::vector<PendingLoad> pending_;
};

}  // namespace engine
