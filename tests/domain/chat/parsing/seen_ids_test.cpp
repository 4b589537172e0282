#include "domain/chat/parsing/seen_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(SeenIds, an_id_is_new_once_and_its_copy_outlives_the_caller_text) {
  SeenIds seen;
  std::string id = "entry-1";
  const auto stored = seen.insert(id);
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->data(), id.data());
  id = "overwritten";
  EXPECT_EQ(*stored, "entry-1");
  EXPECT_FALSE(seen.insert("entry-1"));
  EXPECT_TRUE(seen.contains("entry-1"));
  EXPECT_FALSE(seen.contains("entry-2"));
  EXPECT_FALSE(seen.contains("entry-"));
  EXPECT_EQ(seen.size(), 1u);
}

TEST(SeenIds, empty_and_long_ids_are_ids_like_any_other) {
  SeenIds seen;
  EXPECT_FALSE(seen.contains(""));
  ASSERT_TRUE(seen.insert(""));
  EXPECT_TRUE(seen.contains(""));
  EXPECT_FALSE(seen.insert(""));
  // Longer than a quarter of a storage block: stored on its own.
  const std::string longId(40'000, 'x');
  const auto stored = seen.insert(longId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, longId);
  EXPECT_TRUE(seen.contains(longId));
  EXPECT_FALSE(seen.contains(std::string(39'999, 'x')));
}

TEST(SeenIds, growing_past_every_reserve_keeps_earlier_copies_and_answers) {
  // Far more ids than a storage block holds and than the first table has
  // slots, so both the blocks and the table grow many times.
  SeenIds seen;
  seen.reserve(4);
  std::vector<std::string_view> copies;
  for (int i = 0; i < 20'000; ++i) {
    const auto stored = seen.insert("uuid-" + std::to_string(i));
    ASSERT_TRUE(stored) << i;
    copies.push_back(*stored);
  }
  for (int i = 0; i < 20'000; ++i) {
    const std::string id = "uuid-" + std::to_string(i);
    EXPECT_EQ(copies[static_cast<std::size_t>(i)], id);
    EXPECT_FALSE(seen.insert(id)) << i;
  }
  EXPECT_FALSE(seen.contains("uuid-20000"));
  EXPECT_EQ(seen.size(), 20'000u);
}

TEST(IdMap, a_value_set_again_replaces_the_first_and_ids_keep_their_order) {
  IdMap<int> map;
  EXPECT_EQ(map.find("call-1"), nullptr);
  map.set("call-1", 1);
  map.set("call-2", 2);
  map.set("call-1", 10);
  ASSERT_NE(map.find("call-1"), nullptr);
  EXPECT_EQ(*map.find("call-1"), 10);
  EXPECT_TRUE(map.contains("call-2"));
  EXPECT_FALSE(map.contains("call-"));
  *map.find("call-2") -= 1;
  EXPECT_EQ(map.values(), (std::vector<int>{10, 1}));
  // Past every growth of the table, each id still finds its own value.
  for (int i = 0; i < 5'000; ++i) map.set("id-" + std::to_string(i), i);
  for (int i = 0; i < 5'000; ++i) {
    const int* value = map.find("id-" + std::to_string(i));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, i);
  }
  EXPECT_EQ(map.values().size(), 5'002u);
}

}  // namespace
}  // namespace vessa
