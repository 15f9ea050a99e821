/*
 * Exercises a collection that holds shared pointers in insertion order and finds them by 1-based
 * index or by an optional key that ignores case. Index and key are two views of the same items, so
 * adding, removing and clearing must keep both in step. The tests tell items apart by their id.
 */
#include "platform/com/keyed_collection.h"

#include "tests/support/com_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvalin::com {
namespace {

struct Thing {
    int id;
};

TEST(KeyedCollectionTest, ItemsByIndexAndKeyWithoutCase) {
    KeyedCollection<Thing> c;
    c.Add(std::make_shared<Thing>(Thing{1}), "Alpha");
    c.Add(std::make_shared<Thing>(Thing{2}));
    c.AddExisting(std::make_shared<Thing>(Thing{3}), "gamma");
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(1)->id, 1);
    EXPECT_EQ(c.Item(2)->id, 2);
    EXPECT_EQ(c.Item("ALPHA")->id, 1);
    EXPECT_EQ(c.Item(std::string("Gamma"))->id, 3);
    EXPECT_TRUE(c.ItemExists("alpha"));
    EXPECT_FALSE(c.ItemExists("beta"));
    // The second item was added without a key, yet the empty string does not find it: an empty key
    // means no key.
    EXPECT_FALSE(c.ItemExists(""));
    EXPECT_EQ(c.Key(1), "Alpha");
    EXPECT_EQ(c.Key(2), "");

    std::vector<int> ids;
    for (const auto& t : c) ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

TEST(KeyedCollectionTest, ErrorsOfTheOldCollection) {
    KeyedCollection<Thing> c;
    c.Add(std::make_shared<Thing>(Thing{1}), "a");
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Add(std::make_shared<Thing>(Thing{2}), "A"); }),
              err::kKeyAlreadyExists);
    EXPECT_EQ(c.Count(), 1);  // a refused Add leaves nothing behind
    // A bad index and an unknown key raise different errors, and Remove follows the same split as
    // Item.
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Item(0); }), err::kSubscriptOutOfRange);
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Item(2); }), err::kSubscriptOutOfRange);
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Item("b"); }), err::kInvalidProcedureCall);
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Item(""); }), err::kInvalidProcedureCall);
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Remove("b"); }), err::kInvalidProcedureCall);
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Remove(5); }), err::kSubscriptOutOfRange);
}

TEST(KeyedCollectionTest, RemoveFreesTheKeyAndShiftsIndexes) {
    KeyedCollection<Thing> c;
    c.Add(std::make_shared<Thing>(Thing{1}), "a");
    c.Add(std::make_shared<Thing>(Thing{2}), "b");
    c.Add(std::make_shared<Thing>(Thing{3}), "c");
    c.Remove("B");
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item(2)->id, 3);
    EXPECT_FALSE(c.ItemExists("b"));
    // Removing "b" left ids 1 and 3, and this Add appends 4. Once index 1 is removed, 3 and 4
    // remain, so "c" has to find the item now at index 1.
    c.Add(std::make_shared<Thing>(Thing{4}), "b");  // the key is free again
    c.Remove(1);
    EXPECT_FALSE(c.ItemExists("a"));
    EXPECT_EQ(c.Item("c")->id, 3);
    EXPECT_EQ(c.Item(2)->id, 4);
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_FALSE(c.ItemExists("c"));
}

TEST(KeyedCollectionTest, ItemsLiveWhileReferenced) {
    KeyedCollection<Thing> c;
    auto t = std::make_shared<Thing>(Thing{9});
    c.Add(t, "k");
    c.Clear();
    // A count of 1 shows that Clear dropped the collection's reference and left only the local
    // one.
    EXPECT_EQ(t.use_count(), 1);
    EXPECT_EQ(t->id, 9);
}

}  // namespace
}  // namespace corvalin::com
