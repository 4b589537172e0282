/*
 * Pins down how a Value picks its kind and compares, and how a ValueMap keeps its entries in order
 * and finds them by keys of mixed kinds.
 */
#include "engine/value.h"

#include <gtest/gtest.h>

namespace vessa::engine {
namespace {

TEST(ValueTest, constructors_pick_the_kind_a_caller_expects) {
  EXPECT_TRUE(Value().isNull());
  EXPECT_TRUE(Value(3).is<std::int64_t>());
  EXPECT_TRUE(Value(3u).is<std::int64_t>());
  EXPECT_TRUE(Value(true).is<bool>());
  // A string literal decays to a pointer, which converts to bool more readily than to std::string,
  // so the text kind has to be chosen on purpose.
  EXPECT_TRUE(Value("text").is<std::string>());
  EXPECT_TRUE(Value(2.5f).is<double>());
  EXPECT_EQ(Value(std::string_view("abc")).get<std::string>(), "abc");
}

TEST(ValueTest, access_to_the_wrong_kind_throws_or_yields_nothing) {
  const Value number = 5;
  EXPECT_THROW(number.get<std::string>(), std::bad_variant_access);
  EXPECT_EQ(number.getIf<std::string>(), nullptr);
  ASSERT_NE(number.getIf<std::int64_t>(), nullptr);
  EXPECT_EQ(*number.getIf<std::int64_t>(), 5);
}

TEST(ValueTest, equality_is_deep_and_kind_sensitive) {
  const Value a = ValueMap{{"list", ValueList{1, ValueMap{{"x", Bytes{1}}}}}};
  Value b = a;
  EXPECT_EQ(a, b);
  // Changes the byte deep inside b only. The value a must still hold Bytes{1}, so writes to a copy
  // may not reach the value it was copied from.
  b.get<ValueMap>().find("list")->get<ValueList>()[1].get<ValueMap>().insert("x", Bytes{2});
  EXPECT_NE(a, b);
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(ValueList{}), Value(ValueMap{}));
}

TEST(ValueMapTest, keeps_insertion_order_and_replaces_in_place) {
  ValueMap map;
  map.insert("b", 1);
  map.insert(2, "two");
  map.insert("a", 3);
  // The second "b" takes over slot 0 instead of adding a fourth entry, so the size stays 3.
  map.insert("b", 4);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.entries()[0], (ValueMap::Entry{"b", 4}));
  EXPECT_EQ(map.entries()[1], (ValueMap::Entry{2, "two"}));
  EXPECT_EQ(map.entries()[2], (ValueMap::Entry{"a", 3}));
}

TEST(ValueMapTest, lookups_by_any_key_and_by_text) {
  const ValueMap map{{"name", "box"}, {7, true}, {Value(), 1.5}};
  ASSERT_NE(map.find(7), nullptr);
  EXPECT_EQ(*map.find(7), Value(true));
  EXPECT_EQ(*map.find(Value()), Value(1.5));
  EXPECT_EQ(map.find("7"), nullptr);
  EXPECT_EQ(map["name"], Value("box"));
  EXPECT_TRUE(map["missing"].isNull());
}

}  // namespace
}  // namespace vessa::engine
