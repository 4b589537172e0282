/*
 * Checks how views of a remote file share its bytes through leases. A test acquires a lease for a
 * host and path, stores bytes with their size and modification time, and then asks other leases
 * what they may read. While a lease is open, a later one reads without naming an identity. After
 * the last closes, the bytes are given only for a matching size and time, and they count against a
 * budget. Each test makes its own cache, so nothing carries over between them.
 */
#include "state/file_preview/remote_content_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace vessa {
namespace {

std::shared_ptr<const Bytes> bytesOf(std::size_t size, std::uint8_t fill = 'x') {
  return std::make_shared<const Bytes>(size, fill);
}

constexpr std::int64_t kMiB = 1 << 20;

TEST(RemoteContentCache, a_second_view_of_a_file_takes_the_bytes_the_first_holds) {
  auto cache = std::make_shared<RemoteContentCache>();
  auto first = cache->acquire("h", "/a.pdf");
  EXPECT_EQ(first->read(), nullptr) << "nothing held yet";
  const auto bytes = bytesOf(10);
  first->store(bytes, {10, 100});
  // Comparing shared pointers checks for the same object, so equal bytes in another buffer would
  // not pass.
  EXPECT_EQ(first->read(), bytes) << "what a lease stored it vouches for";
  auto second = cache->acquire("h", "/a.pdf");
  EXPECT_EQ(second->read(), bytes);
  EXPECT_EQ(cache->acquire("h", "/b.pdf")->read(), nullptr);
}

TEST(RemoteContentCache, a_reopened_file_is_taken_only_for_its_size_and_time) {
  auto cache = std::make_shared<RemoteContentCache>();
  const auto bytes = bytesOf(10);
  // The temporary lease dies at the end of this statement, so from here on no view is open and the
  // cache alone keeps the bytes.
  cache->acquire("h", "/a.pdf")->store(bytes, {10, 100});
  EXPECT_TRUE(cache->holds({"h", "/a.pdf"})) << "kept after the last view closed";

  auto reopened = cache->acquire("h", "/a.pdf");
  EXPECT_EQ(reopened->read(), nullptr) << "a fresh view vouches for nothing it did not see";
  EXPECT_EQ(reopened->read(RemoteContentIdentity{10, 100}), bytes);
  EXPECT_EQ(reopened->read(RemoteContentIdentity{10, 101}), nullptr) << "a changed time reads again";
  EXPECT_EQ(reopened->read(RemoteContentIdentity{11, 100}), nullptr);
  EXPECT_EQ(reopened->read(RemoteContentIdentity{10, std::nullopt}), nullptr) << "an unknown time never matches";
  // Size 10 is the same as before, so only the time 101 separates the new content from the old.
  const auto newer = bytesOf(10, 'y');
  reopened->store(newer, {10, 101});
  EXPECT_EQ(reopened->read(RemoteContentIdentity{10, 101}), newer);
}

TEST(RemoteContentCache, bytes_of_an_unknown_time_leave_with_their_last_view) {
  auto cache = std::make_shared<RemoteContentCache>();
  auto lease = cache->acquire("h", "/a.pdf");
  lease->store(bytesOf(10), {10, std::nullopt});
  lease->release();
  EXPECT_FALSE(cache->holds({"h", "/a.pdf"}));
  EXPECT_EQ(lease->read(), nullptr) << "a released lease reads nothing";
}

TEST(RemoteContentCache, released_bytes_stay_within_the_budget_the_oldest_leaving_first) {
  auto cache = std::make_shared<RemoteContentCache>();
  // Each lease closes with its statement, so the three files become unleased in turn. Together
  // they make 90 MiB, and dropping /1 leaves the 60 MiB checked below.
  for (const char* path : {"/1", "/2", "/3"}) cache->acquire("h", path)->store(bytesOf(30 * kMiB), {30 * kMiB, 1});
  EXPECT_EQ(cache->unleasedBytes(), 60 * kMiB);
  EXPECT_FALSE(cache->holds({"h", "/1"}));
  EXPECT_TRUE(cache->holds({"h", "/2"}));
  EXPECT_TRUE(cache->holds({"h", "/3"}));

  // Bytes a view holds never count and never leave.
  auto held = cache->acquire("h", "/big");
  held->store(bytesOf(100 * kMiB), {100 * kMiB, 1});
  EXPECT_TRUE(cache->holds({"h", "/big"}));
  EXPECT_EQ(cache->unleasedBytes(), 60 * kMiB);
}

TEST(RemoteContentCache, a_lease_released_twice_gives_back_one_view) {
  auto cache = std::make_shared<RemoteContentCache>();
  auto first = cache->acquire("h", "/a");
  auto second = cache->acquire("h", "/a");
  second->store(bytesOf(5), {5, 1});
  first->release();
  // Two leases are open, so one release leaves one. If this repeat counted again, the bytes would
  // pass for unleased and the total would read 5 instead of 0 while the second view still uses
  // them.
  first->release();
  EXPECT_EQ(cache->unleasedBytes(), 0) << "the second view still holds the bytes";
  second.reset();
  EXPECT_EQ(cache->unleasedBytes(), 5);
  EXPECT_EQ(toString(RemoteContentIdentity{5, 1}), "RemoteContentIdentity(size: 5, mtime: 1)");
}

}  // namespace
}  // namespace vessa
