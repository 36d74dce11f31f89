#include "engine/render/lru_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace engine::render {
namespace {

TEST(LruCacheTest, EvictsLeastRecentlyUsedByCountAndBytes) {
    LruCache<int> cache(3, 100);
    cache.Insert("a", 1, 10);
    cache.Insert("b", 2, 10);
    cache.Insert("c", 3, 10);
    ASSERT_NE(cache.Find("a"), nullptr);  // a is now the most recent
    cache.Insert("d", 4, 10);             // over the count: b goes
    EXPECT_EQ(cache.Find("b"), nullptr);
    EXPECT_EQ(*cache.Find("a"), 1);

    cache.Insert("big", 5, 85);  // over the bytes: the oldest go until it fits
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Bytes(), 95u);
    EXPECT_NE(cache.Find("a"), nullptr);

    cache.Insert("huge", 6, 500);  // alone over the limit, it still stays
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(*cache.Find("huge"), 6);
}

TEST(LruCacheTest, ReplacingAKeyReleasesTheOldValue) {
    LruCache<std::shared_ptr<int>> cache(4, 100);
    auto first = std::make_shared<int>(1);
    cache.Insert("k", first, 40);
    cache.Insert("k", std::make_shared<int>(2), 30);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(cache.Bytes(), 30u);
    EXPECT_EQ(**cache.Find("k"), 2);
}

}  // namespace
}  // namespace engine::render
