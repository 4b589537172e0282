// The library against the reference Yjs replica in node: the same bytes for
// the same edits, and convergence under concurrent edits exchanged in any
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "native_doc.h"
#include "yjs_peer.h"

namespace vessa::test::crdt {
namespace {

const std::string kEmpty(1, '\0');
const std::string kEmoji = "\xF0\x9F\x98\x80";

class YjsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!YjsPeer::available()) GTEST_SKIP() << "no node or no yjs in " << YjsPeer::folder() << " (run scripts/install-web-assets.sh)";
    peer_ = std::make_unique<YjsPeer>();
  }
  std::unique_ptr<YjsPeer> peer_;
};

// UTF-16 offsets of the code point starts of a UTF-8 text, and its end.
std::vector<uint32_t> boundaries(const std::string& text) {
  std::vector<uint32_t> out;
  uint32_t units = 0;
  for (size_t i = 0; i < text.size();) {
    out.push_back(units);
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    units += n == 4 ? 2 : 1;
    i += n;
  }
  out.push_back(units);
  return out;
}

// One edit, made the same way on both replicas.
struct Step {
  enum Kind { insert, remove, replace, undo, redo, stop } kind;
  uint32_t index = 0;
  uint32_t length = 0;
  std::string text;
  std::string origin = "local";
};

Step ins(uint32_t i, std::string t, std::string origin = "local") { return {Step::insert, i, 0, std::move(t), std::move(origin)}; }
Step del(uint32_t i, uint32_t n, std::string origin = "local") { return {Step::remove, i, n, "", std::move(origin)}; }
Step rep(uint32_t i, uint32_t n, std::string t) { return {Step::replace, i, n, std::move(t)}; }
Step undoStep() { return {Step::undo}; }
Step redoStep() { return {Step::redo}; }
Step stopStep() { return {Step::stop}; }

struct ScriptCase {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class SameBytesTest : public YjsTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SameBytesTest, updates_state_vectors_and_positions_equal_yjs) {
  constexpr uint64_t client = 3141592;
  NativeDoc ours(client);
  PeerDoc theirs(*peer_, 1, client);
  const std::string port = ours.subscribe();
  std::vector<std::string> midVectors;
  for (size_t s = 0; s < GetParam().steps.size(); ++s) {
    const Step& step = GetParam().steps[s];
    SCOPED_TRACE("step " + std::to_string(s));
    switch (step.kind) {
      case Step::insert: ours.insert(step.index, step.text, step.origin); theirs.insert(step.index, step.text, step.origin); break;
      case Step::remove: ours.remove(step.index, step.length, step.origin); theirs.remove(step.index, step.length, step.origin); break;
      case Step::replace: ours.replace(step.index, step.length, step.text); theirs.replace(step.index, step.length, step.text); break;
      case Step::undo: EXPECT_EQ(ours.undo(), theirs.undo()); break;
      case Step::redo: EXPECT_EQ(ours.redo(), theirs.redo()); break;
      case Step::stop: ours.stopCapturing(); theirs.stopCapturing(); break;
    }
    EXPECT_EQ(toHex(ours.text()), toHex(theirs.text()));
    const auto mine = NativeDoc::take(port);
    const auto reference = theirs.takeLocal();
    ASSERT_EQ(mine.size(), reference.size());
    for (size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(toHex(mine[i]), toHex(reference[i]));
    EXPECT_EQ(toHex(ours.stateVector()), toHex(theirs.stateVector()));
    midVectors.push_back(ours.stateVector());
  }
  EXPECT_EQ(toHex(ours.diff(kEmpty)), toHex(theirs.diff(kEmpty)));
  for (const std::string& sv : midVectors) EXPECT_EQ(toHex(ours.diff(sv)), toHex(theirs.diff(sv)));
  const std::string text = ours.text();
  const uint32_t units = boundaries(text).back();
  for (uint32_t i = 0; i <= units; ++i) {
    EXPECT_EQ(toHex(ours.relative(i)), toHex(theirs.relative(i))) << "index " << i;
    EXPECT_EQ(ours.resolve(ours.relative(i)), theirs.resolve(ours.relative(i)));
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SameBytesTest, ::testing::Values(
  ScriptCase{"typing_merges_into_one_run", {ins(0, "h"), ins(1, "e"), ins(2, "l"), ins(3, "l"), ins(4, "o"), del(1, 3), ins(1, "ipp")}},
  ScriptCase{"emoji_and_crlf", {ins(0, "a" + kEmoji + "\r\nb" + kEmoji), del(1, 2), ins(3, kEmoji), rep(0, 3, "\r\n"), del(2, 2)}},
  ScriptCase{"cut_surrogate_pair", {ins(0, "x" + kEmoji + "y"), del(2, 1), ins(1, "z")}},
  ScriptCase{"insert_after_deleted_text", {ins(0, "abcdef", "seed"), del(2, 2, "seed"), ins(2, "XY"), del(0, 6), ins(0, "!")}},
  ScriptCase{"undo_redo_of_replacements", {ins(0, "one two three", "seed"), rep(4, 3, "2"), stopStep(), rep(0, 3, "1"), undoStep(),
                                          undoStep(), redoStep(), stopStep(), stopStep(), rep(6, 5, ""), undoStep(), redoStep(),
                                          undoStep(), undoStep(), undoStep()}},
  ScriptCase{"undo_restores_seed_text_as_new_items", {ins(0, "seeded text", "seed"), del(0, 7), rep(2, 1, "X"), undoStep(),
                                                     redoStep(), undoStep(), ins(0, ">", "seed"), redoStep()}}),
  [](const auto& info) { return std::string(info.param.name); });

// A replica of either kind, for the differential runs.
struct Replica {
  std::function<void(uint32_t, uint32_t, const std::string&)> replace;
  std::function<void(uint32_t, const std::string&)> seed;
  std::function<bool()> undo;
  std::function<void()> stop;
  std::function<void(const std::string&)> apply;
  std::function<std::string()> text;
  std::function<std::string()> stateVector;
  std::function<std::string(const std::string&)> diff;
  std::function<std::vector<std::string>()> take;
};

class DifferentialTest : public YjsTest, public ::testing::WithParamInterface<int> {};

TEST_P(DifferentialTest, concurrent_edits_exchanged_in_any_order_converge) {
  std::mt19937 random(static_cast<unsigned>(GetParam()));
  NativeDoc a(100 + static_cast<uint64_t>(GetParam()));
  NativeDoc b(50);
  PeerDoc n(*peer_, 7, 75);
  const std::string aPort = a.subscribe();
  const std::string bPort = b.subscribe();
  auto native = [](NativeDoc& d, std::string port) {
    return Replica{[&d](uint32_t i, uint32_t l, const std::string& t) { d.replace(i, l, t); },
                   [&d](uint32_t i, const std::string& t) { d.insert(i, t, "seed"); },
                   [&d] { return d.undo(); }, [&d] { d.stopCapturing(); },
                   [&d](const std::string& u) { d.apply(u); }, [&d] { return d.text(); },
                   [&d] { return d.stateVector(); }, [&d](const std::string& sv) { return d.diff(sv); },
                   [port] { return NativeDoc::take(port); }};
  };
  std::vector<Replica> replicas = {native(a, aPort), native(b, bPort),
                                   Replica{[&n](uint32_t i, uint32_t l, const std::string& t) { n.replace(i, l, t); },
                                           [&n](uint32_t i, const std::string& t) { n.insert(i, t, "seed"); },
                                           [&n] { return n.undo(); }, [&n] { n.stopCapturing(); },
                                           [&n](const std::string& u) { n.apply(u); }, [&n] { return n.text(); },
                                           [&n] { return n.stateVector(); }, [&n](const std::string& sv) { return n.diff(sv); },
                                           [&n] { return n.takeLocal(); }}};
  const std::vector<std::string> snippets = {"a", "bc", kEmoji, "\r\n", "x" + kEmoji + "y", "\xC3\xA9", "line\r\n"};
  std::vector<std::vector<std::string>> inbox(replicas.size());
  for (int round = 0; round < 25; ++round) {
    for (size_t r = 0; r < replicas.size(); ++r) {
      Replica& rep = replicas[r];
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits; ++e) {
        const auto cuts = boundaries(rep.text());
        const uint32_t at = random() % 4 == 0 ? 0 : cuts[random() % cuts.size()];
        const auto after = std::find(cuts.begin(), cuts.end(), at);
        const size_t room = static_cast<size_t>(cuts.end() - after) - 1;
        const uint32_t end = room == 0 ? at : *(after + static_cast<std::ptrdiff_t>(random() % std::min<size_t>(room + 1, 4)));
        switch (random() % 6) {
          case 0: rep.seed(at, snippets[random() % snippets.size()]); break;
          case 1: rep.undo(); break;
          case 2: rep.stop(); [[fallthrough]];
          default: rep.replace(at, end - at, random() % 3 == 0 ? "" : snippets[random() % snippets.size()]); break;
        }
      }
      std::vector<std::string> updates = rep.take();
      if (updates.size() > 1 && random() % 3 == 0) updates = {n.merge(updates)};
      for (size_t o = 0; o < replicas.size(); ++o) {
        if (o == r) continue;
        for (const auto& u : updates) {
          inbox[o].push_back(u);
          if (random() % 4 == 0) inbox[o].push_back(u);
        }
      }
    }
    // Deliver a shuffled share of each inbox; the rest waits, so that some
    // updates arrive before the ones they build on.
    for (size_t o = 0; o < replicas.size(); ++o) {
      std::shuffle(inbox[o].begin(), inbox[o].end(), random);
      const size_t keep = inbox[o].empty() ? 0 : random() % (inbox[o].size() / 2 + 1);
      for (size_t i = keep; i < inbox[o].size(); ++i) replicas[o].apply(inbox[o][i]);
      inbox[o].resize(keep);
    }
  }
  for (size_t o = 0; o < replicas.size(); ++o) {
    for (const auto& u : inbox[o]) replicas[o].apply(u);
  }
  // Every update has reached every replica, the late ones after those that
  // build on them: what waited must have been applied by now.
  for (size_t r = 1; r < replicas.size(); ++r) {
    EXPECT_EQ(toHex(replicas[r].text()), toHex(replicas[0].text())) << "replica " << r << " before the sync";
    EXPECT_EQ(toHex(replicas[r].stateVector()), toHex(replicas[0].stateVector())) << "replica " << r << " before the sync";
  }
  for (auto& to : replicas) {
    for (auto& from : replicas) {
      if (&to != &from) to.apply(from.diff(to.stateVector()));
    }
  }
  for (size_t r = 1; r < replicas.size(); ++r) {
    EXPECT_EQ(toHex(replicas[r].text()), toHex(replicas[0].text())) << "replica " << r;
    EXPECT_EQ(toHex(replicas[r].stateVector()), toHex(replicas[0].stateVector())) << "replica " << r;
  }
  for (auto& to : replicas) {
    for (auto& from : replicas) {
      const std::string text = to.text();
      const std::string sv = to.stateVector();
      to.apply(from.diff(sv));
      EXPECT_EQ(to.text(), text);
      EXPECT_EQ(to.stateVector(), sv);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest, ::testing::Range(1, 13));

class MirrorTest : public YjsTest, public ::testing::WithParamInterface<int> {};

// Our replica and a Yjs twin share a client id, take the same peer updates in
// the same order and make the same edits: every update they send, and their
// whole state, must be the same bytes.
TEST_P(MirrorTest, a_twin_with_the_same_history_sends_the_same_bytes) {
  std::mt19937 random(static_cast<unsigned>(GetParam()));
  PeerDoc source(*peer_, 20, 900);
  NativeDoc ours(77);
  PeerDoc twin(*peer_, 21, 77);
  const std::string port = ours.subscribe();
  const std::vector<std::string> snippets = {"a", "bc", kEmoji, "\r\n", "\xC3\xA9z"};
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string text = ours.text();
    const auto cuts = boundaries(text);
    const size_t from = random() % cuts.size();
    const size_t to = std::min(cuts.size() - 1, from + random() % 3);
    const std::string snippet = snippets[random() % snippets.size()];
    switch (random() % 7) {
      case 0:
      case 1: {
        source.apply(twin.diff(source.stateVector()));
        const auto sourceCuts = boundaries(source.text());
        const size_t at = random() % sourceCuts.size();
        const size_t end = std::min(sourceCuts.size() - 1, at + random() % 3);
        source.replace(sourceCuts[at], sourceCuts[end] - sourceCuts[at], snippet);
        for (const auto& u : source.takeLocal()) {
          ours.apply(u);
          twin.apply(u);
        }
        break;
      }
      case 2: EXPECT_EQ(ours.undo(), twin.undo()); break;
      case 3: EXPECT_EQ(ours.redo(), twin.redo()); break;
      case 4: ours.stopCapturing(); twin.stopCapturing(); break;
      case 5: ours.insert(cuts[from], snippet, "seed"); twin.insert(cuts[from], snippet, "seed"); break;
      default:
        ours.replace(cuts[from], cuts[to] - cuts[from], snippet);
        twin.replace(cuts[from], cuts[to] - cuts[from], snippet);
        break;
    }
    ASSERT_EQ(toHex(ours.text()), toHex(twin.text()));
    const auto mine = NativeDoc::take(port);
    const auto reference = twin.takeLocal();
    ASSERT_EQ(mine.size(), reference.size());
    for (size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(toHex(mine[i]), toHex(reference[i]));
    ASSERT_EQ(toHex(ours.stateVector()), toHex(twin.stateVector()));
  }
  EXPECT_EQ(toHex(ours.diff(kEmpty)), toHex(twin.diff(kEmpty)));
}

INSTANTIATE_TEST_SUITE_P(Seeds, MirrorTest, ::testing::Range(1, 9));

TEST_F(YjsTest, relative_positions_resolve_to_the_same_character_on_both_sides) {
  NativeDoc ours(11);
  PeerDoc theirs(*peer_, 2, 22);
  ours.insert(0, "ab" + kEmoji + "cd\r\nef");
  theirs.apply(ours.diff(kEmpty));
  // Made on each side for each character: units 0, 1, 2 (emoji), 4, 5, ...
  const std::vector<uint32_t> starts = {0, 1, 2, 4, 5, 6, 7, 8};
  std::vector<std::string> positions;
  for (uint32_t i : starts) {
    positions.push_back(ours.relative(i));
    positions.push_back(theirs.relative(i));
  }
  ours.replace(0, 1, kEmoji + "X");
  theirs.replace(4, 2, "");
  theirs.insert(8, "tail", "seed");
  ours.replace(7, 0, "\r\n");
  ours.apply(theirs.diff(ours.stateVector()));
  theirs.apply(ours.diff(theirs.stateVector()));
  ASSERT_EQ(ours.text(), theirs.text());
  for (const std::string& p : positions) {
    EXPECT_EQ(ours.resolve(p), theirs.resolve(p)) << toHex(p);
  }
  // The emoji, untouched by both, is still found behind the first edit.
  EXPECT_EQ(ours.resolve(positions[4]), 4u);
}

TEST_F(YjsTest, undo_on_one_side_undoes_only_its_own_edits_on_both) {
  NativeDoc ours(5);
  PeerDoc theirs(*peer_, 3, 6);
  ours.insert(0, "shared", "seed");
  theirs.apply(ours.diff(kEmpty));
  ours.replace(0, 0, "A");
  theirs.replace(6, 0, "B");
  theirs.stopCapturing();
  theirs.replace(0, 1, "");  // deletes the seed's "s"
  ours.apply(theirs.diff(ours.stateVector()));
  theirs.apply(ours.diff(theirs.stateVector()));
  ASSERT_EQ(ours.text(), "AharedB");
  ASSERT_TRUE(ours.undo());
  EXPECT_EQ(ours.text(), "haredB");
  theirs.apply(ours.diff(theirs.stateVector()));
  EXPECT_EQ(theirs.text(), "haredB");
  ASSERT_TRUE(theirs.undo());
  ASSERT_TRUE(theirs.undo());
  EXPECT_FALSE(theirs.undo());
  ours.apply(theirs.diff(ours.stateVector()));
  EXPECT_EQ(ours.text(), "shared");
  EXPECT_EQ(theirs.text(), "shared");
  EXPECT_FALSE(ours.undo());
  ASSERT_TRUE(ours.redo());
  theirs.apply(ours.diff(theirs.stateVector()));
  EXPECT_EQ(ours.text(), "Ashared");
  EXPECT_EQ(theirs.text(), "Ashared");
}

TEST_F(YjsTest, yjs_updates_merged_or_out_of_order_apply_here) {
  PeerDoc theirs(*peer_, 4, 9);
  theirs.insert(0, "base \xF0\x9F\x98\x80\r\n", "seed");
  theirs.replace(2, 3, "SE");
  theirs.replace(0, 0, "\xF0\x9F\x98\x80");
  theirs.remove(1, 4, "seed");
  const auto updates = theirs.takeLocal();
  ASSERT_EQ(updates.size(), 4u);
  // A replica that only received them: deleted text is not kept for its undo.
  PeerDoc receiver(*peer_, 5);
  for (const auto& u : updates) receiver.apply(u);
  NativeDoc reversed;
  for (size_t i = updates.size(); i-- > 0;) reversed.apply(updates[i]);
  NativeDoc merged;
  merged.apply(theirs.merge({updates[3], updates[1]}));
  merged.apply(theirs.merge({updates[2], updates[0]}));
  for (NativeDoc* d : {&reversed, &merged}) {
    EXPECT_EQ(d->text(), theirs.text());
    EXPECT_EQ(toHex(d->stateVector()), toHex(theirs.stateVector()));
    EXPECT_EQ(toHex(d->diff(kEmpty)), toHex(receiver.diff(kEmpty)));
  }
}

TEST_F(YjsTest, content_other_than_text_passes_through_unchanged) {
  PeerDoc source(*peer_, 8, 31);
  source.insert(0, "ab", "seed");
  peer_->request({{"op", "enrich"}, {"doc", 8}});
  source.remove(2, 1, "seed");
  NativeDoc ours(32);
  ours.apply(source.diff(kEmpty));
  EXPECT_EQ(ours.text(), "a");  // the embed and the format marks hold no text
  ours.replace(2, 0, "+");  // after the embed, which counts one unit
  PeerDoc copy(*peer_, 9, 33);
  copy.apply(ours.diff(kEmpty));
  source.apply(ours.diff(source.stateVector()));
  EXPECT_EQ(peer_->request({{"op", "contents"}, {"doc", 9}}), peer_->request({{"op", "contents"}, {"doc", 8}}));
  EXPECT_EQ(toHex(copy.stateVector()), toHex(source.stateVector()));
}

TEST_F(YjsTest, json_content_written_by_older_replicas_is_kept) {
  // Two JSON elements in the root "list", from client 7.
  std::string update = {1, 1, 7, 0, 2, 1, 4};
  update += "list";
  update += std::string{2, 1, '1', 3} + "\"a\"";
  update.push_back(0);
  NativeDoc ours;
  ours.apply(update);
  PeerDoc copy(*peer_, 10);
  copy.apply(ours.diff(kEmpty));
  const auto contents = peer_->request({{"op", "contents"}, {"doc", 10}});
  EXPECT_EQ(contents["list"], nlohmann::json::parse(R"([1, "a"])"));
}

}  // namespace
}  // namespace vessa::test::crdt
