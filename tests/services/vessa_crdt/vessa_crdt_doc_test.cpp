// Document objects on the main loop over the built native library.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/loop_test.h"
#include "services/vessa_crdt/vessa_crdt_doc.h"
#include "test_paths.h"

namespace vessa {
namespace {

class VessaCrdtDocTest : public test::LoopTest {
 protected:
  // GoogleTest runs this for every suite, and the parameterized fixtures below inherit it. The
  // static flag sets the path once per process, ahead of the first document that makes the bridge
  // load the library.
  static void SetUpTestSuite() {
    // The suite's program does not sit beside the library's lib/ folder.
    static const bool once = [] {
      NativeCrdtBridge::setSharedLibraryCandidates({test::programDirectoryPath() + "/lib/libvessa_crdt_native.so"});
      return true;
    }();
    (void)once;
  }

  std::shared_ptr<VessaCrdtDoc> newDoc() { return run(VessaCrdtDoc::create()); }

  // Forwards each replica's local updates to the other, as a session does.
  struct Link {
    StreamSubscription toB;
    StreamSubscription toA;
  };
  // Each callback holds the other document by shared pointer, so both replicas live as long as the
  // subscriptions do. The caller must keep the returned Link, and the loop runs once here so that
  // listening is in place before the first edit.
  Link link(const std::shared_ptr<VessaCrdtDoc>& a, const std::shared_ptr<VessaCrdtDoc>& b) {
    Link out{a->localUpdates().listen([b](const CrdtBytes& u) { b->applyUpdate(u); }),
             b->localUpdates().listen([a](const CrdtBytes& u) { a->applyUpdate(u); })};
    runUntilIdle();
    return out;
  }
  // The receiver's state vector says what it already has, so the update carries just what it
  // lacks. This goes one way; a full exchange needs a second call with the arguments swapped.
  static void syncFromTo(VessaCrdtDoc& from, VessaCrdtDoc& to) {
    to.applyUpdate(from.encodeStateAsUpdate(to.encodeStateVector()));
  }
};

// Equal futures mean every caller waits on one initialization. The bridge is shared by the whole
// process, so the load count stays at 1 however many documents were made before.
TEST_F(VessaCrdtDocTest, initialize_is_shared_and_create_gives_an_empty_local_document) {
  Future<void> first = VessaCrdtDoc::initialize();
  EXPECT_TRUE(VessaCrdtDoc::initialize() == first);
  auto doc = newDoc();
  EXPECT_TRUE(VessaCrdtDoc::initialize() == first);
  EXPECT_EQ(NativeCrdtBridge::shared().loadAttempts(), 1);
  EXPECT_EQ(doc->text(), "");
  EXPECT_EQ(doc->localOrigin(), "local");
  EXPECT_FALSE(doc->canUndo());
  EXPECT_FALSE(doc->canRedo());
}

struct Edit {
  bool onA;
  uint32_t index;
  uint32_t length;
  std::string text;
};
// Edits within one round are all made before any update is delivered, so edits on different
// replicas in the same round are concurrent. A new round starts with both replicas up to date.
struct ConvergeCase {
  const char* name;
  std::vector<std::vector<Edit>> rounds;  // the loop runs between rounds
  std::optional<std::string> expected;    // nullopt: concurrent, only equality is fixed
  size_t expectedUtf8Length;
};
void PrintTo(const ConvergeCase& c, std::ostream* os) { *os << c.name; }

class ConvergeTest : public VessaCrdtDocTest, public ::testing::WithParamInterface<ConvergeCase> {};

TEST_P(ConvergeTest, replicas_exchanging_local_updates_agree) {
  auto a = newDoc();
  auto b = newDoc();
  Link links = link(a, b);
  for (const auto& round : GetParam().rounds) {
    for (const Edit& e : round) (e.onA ? a : b)->replaceRangeUtf16(e.index, e.length, e.text);
    runUntilIdle();
  }
  EXPECT_EQ(a->text(), b->text());
  // Lengths here are UTF-8 bytes, while the edits' indexes count UTF-16 units.
  EXPECT_EQ(a->text().size(), GetParam().expectedUtf8Length);
  if (GetParam().expected) {
    EXPECT_EQ(a->text(), *GetParam().expected);
  }
  // Equal vectors show that both replicas have taken in the same operations, which equal text
  // alone would not prove.
  EXPECT_EQ(a->encodeStateVector(), b->encodeStateVector());
}

// In the concurrent delete, A removes "bcde" from "abcdef" while B puts Z between c and d. Z was
// not part of what A deleted, so it survives as "aZf". In the astral case the emoji takes units 0
// and 1, so index 2 lies just before the "!"; the result has 4 + 2 = 6 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ConvergeTest, ::testing::Values(
  ConvergeCase{"one_side_types", {{{true, 0, 0, "hello"}}, {{true, 5, 0, " world"}}}, "hello world", 11},
  ConvergeCase{"turns", {{{true, 0, 0, "ab"}}, {{false, 1, 0, "X"}}, {{true, 0, 1, ""}}}, "Xb", 2},
  ConvergeCase{"concurrent_inserts", {{{true, 0, 0, "left"}, {false, 0, 0, "right"}}}, std::nullopt, 9},
  ConvergeCase{"concurrent_delete_and_insert",
               {{{true, 0, 0, "abcdef"}}, {{true, 1, 4, ""}, {false, 3, 0, "Z"}}}, "aZf", 3},
  ConvergeCase{"astral_text", {{{true, 0, 0, "\xF0\x9F\x98\x80!"}}, {{false, 2, 0, "?"}}},
               "\xF0\x9F\x98\x80?!", 6}),
  [](const auto& info) { return std::string(info.param.name); });

// The expected texts are listed newest undo first; an empty list says that the steps left nothing
// to undo.
struct UndoCase {
  const char* name;
  std::function<void(VessaCrdtDoc& doc, VessaCrdtDoc& peer)> steps;
  std::vector<std::string> textsAfterEachUndo;
};
void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class UndoTest : public VessaCrdtDocTest, public ::testing::WithParamInterface<UndoCase> {};

// Edits made through replaceRangeUtf16 can be undone, while those given the "seed" origin and
// those arriving as updates cannot. Once the expected steps are used up, a further undo must
// return false and leave the text alone.
TEST_P(UndoTest, undo_takes_back_only_local_edits) {
  auto doc = newDoc();
  auto peer = newDoc();
  GetParam().steps(*doc, *peer);
  for (const std::string& expected : GetParam().textsAfterEachUndo) {
    ASSERT_TRUE(doc->canUndo());
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->text(), expected);
  }
  const std::string before = doc->text();
  EXPECT_FALSE(doc->canUndo());
  EXPECT_FALSE(doc->undo());
  EXPECT_EQ(doc->text(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoTest, ::testing::Values(
  UndoCase{"nothing_to_undo", [](VessaCrdtDoc&, VessaCrdtDoc&) {}, {}},
  UndoCase{"seed_stays", [](VessaCrdtDoc& d, VessaCrdtDoc&) {
    // Both the insert and the removal carry the seed origin, so neither becomes an undo step.
    d.insertAtUtf16(0, "xseed", "seed");
    d.removeRangeUtf16(0, 1, "seed");
  }, {}},
  UndoCase{"peer_text_stays", [](VessaCrdtDoc& d, VessaCrdtDoc& p) {
    p.replaceRangeUtf16(0, 0, "peer");
    d.applyUpdate(p.encodeStateAsUpdate(d.encodeStateVector()));
  }, {}},
  UndoCase{"local_edit_between_seed_and_peer", [](VessaCrdtDoc& d, VessaCrdtDoc& p) {
    // The text grows from "seed" to "seed mine" and, with the peer's edit, to "peer seed mine".
    // Undo then removes " mine" from the middle, although a newer remote edit came after it.
    d.insertAtUtf16(0, "seed", "seed");
    d.replaceRangeUtf16(4, 0, " mine");
    p.applyUpdate(d.encodeStateAsUpdate(p.encodeStateVector()));
    p.replaceRangeUtf16(0, 0, "peer ");
    d.applyUpdate(p.encodeStateAsUpdate(d.encodeStateVector()));
  }, {"peer seed"}},
  UndoCase{"stop_capturing_splits_steps", [](VessaCrdtDoc& d, VessaCrdtDoc&) {
    // "a" and "b" merge into one step, and stopCapturing makes "c" a step of its own. The second
    // stopCapturing in a row must not add an empty step, so two undos lead from "abc" to "ab" to
    // nothing.
    d.replaceRangeUtf16(0, 0, "a");
    d.replaceRangeUtf16(1, 0, "b");
    d.stopCapturing();
    d.stopCapturing();
    d.replaceRangeUtf16(2, 0, "c");
  }, {"ab", ""}}),
  [](const auto& info) { return std::string(info.param.name); });

TEST_F(VessaCrdtDocTest, redo_reapplies_an_undone_step_and_is_streamed) {
  auto doc = newDoc();
  std::vector<CrdtBytes> updates;
  auto subscription = doc->localUpdates().listen([&](const CrdtBytes& u) { updates.push_back(u); });
  // The loop runs so that the listener is in place before the edit; otherwise the first update
  // could be missed.
  runUntilIdle();
  doc->replaceRangeUtf16(0, 0, "abc");
  ASSERT_TRUE(doc->undo());
  EXPECT_TRUE(doc->canRedo());
  ASSERT_TRUE(doc->redo());
  EXPECT_FALSE(doc->canRedo());
  EXPECT_EQ(doc->text(), "abc");
  runUntilIdle();
  // The edit, the undo and the redo, each a transaction of this document.
  EXPECT_EQ(updates.size(), 3u);
  // Applying the three updates in order to an empty document must rebuild the text, so undo and
  // redo travel to other replicas like ordinary edits.
  auto replay = newDoc();
  for (const CrdtBytes& u : updates) replay->applyUpdate(u);
  EXPECT_EQ(replay->text(), "abc");
}

// The remote removal runs before the remote insert, both at remoteIndex; a zero count or an empty
// text skips its half.
struct PositionCase {
  const char* name;
  std::string text;
  uint32_t index;
  uint32_t remoteIndex;
  std::string remoteText;
  uint32_t remoteRemove;
  std::optional<uint32_t> expected;
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class RelativePositionTest : public VessaCrdtDocTest, public ::testing::WithParamInterface<PositionCase> {};

// The peer starts from a copy of the document, not from the same text typed again, because a
// position refers to a character of that shared history. The round trip is checked before the
// remote edit, so a later mismatch is due to that edit.
TEST_P(RelativePositionTest, follows_its_character_through_a_remote_edit) {
  const PositionCase& c = GetParam();
  auto doc = newDoc();
  auto peer = newDoc();
  doc->insertAtUtf16(0, c.text, "seed");
  syncFromTo(*doc, *peer);
  const CrdtBytes position = doc->relativePositionFromUtf16Index(c.index);
  ASSERT_EQ(doc->relativePositionToUtf16Index(position), std::optional<uint32_t>(c.index));
  if (c.remoteRemove > 0) peer->removeRangeUtf16(c.remoteIndex, c.remoteRemove, "seed");
  if (!c.remoteText.empty()) peer->insertAtUtf16(c.remoteIndex, c.remoteText, "seed");
  syncFromTo(*peer, *doc);
  EXPECT_EQ(doc->relativePositionToUtf16Index(position), c.expected);
  // The position's bytes mean the same in the peer.
  EXPECT_EQ(peer->relativePositionToUtf16Index(position), c.expected);
}

// Index 6 of "hello world" is the "w". Inserting the four units of "big " in front moves it to 10,
// and removing the first six units moves it to 0. An emoji in front adds two, so index 1 becomes
// 3.
INSTANTIATE_TEST_SUITE_P(Cases, RelativePositionTest, ::testing::Values(
  PositionCase{"insert_before_moves_it", "hello world", 6, 0, "big ", 0, 10u},
  PositionCase{"insert_after_leaves_it", "hello world", 6, 11, "!", 0, 6u},
  PositionCase{"astral_insert_counts_two", "ab", 1, 0, "\xF0\x9F\x98\x80", 0, 3u},
  PositionCase{"after_an_astral_character", "\xF0\x9F\x98\x80x", 2, 0, "z", 0, 3u},
  PositionCase{"removed_before_moves_back", "hello world", 6, 0, "", 6, 0u}),
  [](const auto& info) { return std::string(info.param.name); });

// Both documents read "text", yet the position names a character of the first one. The second must
// answer nothing rather than fall back on the number 2.
TEST_F(VessaCrdtDocTest, a_position_from_another_document_does_not_resolve) {
  auto doc = newDoc();
  auto other = newDoc();
  doc->insertAtUtf16(0, "text", "seed");
  other->insertAtUtf16(0, "text", "seed");
  EXPECT_EQ(other->relativePositionToUtf16Index(doc->relativePositionFromUtf16Index(2)), std::nullopt);
}

struct Utf16Case {
  const char* name;
  std::string text;
  uint32_t index;
  uint32_t length;
  std::string insert;
  std::string expected;
};
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16IndexTest : public VessaCrdtDocTest, public ::testing::WithParamInterface<Utf16Case> {};

TEST_P(Utf16IndexTest, indexes_count_utf16_units) {
  const Utf16Case& c = GetParam();
  auto doc = newDoc();
  doc->insertAtUtf16(0, c.text, "seed");
  doc->replaceRangeUtf16(c.index, c.length, c.insert);
  EXPECT_EQ(doc->text(), c.expected);
}

// In the first text "a" is unit 0, the emoji units 1 and 2, and "b" unit 3, so replacing two units
// at 1 gives "axb". The literals are split because a hex escape swallows every hex digit after it:
// "\x80b" would be read as a single escape.
INSTANTIATE_TEST_SUITE_P(Cases, Utf16IndexTest, ::testing::Values(
  Utf16Case{"astral_takes_two_units", "a\xF0\x9F\x98\x80" "b", 1, 2, "x", "axb"},
  Utf16Case{"insert_after_astral", "a\xF0\x9F\x98\x80" "b", 3, 0, "-", "a\xF0\x9F\x98\x80-b"},
  Utf16Case{"two_byte_utf8_is_one_unit", "\xC3\xA9t\xC3\xA9", 1, 1, "T", "\xC3\xA9T\xC3\xA9"},
  Utf16Case{"three_byte_utf8_is_one_unit", "\xE2\x82\xAC" "1", 1, 1, "2", "\xE2\x82\xAC" "2"}),
  [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  std::function<void(VessaCrdtDoc&)> call;
  std::string message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public VessaCrdtDocTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed call must leave both the text and the undo history as they were: the later edit still
// lands, and one undo takes back that edit alone.
TEST_P(FailureTest, raises_the_library_message_and_stays_usable) {
  auto doc = newDoc();
  doc->insertAtUtf16(0, "abc", "seed");
  try {
    GetParam().call(*doc);
    ADD_FAILURE() << "no error raised";
  } catch (const NativeCrdtError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_EQ(doc->text(), "abc");
  doc->replaceRangeUtf16(3, 0, "d");
  EXPECT_EQ(doc->text(), "abcd");
  EXPECT_TRUE(doc->undo());
  EXPECT_EQ(doc->text(), "abc");
}

// The text has three units, so index 3 is still a valid place to insert and 4 is the first that
// fails. The replace starts inside the text, but its end, 2 + 5 = 7, lies past it.
INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::Values(
  FailureCase{"empty_update", [](VessaCrdtDoc& d) { d.applyUpdate({}); }, "update ends early"},
  FailureCase{"cut_off_update", [](VessaCrdtDoc& d) { d.applyUpdate({5, 1}); }, "update ends early"},
  FailureCase{"insert_past_the_end", [](VessaCrdtDoc& d) { d.insertAtUtf16(4, "x", "seed"); },
              "index out of range"},
  FailureCase{"replace_past_the_end", [](VessaCrdtDoc& d) { d.replaceRangeUtf16(2, 5, "x"); },
              "range out of range"}),
  [](const auto& info) { return std::string(info.param.name); });

// Follows the reference count from 2, the document's own plus the one taken here, to 1 after both
// disposes and to 0 at the last release. The update stream ends at 0 and not before.
TEST_F(VessaCrdtDocTest, dispose_twice_releases_the_reference_once) {
  auto doc = newDoc();
  NativeCrdtBridge& bridge = NativeCrdtBridge::shared();
  const uint64_t handle = doc->handle();
  bool ended = false;
  auto subscription = doc->localUpdates().listen([](const CrdtBytes&) {}, nullptr, [&] { ended = true; });
  runUntilIdle();
  // A second holder: the document lives on only if dispose let go of one reference.
  bridge.retainDoc(handle);
  doc->dispose();
  doc->dispose();
  EXPECT_TRUE(doc->isDisposed());
  // The disposed wrapper refuses to work, while the bridge still answers for the same handle below
  // because the second reference keeps the native document alive.
  EXPECT_THROW(doc->text(), StateError);
  runUntilIdle();
  EXPECT_FALSE(ended);
  EXPECT_EQ(bridge.getString(handle), "");
  doc.reset();  // the destructor must not release again either
  runUntilIdle();
  EXPECT_FALSE(ended);
  bridge.releaseDoc(handle);
  // The end of the stream is delivered through the loop, so it has to run before the flag is
  // checked.
  runUntilIdle();
  EXPECT_TRUE(ended);
  EXPECT_THROW(bridge.getString(handle), NativeCrdtError);
}

// The handle is a plain number copied out beforehand, so the bridge can still be asked about it
// once the wrapper is gone; a throw shows the native document was freed.
TEST_F(VessaCrdtDocTest, the_destructor_releases_an_undisposed_document) {
  auto doc = newDoc();
  const uint64_t handle = doc->handle();
  doc.reset();
  EXPECT_THROW(NativeCrdtBridge::shared().getString(handle), NativeCrdtError);
}

}  // namespace
}  // namespace vessa
