// Ref<T>: a kept pointer to a component that reads null from the moment the component or its
// node is destroyed, while the memory is still there until the end of the frame.
#include <gtest/gtest.h>

#include "engine/core/node.h"
#include "game/core/ref.h"
#include "support/headless_app.h"

namespace {

using game::Ref;

struct Part : engine::Component {};
struct Wheel : Part {};

class RefTest : public ::testing::Test {
protected:
    RefTest() { app.LoadEmptyScene(); }
    test_support::HeadlessApp app;
};

TEST_F(RefTest, ReadsNullAtOnceWhenItsComponentOrNodeIsDestroyedMidFrame) {
    engine::Node* car = engine::Node::Create("Car");
    auto* wheel = car->AddComponent<Wheel>();
    auto* body = car->AddComponent<Part>();
    engine::Node* trailer = engine::Node::Create("Trailer", car);
    auto* hitch = trailer->AddComponent<Part>();

    Ref<Wheel> wheelRef = wheel;
    Ref<Part> asPart = wheelRef;  // a reference to the base type follows the same object
    Ref<Part> bodyRef = body, hitchRef = hitch;
    ASSERT_EQ(wheelRef.get(), wheel);
    ASSERT_EQ(asPart.get(), wheel);

    engine::Node::Destroy(wheel);
    // Still in memory (destruction is deferred to the end of the frame), already gone for a Ref.
    ASSERT_EQ(car->components().size(), 2u) << "the node still holds both components";
    EXPECT_EQ(wheelRef.get(), nullptr);
    EXPECT_EQ(asPart.get(), nullptr);
    EXPECT_FALSE(wheelRef);
    EXPECT_TRUE(wheelRef.expired());
    EXPECT_TRUE(wheelRef == nullptr) << "a destroyed object compares equal to null";
    EXPECT_FALSE(wheelRef == wheel);
    EXPECT_EQ(bodyRef.get(), body) << "the other component of the node lives on";

    // A node takes every component under it along, children included.
    engine::Node::Destroy(car);
    EXPECT_EQ(bodyRef.get(), nullptr);
    EXPECT_EQ(hitchRef.get(), nullptr);
    app.RunFrames(1);
    EXPECT_EQ(bodyRef.get(), nullptr) << "and stays null once the memory is gone";
}

TEST_F(RefTest, ComparesByTheLiveObjectAndResets) {
    engine::Node* n = engine::Node::Create("Node");
    auto* a = n->AddComponent<Part>();
    auto* b = n->AddComponent<Part>();

    Ref<Part> none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.expired()) << "nothing was given, so nothing has gone";
    EXPECT_TRUE(none == nullptr);

    Ref<Part> ra = a, alsoA = a, rb = b;
    EXPECT_TRUE(ra);
    EXPECT_TRUE(ra == alsoA);
    EXPECT_TRUE(ra == a);
    EXPECT_TRUE(a == ra);
    EXPECT_FALSE(ra == rb);
    EXPECT_TRUE(ra != b);
    EXPECT_EQ(&*ra, a);
    EXPECT_EQ(ra.operator->(), a);

    ra.reset(b);
    EXPECT_TRUE(ra == rb);
    ra.reset();
    EXPECT_FALSE(ra);
    EXPECT_FALSE(ra.expired());

    // Two references to two objects that are both gone are equal: neither leads anywhere.
    alsoA = a;
    engine::Node::Destroy(a);
    engine::Node::Destroy(b);
    EXPECT_TRUE(alsoA == rb);
    EXPECT_TRUE(alsoA.expired());
    alsoA = nullptr;
    EXPECT_FALSE(alsoA.expired()) << "a new value clears the gone state";
}

}  // namespace
