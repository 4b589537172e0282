/*
 * Checks the small JSON states, such as a user's name and caret, that replicas tell each other.
 * applyUpdate merges entries by clock, sweep drops replicas not heard from for 30 s, encodeUpdate
 * writes entries out again, and remotePeersOf turns the states of the others into names, colours
 * and caret positions. A clock outlives the state it came with, so a repeated old message cannot
 * bring a removed replica back. Time is passed in as a value, so the tests need no waiting.
 */
#include "domain/vessa_crdt/awareness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/base64.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;

const MonoTime kStart{};

struct Entry {
  std::uint64_t client;
  std::uint64_t clock;
  std::string json;
};

// Writes an update by hand: the number of entries, then client, clock and JSON text for each. The
// text is not checked, so the tests can also send states that must be refused.
Bytes body(const std::vector<Entry>& entries) {
  YProtocolWriter writer;
  writer.writeVarUint(static_cast<std::int64_t>(entries.size()));
  for (const auto& entry : entries) {
    writer.writeVarUint(static_cast<std::int64_t>(entry.client));
    writer.writeVarUint(static_cast<std::int64_t>(entry.clock));
    writer.writeBytes(ByteView(reinterpret_cast<const std::uint8_t*>(entry.json.data()), entry.json.size()));
  }
  return writer.takeBytes();
}

// awareness_ is declared before changes_, so the registration is destroyed first, while the object
// it belongs to still exists. The own client id is 7, and entries with that id are treated
// differently below.
class AwarenessTest : public ::testing::Test {
 protected:
  AwarenessTest() {
    changes_ = awareness_.addListener([this] { ++changed_; });
  }
  Awareness awareness_{7};
  ListenerRegistration changes_;
  int changed_ = 0;
};

TEST_F(AwarenessTest, entries_are_taken_by_clock_and_the_own_state_is_never_taken_away) {
  awareness_.setLocalState({{"user", {{"name", "Linux"}}}}, kStart);
  awareness_.applyUpdate(body({{3, 2, R"({"user":{"name":"Ada"}})"}}), kStart);
  // One change comes from the local state and one from the entry of client 3.
  ASSERT_EQ(changed_, 2);
  // The rows build on one another, so their order matters. Removing client 3 keeps its clock at 2,
  // and clock 5 then brings it back. The last row names this replica: its state stays and its
  // clock goes from 1 to 2, which puts it ahead of the null that was sent.
  const struct {
    const char* what;
    Entry entry;
    bool held;
    std::uint64_t clock;
    bool changes;
  } cases[] = {
      {"the same clock with a state", {3, 2, R"({"user":{"name":"Eve"}})"}, true, 2, false},
      {"an older clock", {3, 1, "null"}, true, 2, false},
      {"the same clock with null removes", {3, 2, "null"}, false, 2, true},
      {"a newer clock brings it back", {3, 5, R"({"user":{}})"}, true, 5, true},
      {"null for this replica keeps its state", {7, 1, "null"}, true, 2, true},
  };
  for (const auto& c : cases) {
    const int before = changed_;
    awareness_.applyUpdate(body({c.entry}), kStart);
    EXPECT_EQ(awareness_.states().contains(c.entry.client), c.held) << c.what;
    EXPECT_EQ(awareness_.clockOf(c.entry.client), c.clock) << c.what;
    EXPECT_EQ(changed_ - before, c.changes ? 1 : 0) << c.what;
  }
  EXPECT_EQ(awareness_.states().at(7)["user"]["name"], "Linux");

  // A bad entry keeps those before it and tells no one.
  const int before = changed_;
  try {
    awareness_.applyUpdate(body({{9, 1, R"({"a":1})"}, {10, 1, "5"}}), kStart);
    ADD_FAILURE() << "a number is no state";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), "Awareness state must be a JSON object or null");
  }
  EXPECT_TRUE(awareness_.states().contains(9));
  EXPECT_FALSE(awareness_.states().contains(10));
  EXPECT_EQ(changed_, before);
  // One byte after the last entry makes the update malformed, even when it holds no entries.
  Bytes trailing = body({});
  trailing.push_back(0);
  EXPECT_THROW(awareness_.applyUpdate(trailing, kStart), FormatError);
  awareness_.applyUpdate(body({}), kStart);
  EXPECT_EQ(changed_, before) << "no entries change nothing";
}

TEST_F(AwarenessTest, the_update_carries_each_clock_and_state_and_silent_replicas_go_after_30_s) {
  awareness_.setLocalState({{"user", {{"name", "Linux"}, {"color", "hsl(228, 70%, 50%)"}}}, {"cursor", nullptr}},
                           kStart);
  // Client 4 is unknown here, but it is written with clock 0 and null instead of being left out.
  // The first local state has clock 1.
  EXPECT_EQ(awareness_.encodeUpdate({7, 4}),
            body({{7, 1, R"j({"user":{"name":"Linux","color":"hsl(228, 70%, 50%)"},"cursor":null})j"}, {4, 0, "null"}}));

  awareness_.applyUpdate(body({{3, 1, "{}"}}), kStart + milliseconds(100));
  // An age of exactly 30 s is enough to be dropped: client 7, seen at 0, goes now, and client 3,
  // seen at 100 ms, goes at 30,100 ms. Client 7 is this replica, so even the own state has to be
  // renewed to stay.
  awareness_.sweep(kStart + milliseconds(30'000));
  EXPECT_FALSE(awareness_.states().contains(7)) << "seen 30 s before";
  EXPECT_TRUE(awareness_.states().contains(3)) << "seen 29.9 s before";
  awareness_.sweep(kStart + milliseconds(30'100));
  EXPECT_TRUE(awareness_.states().empty());
  // The sweep took the state but kept clock 1, so the same entry no longer counts as new.
  awareness_.applyUpdate(body({{3, 1, "{}"}}), kStart + milliseconds(30'200));
  EXPECT_TRUE(awareness_.states().empty()) << "only a newer clock brings it back";
}

TEST(RemotePeersTest, peers_fall_back_to_their_names_colour_and_resolve_their_caret) {
  EXPECT_EQ(markdownCollabColorCss("Linux"), "hsl(228, 70%, 50%)");
  EXPECT_EQ(markdownCollabColorCss(""), "hsl(0, 70%, 50%)");
  EXPECT_EQ(markdownCollabColorCss("abc"), "hsl(234, 70%, 50%)");

  Awareness awareness(1);
  awareness.setLocalState({{"user", {{"name", "Linux"}}}}, kStart);
  const std::string head = base64Encode(std::string("\x01\x02", 2));
  // The entries arrive as 40, 12, 30 and come out ordered by client id, without replica 1 itself.
  // A missing name or one that is not text becomes empty, and a caret that is not text or not
  // base64 becomes unset, but the peer stays in the list.
  awareness.applyUpdate(body({{40, 1, R"({"cursor":{"head":"not base64!"}})"},
                              {12, 1, R"({"user":{"name":"Ada","color":"#f80"},"cursor":{"head":")" + head + R"("}})"},
                              {30, 1, R"({"user":{"name":5},"cursor":{"head":7}})"}}),
                        kStart);
  // Stands in for the document: the decoded bytes 1 and 2 resolve to offset 17, and other
  // positions are not found.
  const auto peers = remotePeersOf(awareness, [](const Bytes& position) -> std::optional<int> {
    return position == Bytes{1, 2} ? std::optional<int>(17) : std::nullopt;
  });
  EXPECT_EQ(peers, (std::vector<RemotePeer>{{12, "Ada", "#f80", 17},
                                            {30, "", "hsl(0, 70%, 50%)", std::nullopt},
                                            {40, "", "hsl(0, 70%, 50%)", std::nullopt}}));
}

}  // namespace
}  // namespace vessa
