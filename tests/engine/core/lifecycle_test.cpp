// Component lifecycle through the real frame loop: when each callback runs, what a hierarchy
// toggle reaches, and when destroyed nodes stop counting and stop existing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "support/headless_app.h"

namespace engine {
namespace {

using Lines = std::vector<std::string>;

// Writes "tag.Callback" for every lifecycle call into one shared journal, and counts
// destructor runs so a test can see when the memory goes.
class Probe : public Component {
public:
    // Shared by all probes, so that a test can check the order of calls across components and not
    // just within one.
    static inline Lines journal;
    static inline int freed = 0;

    explicit Probe(std::string tag) : tag_(std::move(tag)) {}
    ~Probe() override { ++freed; }

    std::function<void()> onUpdate;  // extra work inside Update

    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        Note("Update");
        // Runs after the line is noted, so "Update" is in the journal even when this work destroys
        // the component.
        if (onUpdate) onUpdate();
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    void Note(const char* what) { journal.push_back(tag_ + "." + what); }
    std::string tag_;
};

// Journal lines of one tag, with the tag stripped.
Lines Of(const std::string& tag) {
    // The dot is part of the prefix that is matched: tag "a" takes "a.Update" and returns
    // "Update", but leaves "after.Update" alone. A tag that wrote nothing gives an empty list.
    Lines out;
    for (const auto& l : Probe::journal)
        if (l.rfind(tag + ".", 0) == 0) out.push_back(l.substr(tag.size() + 1));
    return out;
}

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal and the counter are static and outlive the fixture, so lines from the
        // previous test would otherwise show up here.
        Probe::journal.clear();
        Probe::freed = 0;
        scene = app.LoadEmptyScene();
        ASSERT_NE(scene, nullptr);
    }

    test_support::HeadlessApp app;
    Scene* scene = nullptr;
};

TEST_F(LifecycleTest, ActiveNodeWakesAtAddAndStartsOnceBeforeTheFirstUpdate) {
    Node* n = Node::Create("A");
    n->AddComponent<Probe>("a");
    // Checked before any frame has run: both calls come from within AddComponent, while Start
    // waits for the loop.
    EXPECT_EQ(Of("a"), (Lines{"Awake", "OnEnable"}));

    app.RunFrames(2);
    EXPECT_EQ(Of("a"), (Lines{"Awake", "OnEnable", "Start", "Update", "LateUpdate", "Update", "LateUpdate"}));
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsAndUpdatesFromTheNextFrame) {
    Node* n = Node::Create("A");
    auto* a = n->AddComponent<Probe>("a");
    app.RunFrames(1);
    a->onUpdate = [&] {
        // Cleared on the first call, so that later frames do not make another B.
        a->onUpdate = nullptr;
        Node::Create("B")->AddComponent<Probe>("b");
    };
    app.RunFrames(1);
    // B woke inside the Update that made it, yet the rest of that frame gave it neither Start nor
    // LateUpdate.
    EXPECT_EQ(Of("b"), (Lines{"Awake", "OnEnable"}));
    app.RunFrames(1);
    EXPECT_EQ(Of("b"), (Lines{"Awake", "OnEnable", "Start", "Update", "LateUpdate"}));
}

TEST_F(LifecycleTest, InactiveNodeDefersWakeUntilActivation) {
    struct Case {
        const char* name;
        bool parentActive, selfActive;
    };
    for (const Case& c : {Case{"inactive itself", true, false}, Case{"under an inactive parent", false, true}}) {
        SCOPED_TRACE(c.name);
        Probe::journal.clear();
        Node* parent = Node::Create("P");
        Node* n = Node::Create("N", parent);
        parent->SetActive(c.parentActive);
        n->SetActive(c.selfActive);
        // Added after both flags are set, so the node is already inactive in the hierarchy when
        // the component arrives.
        n->AddComponent<Probe>("n");
        app.RunFrames(2);
        EXPECT_TRUE(Of("n").empty());

        // Whichever flag was off, the second condition is met within these two calls. The wake
        // comes right then, without a frame, and only once.
        parent->SetActive(true);
        n->SetActive(true);
        EXPECT_EQ(Of("n"), (Lines{"Awake", "OnEnable"}));
        app.RunFrames(1);
        EXPECT_EQ(Of("n"), (Lines{"Awake", "OnEnable", "Start", "Update", "LateUpdate"}));
        Node::Destroy(parent);
    }

    // Never woken, so destroying it calls nothing.
    Node* never = Node::Create("Never");
    never->SetActive(false);
    never->AddComponent<Probe>("never");
    Node::Destroy(never);
    app.RunFrames(1);
    EXPECT_TRUE(Of("never").empty());
    // The probes of the two cases plus the one that never woke: its destructor runs although
    // OnDestroy does not.
    EXPECT_EQ(Probe::freed, 3);
}

TEST_F(LifecycleTest, NodesOfALoadingSceneWakeWhenTheSceneIsActivated) {
    auto& sm = SceneManager::Instance();
    int index = sm.Register("LifecycleLoading", [](SceneBuilder& b) {
        b.CreateRoot("Root")->AddComponent<Probe>("root");
        // Runs as a later step of the load, so the late probe joins a hierarchy that already
        // exists but is not active yet.
        b.Step([&b] { Node::Create("Late", b.scene().FindRoot("Root"))->AddComponent<Probe>("late"); });
        // Keeps the load going for one more step after both probes exist, when a wake that came
        // too early would show.
        b.Step([] {});
    });
    auto op = sm.LoadSceneAsync(index);
    ASSERT_NE(op, nullptr);
    while (!op->isDone()) {
        EXPECT_TRUE(Probe::journal.empty()) << "woke while the scene was still loading";
        app.RunFrames(1);
        // Ends the test if the load never completes; the loop has no other limit.
        ASSERT_LT(Time::frameCount, 20) << "scene never finished loading";
    }
    // The whole journal is compared, so this also shows parent before child and no Start or Update
    // before the next frame.
    EXPECT_EQ(Probe::journal, (Lines{"root.Awake", "root.OnEnable", "late.Awake", "late.OnEnable"}));
    app.RunFrames(1);
    EXPECT_EQ(Of("late"), (Lines{"Awake", "OnEnable", "Start", "Update", "LateUpdate"}));
}

TEST_F(LifecycleTest, SetActiveTogglesTheSubtreeButAChildInactiveByItselfStaysOut) {
    Node* root = Node::Create("Root");
    Node* a = Node::Create("A", root);
    Node* grand = Node::Create("G", a);
    Node* off = Node::Create("Off", root);
    // Switched off before its probe is added, so that probe has not woken when the root is
    // toggled.
    off->SetActive(false);
    root->AddComponent<Probe>("root");
    a->AddComponent<Probe>("a");
    grand->AddComponent<Probe>("g");
    off->AddComponent<Probe>("off");
    app.RunFrames(1);
    Probe::journal.clear();

    root->SetActive(false);
    // The callbacks run inside SetActive, parent first. "off" is missing because it was never
    // enabled.
    EXPECT_EQ(Probe::journal, (Lines{"root.OnDisable", "a.OnDisable", "g.OnDisable"}));
    EXPECT_FALSE(grand->activeInHierarchy());
    // Only the root's own flag changed: the grandchild keeps its own flag on and is inactive
    // through its ancestor.
    EXPECT_TRUE(grand->activeSelf());
    app.RunFrames(1);  // nothing of the subtree updates
    EXPECT_EQ(Probe::journal.size(), 3u);

    Probe::journal.clear();
    root->SetActive(true);
    EXPECT_EQ(Probe::journal, (Lines{"root.OnEnable", "a.OnEnable", "g.OnEnable"}));
    EXPECT_FALSE(off->activeInHierarchy());
    EXPECT_TRUE(Of("off").empty());

    off->SetActive(true);
    // This is its first activation, so Awake comes too; the others had woken before and got only
    // OnEnable when the root came back.
    EXPECT_EQ(Of("off"), (Lines{"Awake", "OnEnable"}));

    // Deactivating a child only reaches that branch; Awake and Start never run twice.
    Probe::journal.clear();
    // Off and on with no frame between still gives both callbacks, so the changes are not merged.
    // No Start follows, as it ran in the first frame.
    a->SetActive(false);
    a->SetActive(true);
    app.RunFrames(1);
    EXPECT_EQ(Of("a"), (Lines{"OnDisable", "OnEnable", "Update", "LateUpdate"}));
    EXPECT_EQ(Of("root"), (Lines{"Update", "LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyDisablesThenDestroysOnceHidesAtOnceAndFreesAtTheEndOfTheFrame) {
    Node* root = Node::Create("Root");
    Node* child = Node::Create("Child", root);
    root->AddComponent<Probe>("root");
    child->AddComponent<Probe>("child");
    Node* keep = Node::Create("Keep");
    Node* mid = Node::Create("Mid", keep);
    Node* leaf = Node::Create("Leaf", mid);
    leaf->AddComponent<Probe>("leaf");
    app.RunFrames(1);
    Probe::journal.clear();

    Node::Destroy(leaf);  // deep under a root that stays
    EXPECT_EQ(Of("leaf"), (Lines{"OnDisable", "OnDestroy"}));
    EXPECT_EQ(keep->Find("Mid/Leaf"), nullptr);
    Node::Destroy(root);
    // Destroying the root again, or a child that went with it, must add no second pair of
    // callbacks.
    Node::Destroy(root);
    Node::Destroy(child);
    EXPECT_EQ(Of("root"), (Lines{"OnDisable", "OnDestroy"}));
    EXPECT_EQ(Of("child"), (Lines{"OnDisable", "OnDestroy"}));

    // Gone for every lookup at once, but the memory is still there.
    EXPECT_TRUE(root->IsDestroyed());
    EXPECT_TRUE(child->IsDestroyed());
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_EQ(scene->FindRoot("Root"), nullptr);
    // The list of roots leaves out the destroyed node although its memory is not freed until the
    // frame ends.
    EXPECT_EQ(scene->RootNodes(), (std::vector<Node*>{keep}));
    EXPECT_EQ(SceneManager::Instance().FindNode("Root/Child"), nullptr);
    EXPECT_EQ(root->Find("Child"), nullptr);
    EXPECT_EQ(root->GetComponent<Probe>(), nullptr);
    EXPECT_TRUE(root->GetComponentsInChildren<Probe>(true).empty());
    // The calls on root and child above rely on this: both pointers stay valid until the next
    // frame has run and must not be used after it.
    EXPECT_EQ(Probe::freed, 0);

    app.RunFrames(1);
    // Root, child and leaf. The leaf shows that the cleanup also reaches nodes deep under a root
    // that stays.
    EXPECT_EQ(Probe::freed, 3);
    EXPECT_EQ(mid->childCount(), 0u);
    // Three probes with OnDisable and OnDestroy each make 6 lines; the frame that freed them added
    // none.
    EXPECT_EQ(Probe::journal.size(), 6u) << "a destroyed component was called again";
}

TEST_F(LifecycleTest, DestroyingOneComponentKeepsTheNodeAndItsOtherComponents) {
    Node* n = Node::Create("N");
    auto* first = n->AddComponent<Probe>("first");
    auto* second = n->AddComponent<Probe>("second");
    app.RunFrames(1);
    Probe::journal.clear();

    Node::Destroy(first);
    EXPECT_EQ(Of("first"), (Lines{"OnDisable", "OnDestroy"}));
    // The lookup passes over the destroyed component at once, though it was added first, and finds
    // the next of the same type.
    EXPECT_EQ(n->GetComponent<Probe>(), second);
    app.RunFrames(1);
    EXPECT_EQ(Probe::freed, 1);
    // The node's list holds only the survivor once the frame has freed the other.
    EXPECT_EQ(n->components().size(), 1u);
    EXPECT_EQ(Of("second"), (Lines{"Update", "LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyingFromInsideAnotherUpdateIsSafe) {
    // Updates run in wake order: "before" has already updated this frame, "after" has not.
    Node* before = Node::Create("Before");
    before->AddComponent<Probe>("before");
    Node* killer = Node::Create("Killer");
    auto* k = killer->AddComponent<Probe>("killer");
    Node* after = Node::Create("After");
    after->AddComponent<Probe>("after");
    app.RunFrames(1);
    Probe::journal.clear();

    bool stillReadable = false;
    k->onUpdate = [&] {
        Node::Destroy(before);
        Node::Destroy(after);
        Node::Destroy(killer);  // itself, while its Update is on the stack
        // Has to be read in here: by the time RunFrames returns, all three nodes are freed and the
        // pointers dangle.
        stillReadable = after->IsDestroyed() && k->IsDestroyed() && k->node() == killer;
    };
    app.RunFrames(1);
    EXPECT_TRUE(stillReadable);
    // It had its Update before the killer ran, then was destroyed, so LateUpdate is missing.
    // "after" loses its Update as well, since its turn had not come.
    EXPECT_EQ(Of("before"), (Lines{"Update", "OnDisable", "OnDestroy"}));
    EXPECT_EQ(Of("after"), (Lines{"OnDisable", "OnDestroy"}));
    EXPECT_EQ(Of("killer"), (Lines{"Update", "OnDisable", "OnDestroy"}));
    // All three are freed by the end of that same frame, the killer included, once its own Update
    // has returned.
    EXPECT_EQ(Probe::freed, 3);
    app.RunFrames(1);
    EXPECT_TRUE(scene->RootNodes().empty());
}

TEST_F(LifecycleTest, OnlyNodesMarkedToSurviveOutliveASceneChange) {
    Node* keep = Node::Create("Keep");
    Node* keepChild = Node::Create("KeepChild", keep);
    keepChild->AddComponent<Probe>("keep");
    Node::Create("Drop")->AddComponent<Probe>("drop");
    Node::DontDestroyOnLoad(keepChild);  // moves the whole root
    app.RunFrames(1);
    Probe::journal.clear();

    auto& sm = SceneManager::Instance();
    int next = sm.Register("LifecycleNext", [](SceneBuilder& b) { b.CreateRoot("Fresh"); });
    // Only asks for the change. The old scene still gets its Update and LateUpdate in the next
    // frame, which is why "drop" has both before OnDisable.
    ASSERT_TRUE(sm.LoadScene(next));
    app.RunFrames(1);  // the switch happens after this frame's updates

    ASSERT_NE(sm.ActiveScene(), nullptr);
    EXPECT_EQ(sm.ActiveScene()->name(), "LifecycleNext");
    EXPECT_EQ(Of("drop"), (Lines{"Update", "LateUpdate", "OnDisable", "OnDestroy"}));
    // Only "drop" was freed, so keepChild is still a valid pointer for the checks below.
    EXPECT_EQ(Probe::freed, 1);
    EXPECT_EQ(sm.FindNode("Drop"), nullptr);
    EXPECT_EQ(sm.FindNode("Keep/KeepChild"), keepChild);
    EXPECT_NE(sm.FindNode("Fresh"), nullptr);
    EXPECT_TRUE(keepChild->activeInHierarchy());
    app.RunFrames(1);
    // One pair of updates from the frame of the switch and one from the frame after. The surviving
    // component is not disabled, enabled or woken again on the way.
    EXPECT_EQ(Of("keep"), (Lines{"Update", "LateUpdate", "Update", "LateUpdate"}));
}

// Frees itself only after OnDestroy once it woke; counts the ones that did not.
class Tracked : public Component {
public:
    static inline int freedWithoutOnDestroy = 0;
    // The condition adds 1 only for a component that woke and got no OnDestroy; one that never
    // woke adds 0.
    ~Tracked() override { freedWithoutOnDestroy += awake_ && !destroyed_; }
    void Awake() override { awake_ = true; }
    void OnDestroy() override { destroyed_ = true; }

private:
    bool awake_ = false, destroyed_ = false;
};

class SpawnOnDestroy : public Component {
public:
    // Makes a new node, whose component wakes at once, while its own node is being torn down.
    void OnDestroy() override { Node::Create("Spawned")->AddComponent<Tracked>(); }
};

TEST_F(LifecycleTest, AnAwakeComponentIsNeverFreedWithoutOnDestroy) {
    struct Case {
        const char* name;
        // A plain function pointer, so the cases cannot capture the fixture and get the app as an
        // argument.
        void (*act)(test_support::HeadlessApp& app);
    };
    const Case cases[] = {
        {"made in OnDestroy while the scene is replaced",
         [](test_support::HeadlessApp& app) {
             Node::Create("Spawner")->AddComponent<SpawnOnDestroy>();
             // Replacing the scene destroys the spawner, whose OnDestroy then makes a node in the
             // middle of the change.
             app.LoadEmptyScene();
         }},
        {"moved under a node destroyed this frame",
         [](test_support::HeadlessApp&) {
             Node* parent = Node::Create("Parent");
             Node* moved = Node::Create("Moved");
             moved->AddComponent<Tracked>();
             Node::Destroy(parent);
             // The parent is destroyed but not yet freed, so the pointer is still good. Whatever
             // becomes of the moved node, it must not be freed along with the parent without its
             // OnDestroy.
             moved->SetParent(parent);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracked::freedWithoutOnDestroy = 0;
        c.act(app);
        // Gives the end-of-frame cleanup a chance to free the nodes; a wrong free is counted in
        // the destructor.
        app.RunFrames(2);
        EXPECT_EQ(Tracked::freedWithoutOnDestroy, 0) << "the frame loop still holds it and runs it next frame";
    }
}

TEST_F(LifecycleTest, GetComponentsInChildrenFollowsHierarchyOrder) {
    // Root
    //   A            (moved to the front after B was made)
    //     A1 (inactive)
    //       A1x
    //   B
    //     B1 (destroyed this frame)
    //     B2
    Node* root = Node::Create("Root");
    Node* b = Node::Create("B", root);
    Node* a = Node::Create("A", root);
    a->SetAsFirstSibling();
    Node* a1 = Node::Create("A1", a);
    Node* a1x = Node::Create("A1x", a1);
    Node* b1 = Node::Create("B1", b);
    Node* b2 = Node::Create("B2", b);
    for (Node* n : {root, a, a1, a1x, b, b1, b2}) n->AddComponent<Probe>(n->name());
    // A second probe on the same node. The results are listed by node name and not by tag, so it
    // shows as a second "Root".
    root->AddComponent<Probe>("Root#2");
    a1->SetActive(false);
    // Destroyed after its probe was added and with no frame run since, so B1 still exists in
    // memory but must not be found, even with inactive nodes included.
    Node::Destroy(b1);

    auto tags = [](const std::vector<Probe*>& found) {
        Lines out;
        for (auto* p : found) out.push_back(p->node()->name());
        return out;
    };
    struct Case {
        Node* from;
        bool includeInactive;
        Lines expected;
    };
    // Depth first, with siblings in their current order: A comes before B although it was made
    // later. An inactive starting node is itself left out when only active ones are asked for.
    const Case cases[] = {
        {root, true, {"Root", "Root", "A", "A1", "A1x", "B", "B2"}},
        {root, false, {"Root", "Root", "A", "B", "B2"}},
        {a1, true, {"A1", "A1x"}},
        {a1, false, {}},
        {a1x, false, {}},  // active itself, but under an inactive parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from->name() + (c.includeInactive ? " incl. inactive" : " active only"));
        EXPECT_EQ(tags(c.from->GetComponentsInChildren<Probe>(c.includeInactive)), c.expected);
        // The single lookup must agree with the head of the list, and return null where the list
        // is empty; both sides then compare as "".
        Probe* first = c.from->GetComponentInChildren<Probe>(c.includeInactive);
        EXPECT_EQ(first ? first->node()->name() : "", c.expected.empty() ? "" : c.expected.front());
    }
}

}  // namespace
}  // namespace engine
