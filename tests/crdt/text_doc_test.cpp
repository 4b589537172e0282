// The document library through its C interface, on its own.
#include <gtest/gtest.h>

#include <random>

#include "native_doc.h"

namespace vessa::test::crdt {
namespace {

// An update carrying one item of the given content (ref and encoded bytes)
// at the root text, from client 7.
std::string oneItemUpdate(uint8_t ref, const std::string& content) {
  std::string u = {1, 1, 7, 0, static_cast<char>(ref), 1, 8};
  u += "markdown";
  u += content;
  u.push_back(0);
  return u;
}

struct UndoCase {
  const char* name;
  std::function<void(NativeDoc&, NativeDoc& peer)> steps;
  std::vector<std::string> textsAfterEachUndo;  // the last undo returns false
};
void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class UndoHistoryTest : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoHistoryTest, undoes_only_local_steps_in_order) {
  NativeDoc doc;
  NativeDoc peer;
  GetParam().steps(doc, peer);
  for (const std::string& expected : GetParam().textsAfterEachUndo) {
    ASSERT_TRUE(doc.canUndo());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.text(), expected);
  }
  const std::string before = doc.text();
  EXPECT_FALSE(doc.canUndo());
  EXPECT_FALSE(doc.undo());
  EXPECT_EQ(doc.text(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoHistoryTest, ::testing::Values(
  UndoCase{"nothing_captured", [](NativeDoc&, NativeDoc&) {}, {}},
  UndoCase{"seed_is_not_undone", [](NativeDoc& d, NativeDoc&) { d.insert(0, "seeded"); d.remove(0, 1); }, {}},
  UndoCase{"peer_edits_are_not_undone", [](NativeDoc& d, NativeDoc& p) {
    p.replace(0, 0, "from peer");
    d.apply(p.diff(std::string(1, '\0')));
  }, {}},
  UndoCase{"edits_merge_until_stop_capturing", [](NativeDoc& d, NativeDoc&) {
    d.replace(0, 0, "a");
    d.replace(1, 0, "b");
    d.stopCapturing();
    d.stopCapturing();
    d.replace(2, 0, "c");
  }, {"ab", ""}},
  UndoCase{"replace_is_one_step_and_restores_seed_text", [](NativeDoc& d, NativeDoc&) {
    d.insert(0, "hello world");
    d.replace(0, 5, "HELLO");
    d.stopCapturing();
    d.replace(6, 5, "");
  }, {"HELLO world", "hello world"}},
  UndoCase{"peer_text_deleted_locally_comes_back", [](NativeDoc& d, NativeDoc& p) {
    p.insert(0, "peer text");
    d.apply(p.diff(std::string(1, '\0')));
    d.replace(0, 5, "");
    d.stopCapturing();
    d.replace(0, 0, "x");
  }, {"text", "peer text"}}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(UndoRedoTest, redo_reapplies_and_a_new_edit_drops_the_redo_step) {
  NativeDoc doc;
  doc.insert(0, "ab");
  doc.replace(1, 1, "X");
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.text(), "ab");
  ASSERT_TRUE(doc.canRedo());
  ASSERT_TRUE(doc.redo());
  EXPECT_EQ(doc.text(), "aX");
  ASSERT_TRUE(doc.undo());
  doc.replace(0, 0, "new");
  EXPECT_FALSE(doc.canRedo());
  EXPECT_FALSE(doc.redo());
  EXPECT_EQ(doc.text(), "newab");
}

TEST(TextIndexTest, characters_outside_the_basic_plane_count_two_units) {
  NativeDoc doc;
  doc.insert(0, "a\xF0\x9F\x98\x80" "b");
  doc.insert(3, "x");
  EXPECT_EQ(doc.text(), "a\xF0\x9F\x98\x80" "xb");
  doc.remove(1, 2);
  EXPECT_EQ(doc.text(), "axb");
  EXPECT_THROW(doc.insert(4, "y"), CallError);
  EXPECT_THROW(doc.remove(2, 2), CallError);
  EXPECT_EQ(doc.text(), "axb");
}

TEST(TextIndexTest, relative_position_follows_its_character_and_unknown_ones_do_not_resolve) {
  NativeDoc doc;
  doc.insert(0, "abc");
  const std::string atC = doc.relative(2);
  const std::string atEnd = doc.relative(3);
  doc.insert(0, "\xF0\x9F\x98\x80");
  doc.remove(3, 1);  // "b"
  EXPECT_EQ(doc.resolve(atC), 3u);
  EXPECT_EQ(doc.resolve(atEnd), 4u);
  const std::string unknownClient = {0, static_cast<char>(0x99), 0x01, 5, 0};
  EXPECT_EQ(doc.resolve(unknownClient), std::nullopt);
  EXPECT_THROW(doc.resolve(std::string{7}), CallError);
}

struct MalformedCase {
  const char* name;
  std::string update;
  const char* expectedMessage;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedUpdateTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedUpdateTest, is_refused_and_the_document_stays_usable) {
  NativeDoc doc;
  doc.insert(0, "kept");
  try {
    doc.apply(GetParam().update);
    FAIL() << "accepted";
  } catch (const CallError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expectedMessage), std::string::npos) << e.what();
  }
  EXPECT_EQ(doc.text(), "kept");
  doc.insert(4, "!");
  EXPECT_EQ(doc.text(), "kept!");
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedUpdateTest, ::testing::Values(
  MalformedCase{"empty", "", "ends early"},
  MalformedCase{"nested_type", oneItemUpdate(7, std::string{0}), "nested"},
  MalformedCase{"subdocument", oneItemUpdate(9, std::string{1, 'g', 0}), "subdocument"},
  MalformedCase{"unknown_content", oneItemUpdate(11, ""), "unknown content"},
  MalformedCase{"string_not_utf8", oneItemUpdate(4, std::string{2, '\xC3', '\x28'}), "UTF-8"},
  MalformedCase{"string_longer_than_update", oneItemUpdate(4, std::string{50, 'a'}), "ends early"},
  MalformedCase{"origin_in_own_future", std::string{1, 1, 7, 0, static_cast<char>(0x84), 7, 3, 1, 'a', 0}, "own future"}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedUpdateTest, every_truncation_of_a_real_update_is_refused) {
  NativeDoc source(42);
  source.insert(0, "hello \xF0\x9F\x98\x80");
  source.remove(1, 2);
  const std::string update = source.diff(std::string(1, '\0'));
  for (size_t n = 0; n < update.size(); ++n) {
    NativeDoc doc;
    EXPECT_THROW(doc.apply(update.substr(0, n)), CallError) << "prefix of " << n;
    EXPECT_EQ(doc.text(), "");
  }
  NativeDoc whole;
  whole.apply(update);
  EXPECT_EQ(whole.text(), source.text());
}

TEST(MalformedUpdateTest, mutated_updates_leave_the_text_alone_when_refused) {
  NativeDoc source(42);
  source.insert(0, "abc\r\ndef");
  source.replace(2, 3, "\xF0\x9F\x98\x80");
  source.remove(0, 1);
  const std::string update = source.diff(std::string(1, '\0'));
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string mutated = update;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) mutated[random() % mutated.size()] = static_cast<char>(random() % 256);
    NativeDoc doc;
    doc.insert(0, "mine");
    try {
      doc.apply(mutated);
    } catch (const CallError&) {
      EXPECT_EQ(doc.text(), "mine") << "round " << round;
    }
    doc.insert(0, "+");  // still usable either way
  }
}

// A forged struct claims this document's own client from clock 0 with a
// parent of another name; only its tail past the known clocks is new. Read
// as that other parent's, the tail would take in an item placed by it here,
// while every copy made from this document puts the tail, and so the item,
// in the text: the copies would read another text.
TEST(MalformedUpdateTest, a_known_struct_naming_another_parent_leaves_copies_alike) {
  NativeDoc doc(1);
  doc.insert(0, "seed text");
  doc.replace(2, 3, "xy");
  // Client 0: a NUL to the left of this client's clock 37.
  const std::string waiting = {1, 1, 0, 0, 0x44, 1, 37, 1, 0, 0};
  // Client 1 (this one), clock 0: 115 deleted clocks under the root "".
  const std::string forged = {1, 1, 1, 0, 1, 1, 0, 115, 0};
  doc.apply(waiting);
  doc.apply(forged);
  NativeDoc copy(2);
  copy.apply(doc.diff(std::string(1, '\0')));
  EXPECT_EQ(copy.text(), doc.text());
  EXPECT_EQ(doc.text(), "sexytext");
}

TEST(LocalUpdatesTest, carry_own_transactions_only_and_replay_the_text) {
  NativeDoc doc;
  NativeDoc peer;
  const std::string port = doc.subscribe();
  doc.insert(0, "seed text");
  doc.replace(0, 4, "SEED");
  doc.replace(0, 0, "");  // changes nothing, so sends nothing
  peer.insert(0, "peer ");
  doc.apply(peer.diff(std::string(1, '\0')));
  ASSERT_TRUE(doc.undo());
  ASSERT_TRUE(doc.redo());
  const auto updates = NativeDoc::take(port);
  EXPECT_EQ(updates.size(), 4u);
  NativeDoc replay;
  replay.apply(peer.diff(std::string(1, '\0')));
  for (const std::string& u : updates) replay.apply(u);
  EXPECT_EQ(replay.text(), doc.text());
  EXPECT_EQ(replay.stateVector(), doc.stateVector());
}

TEST(ReferenceCountTest, the_document_lives_until_its_last_reference_goes) {
  NativeDoc owner;
  owner.insert(0, "x");
  const std::string port = owner.subscribe();
  vessa_crdt_doc_increment_ref(owner.handle());
  vessa_crdt_doc_decrement_ref(owner.handle());
  EXPECT_EQ(owner.text(), "x");
  vessa_crdt_doc_increment_ref(owner.handle());  // the fixture's own release follows
  vessa_crdt_doc_decrement_ref(owner.handle());
  vessa_crdt_doc_decrement_ref(owner.handle());
  EXPECT_THROW(owner.text(), CallError);
  ASSERT_FALSE(Posts::byPort()[port].empty());
  EXPECT_EQ(Posts::byPort()[port].back(), std::string(1, static_cast<char>(VESSA_CRDT_STREAM_END)));
  vessa_crdt_doc_increment_ref(owner.handle());  // unknown now: ignored, so the destructor's release is too
}

struct CallCase {
  const char* name;
  int32_t id;
  std::string arguments;
  const char* expectedMessage;
};
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class RefusedCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(RefusedCallTest, answers_an_error_reply) {
  const std::string arguments = GetParam().arguments;
  size_t length = 0;
  uint8_t* reply = vessa_crdt_call(GetParam().id, reinterpret_cast<const uint8_t*>(arguments.data()), arguments.size(), &length);
  const std::string bytes(reinterpret_cast<const char*>(reply), length);
  vessa_crdt_free_reply(reply);
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(bytes[0], VESSA_CRDT_ERROR);
  EXPECT_NE(byteListReply(bytes.substr(1)).find(GetParam().expectedMessage), std::string::npos) << bytes;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedCallTest, ::testing::Values(
  CallCase{"unknown_function", 99, std::string(8, '\0'), "unknown function"},
  CallCase{"unknown_document", 7, std::string(8, '\x7f'), "unknown document"},
  CallCase{"arguments_cut_short", 4, std::string{5, 0, 0, 0, 'm'}, "end early"},
  CallCase{"origin_not_utf8", 4, std::string{1, 0, 0, 0, 'm', 1, 0, 0, 0, 1, 0, 0, 0, '\xff'}, "UTF-8"}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(AsyncCallTest, init_answers_on_its_port_and_a_sync_id_is_refused_there) {
  vessa_crdt_set_post(&Posts::post, nullptr);
  vessa_crdt_call_async(8, "init-port", nullptr, 0);
  vessa_crdt_call_async(7, "wrong-port", nullptr, 0);
  ASSERT_EQ(Posts::byPort()["init-port"].size(), 1u);
  EXPECT_EQ(Posts::byPort()["init-port"][0], std::string(1, static_cast<char>(VESSA_CRDT_OK)));
  ASSERT_EQ(Posts::byPort()["wrong-port"].size(), 1u);
  EXPECT_EQ(Posts::byPort()["wrong-port"][0][0], VESSA_CRDT_ERROR);
}

TEST(OutOfOrderTest, updates_apply_in_any_order_and_more_than_once) {
  NativeDoc a(1);
  NativeDoc b(2);
  const std::string aPort = a.subscribe();
  const std::string bPort = b.subscribe();
  a.insert(0, "one two");
  std::vector<std::string> all = NativeDoc::take(aPort);
  b.apply(all[0]);
  b.replace(3, 1, "\r\n");
  a.replace(0, 3, "ONE");
  b.remove(0, 1, "seed");
  for (const auto& u : NativeDoc::take(aPort)) all.push_back(u);
  const std::vector<std::string> fromB = NativeDoc::take(bPort);
  all.insert(all.end(), fromB.begin(), fromB.end());
  NativeDoc c(3);
  for (size_t i = all.size(); i-- > 0;) c.apply(all[i]);
  for (const auto& u : all) c.apply(u);
  for (const auto& u : fromB) a.apply(u);
  a.apply(b.diff(a.stateVector()));
  b.apply(a.diff(b.stateVector()));
  EXPECT_EQ(a.text(), b.text());
  EXPECT_EQ(c.text(), a.text());
  EXPECT_EQ(c.stateVector(), a.stateVector());
  EXPECT_EQ(c.text(), "ONE\r\ntwo");
}

}  // namespace
}  // namespace vessa::test::crdt
