/*
 * Keeps the registered scene definitions and a queue of pending loads, and replaces the active
 * scene once a queued one is complete. LoadSceneAsync builds the scene and queues it; each Tick
 * then runs one step of the front load or, when no steps are left, hands the scene to Activate.
 * LoadScene uses the same queue but runs the steps on the spot. The persistent scene stands
 * outside this cycle and is dropped only by UnloadAll.
 */
#include "engine/core/scene_manager.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {


Node* SceneBuilder::CreateRoot(std::string name) {
    auto node = std::make_unique<Node>(std::move(name));
    Node* raw = node.get();
    node->scene_ = &scene_;
    // The scene owns the node from here on. The raw pointer stays good when the vector grows,
    // since only the unique_ptr moves.
    scene_.roots_.push_back(std::move(node));
    return raw;
}

SceneManager& SceneManager::Instance() {
    static SceneManager instance;
    return instance;
}

int SceneManager::Register(std::string name, Build build) {
    definitions_.push_back({std::move(name), std::move(build)});
    return static_cast<int>(definitions_.size()) - 1;
}

// With duplicate names the first one registered wins. The -1 for an unknown name fails the range
// check in LoadSceneAsync, so loading by name needs no check of its own.
int SceneManager::BuildIndexOf(const std::string& name) const {
    for (size_t i = 0; i < definitions_.size(); ++i)
        if (definitions_[i].name == name) return static_cast<int>(i);
    return -1;
}

Scene* SceneManager::PersistentScene() {
    if (!persistent_) {
        persistent_ = std::make_unique<Scene>("DontDestroyOnLoad", -1);
        // This scene never passes through Activate, so it has to be marked loaded here.
        persistent_->loaded_ = true;
    }
    return persistent_.get();
}

std::vector<Scene*> SceneManager::LoadedScenes() {
    std::vector<Scene*> out;
    if (active_) out.push_back(active_.get());
    out.push_back(PersistentScene());
    return out;
}

// "Root/Child/Leaf" looks for roots named "Root" and asks each for "Child/Leaf"; a path without a
// slash matches the root itself. If one root lacks the rest of the path, later roots of the same
// name are still tried.
Node* SceneManager::FindNode(const std::string& path) {
    std::string_view p = path;
    size_t slash = p.find('/');
    std::string first(p.substr(0, slash));
    for (Scene* s : LoadedScenes()) {
        for (Node* r : s->RootNodes()) {
            if (r->name() != first) continue;
            if (slash == std::string_view::npos) return r;
            if (Node* found = r->Find(p.substr(slash + 1))) return found;
        }
    }
    return nullptr;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= SceneCountInBuildSettings()) return nullptr;
    PendingLoad load;
    load.scene = std::make_unique<Scene>(definitions_[buildIndex].name, buildIndex);
    load.builder = std::make_unique<SceneBuilder>(*load.scene);
    load.op = std::make_shared<AsyncOperation>();
    // The build function runs at once, inside this call; only the work it adds with Step is put
    // off. The builder's reference survives the move into pending_ because the scene lives on the
    // heap.
    definitions_[buildIndex].build(*load.builder);
    auto op = load.op;
    pending_.push_back(std::move(load));
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
    return LoadSceneAsync(BuildIndexOf(name));
}

bool SceneManager::LoadScene(int buildIndex) {
    auto op = LoadSceneAsync(buildIndex);
    if (!op) return false;
    // Finish every step now; the switch itself happens at the next Tick, outside any update.
    // Steps may add steps; index each time.
    SceneBuilder* builder = pending_.back().builder.get();
    const size_t index = pending_.size() - 1;
    while (pending_[index].nextStep < builder->steps_.size()) {
        // The step is moved out and counted before it runs, because a step that adds steps may
        // reallocate the vector holding it.
        auto step = std::move(builder->steps_[pending_[index].nextStep++]);
        step();
    }
    return true;
}

bool SceneManager::LoadScene(const std::string& name) { return LoadScene(BuildIndexOf(name)); }

void SceneManager::Tick() {
    if (pending_.empty()) return;
    {
        auto& load = pending_.front();
        if (load.nextStep < load.builder->steps_.size()) {
            // The step may queue more steps or loads, so nothing of the list is held while it runs.
            auto op = load.op;
            SceneBuilder* builder = load.builder.get();
            auto step = std::move(builder->steps_[load.nextStep++]);
            step();
            // The front is read again because the step may have grown pending_ and left the
            // earlier reference dangling.
            const size_t done = pending_.front().nextStep;
            // The + 1 keeps the value below 0.9 until the switch: with three steps it goes 0.225,
            // 0.45, 0.675, and then 1 after activation.
            op->progress_ = 0.9f * static_cast<float>(done) / static_cast<float>(builder->steps_.size() + 1);
            return;
        }
    }
    auto& load = pending_.front();
    auto op = load.op;
    std::unique_ptr<Scene> scene = std::move(load.scene);
    // The entry leaves the queue before Activate, whose handlers may queue further loads; from
    // here on only the local scene and op are used.
    pending_.erase(pending_.begin());
    Activate(std::move(scene));
    op->progress_ = 1.0f;
    op->done_ = true;
    op->completed.Invoke();
}

void SceneManager::Activate(std::unique_ptr<Scene> scene) {
    if (active_) {
        // OnDestroy handlers may make new nodes in the outgoing scene; destroy until none is left.
        while (true) {
            auto roots = active_->RootNodes();
            if (roots.empty()) break;
            for (Node* r : roots) Node::Destroy(r);
            World::FlushDestroyed();
        }
        active_.reset();
    }
    active_ = std::move(scene);
    active_->loaded_ = true;
    // RootNodes returns a copy, so nodes that add roots while waking don't disturb this loop.
    for (Node* r : active_->RootNodes())
        if (r->activeSelf()) r->PropagateActivation(true);
    Scene* s = active_.get();
    sceneLoaded.Invoke(s);
}

void SceneManager::RemoveDestroyedNodes() {
    auto clean = [](Scene* s) {
        if (!s) return;
        // Destroyed roots go first, so only the survivors are asked to prune their own subtrees.
        std::erase_if(s->roots_, [](auto& r) { return r->IsDestroyed(); });
        for (auto& r : s->roots_) r->RemoveDestroyed();
    };
    clean(active_.get());
    clean(persistent_.get());
    for (auto& p : pending_) clean(p.scene.get());
}

void SceneManager::UnloadAll() {
    pending_.clear();
    for (Scene* s : LoadedScenes())
        for (Node* r : s->RootNodes()) Node::Destroy(r);
    // Flushed while both scenes still exist, so handlers run by the flush can still reach them.
    World::FlushDestroyed();
    active_.reset();
    persistent_.reset();
}

}  // namespace engine
