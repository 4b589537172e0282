// The bridge's encodings and its loading, against the built library.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/loop_test.h"
#include "platform/vessa_crdt/native_crdt_bridge.h"
#include "test_paths.h"

namespace vessa {
namespace {

using Reader = NativeCrdtBridgeWire::Reader;
using Writer = NativeCrdtBridgeWire::Writer;

// Reads the number's own memory, so the result is little-endian only on a machine that is; there 9
// gives 09 00 00 00.
std::string le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

struct WriteCase {
  const char* name;
  // Fills the writer it is given. The calls can be chained, as in the first case, and their order
  // is the order of the bytes.
  std::function<void(Writer&)> write;
  std::string expected;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WireWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WireWriteTest, lays_out_arguments_little_endian) {
  Writer writer;
  GetParam().write(writer);
  EXPECT_EQ(writer.data(), GetParam().expected);
}

// A text length counts bytes and not characters, so an h and an accented e give 3. A list starts
// with its count, and an empty text in it still takes four bytes of length. An optional starts
// with a presence byte, and an absent one is that byte alone. Strings that hold a zero byte are
// built with an explicit size, because a plain literal would stop at the zero.
INSTANTIATE_TEST_SUITE_P(Cases, WireWriteTest, ::testing::Values(
  WriteCase{"doc_and_index", [](Writer& w) { w.u64(0x0102030405060708ull).u32(9); },
            le64(0x0102030405060708ull) + le32(9)},
  WriteCase{"flags", [](Writer& w) { w.flag(true).flag(false); }, std::string("\x01\x00", 2)},
  WriteCase{"text_is_length_and_utf8", [](Writer& w) { w.text("h\xC3\xA9"); }, le32(3) + "h\xC3\xA9"},
  WriteCase{"list_of_texts", [](Writer& w) { w.texts({"local", ""}); }, le32(2) + le32(5) + "local" + le32(0)},
  WriteCase{"present_optional_bytes", [](Writer& w) { w.optionalBytes(CrdtBytes{0, 7}); },
            std::string("\x01", 1) + le32(2) + std::string("\x00\x07", 2)},
  WriteCase{"absent_optional_bytes", [](Writer& w) { w.optionalBytes(std::nullopt); }, std::string("\x00", 1)}),
  [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
  const char* name;
  std::string payload;
  // Showing each value as text lets one table cover readers that return different types.
  std::function<std::string(Reader&)> read;  // the decoded value shown as text
  std::optional<std::string> expected;       // nullopt: decoding must fail
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class WireReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WireReadTest, decodes_replies_or_refuses_malformed_ones) {
  Reader reader(GetParam().payload);
  if (GetParam().expected) {
    EXPECT_EQ(GetParam().read(reader), *GetParam().expected);
    // finish() raises if bytes are left over, so a good payload has to be used up exactly.
    EXPECT_NO_THROW(reader.finish());
  } else {
    // Both steps are inside, since either may be the one that throws. A length of 5 with two bytes
    // fails in the read, whereas "trailing_bytes" reads "a" without trouble and fails in finish()
    // because "b" is left.
    EXPECT_THROW(
        {
          GetParam().read(reader);
          reader.finish();
        },
        NativeCrdtError);
  }
}

std::string readText(Reader& r) { return r.text(); }
std::string readBytes(Reader& r) {
  const CrdtBytes b = r.byteList();
  return std::string(b.begin(), b.end());
}
// An absent number is shown as "null", which cannot be confused with a number, not even with 0.
std::string readOptional(Reader& r) {
  const auto v = r.optionalU32();
  return v ? std::to_string(*v) : "null";
}
std::string readFlag(Reader& r) { return r.flag() ? "true" : "false"; }

// The refused texts are faulty UTF-8 of different kinds. C0 AF spells a slash in two bytes where
// one is enough, ED A0 80 encodes the surrogate U+D800, E2 82 lacks its third byte, and F4 90 80
// 80 would be U+110000, one past the last code point. The cut-off number has its presence byte and
// one of its four value bytes.
INSTANTIATE_TEST_SUITE_P(Cases, WireReadTest, ::testing::Values(
  ReadCase{"byte_list", le32(2) + "ab", readBytes, "ab"},
  ReadCase{"empty_byte_list", le32(0), readBytes, ""},
  ReadCase{"negative_length", le32(-1), readBytes, std::nullopt},
  ReadCase{"length_past_the_end", le32(5) + "ab", readBytes, std::nullopt},
  ReadCase{"trailing_bytes", le32(1) + "ab", readBytes, std::nullopt},
  ReadCase{"four_byte_character", le32(4) + "\xF0\x9F\x98\x80", readText, "\xF0\x9F\x98\x80"},
  ReadCase{"overlong_slash", le32(2) + "\xC0\xAF", readText, std::nullopt},
  ReadCase{"encoded_surrogate", le32(3) + "\xED\xA0\x80", readText, std::nullopt},
  ReadCase{"cut_off_character", le32(2) + "\xE2\x82", readText, std::nullopt},
  ReadCase{"past_last_code_point", le32(4) + "\xF4\x90\x80\x80", readText, std::nullopt},
  ReadCase{"absent_u32", std::string("\x00", 1), readOptional, "null"},
  ReadCase{"present_u32", std::string("\x01", 1) + le32(42), readOptional, "42"},
  ReadCase{"present_u32_cut_off", std::string("\x01\x2A", 2), readOptional, std::nullopt},
  ReadCase{"bool_true", std::string("\x01", 1), readFlag, "true"},
  // Any byte but zero is true, as the transport bridge reads its bools.
  ReadCase{"bool_any_non_zero", std::string("\x02", 1), readFlag, "true"},
  ReadCase{"bool_false", std::string("\x00", 1), readFlag, "false"},
  ReadCase{"bool_absent", std::string(), readFlag, std::nullopt}),
  [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
  const char* name;
  std::string reply;
  // What must be left once the tag byte is removed. An empty payload is still a success, which is
  // why failure is marked by nullopt.
  std::optional<std::string> payload;  // nullopt: raises `message`
  std::string message;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTagTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTagTest, splits_success_from_the_library_message) {
  if (GetParam().payload) {
    EXPECT_EQ(NativeCrdtBridgeWire::payloadOf(GetParam().reply), *GetParam().payload);
    return;
  }
  try {
    NativeCrdtBridgeWire::payloadOf(GetParam().reply);
    // Makes a reply that was accepted by mistake fail the test, since leaving the try block
    // normally would otherwise pass.
    ADD_FAILURE() << "no error raised";
  } catch (const NativeCrdtError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// Tag 0 is success and the rest is returned as it stands, so 00 01 gives 01. Tag 1 is followed by
// a length and a text; the 9 covers "bad thing", which becomes the error's message without the
// length. An unknown tag and an empty reply get messages from the bridge itself.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyTagTest, ::testing::Values(
  ReplyCase{"ok_with_value", std::string("\x00\x01", 2), std::string("\x01", 1), ""},
  ReplyCase{"ok_without_value", std::string("\x00", 1), std::string(), ""},
  ReplyCase{"error_message", std::string("\x01", 1) + le32(9) + "bad thing", std::nullopt, "bad thing"},
  ReplyCase{"unknown_tag", std::string("\x07", 1), std::nullopt, "native CRDT reply has an unknown tag"},
  ReplyCase{"empty", std::string(), std::nullopt, "native CRDT reply is empty"}),
  [](const auto& info) { return std::string(info.param.name); });

class NativeCrdtBridgeLoadTest : public test::LoopTest {};

TEST_F(NativeCrdtBridgeLoadTest, a_missing_library_fails_and_is_never_tried_again) {
  const std::string missing = test::programDirectoryPath() + "/no-such-dir/libvessa_crdt_native.so";
  NativeCrdtBridge bridge({missing});
  Future<void> first = bridge.initialize();
  std::exception_ptr error = failureOf(first);
  // Rethrowing a null exception pointer is undefined, so the test must stop here if there was no
  // failure.
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const NativeCrdtError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  Future<void> second = bridge.initialize();
  // A second call returns the same future and not a new one with the same error. The count below
  // confirms that the library was not looked for again.
  EXPECT_TRUE(second == first);
  // The loop is not run between the two calls, so the shared future must already hold its error.
  EXPECT_TRUE(second.hasError());
  EXPECT_EQ(bridge.loadAttempts(), 1);
  EXPECT_FALSE(bridge.isInitialized());
  EXPECT_THROW(bridge.createDoc("markdown", {"local"}), StateError);
}

TEST_F(NativeCrdtBridgeLoadTest, tries_each_place_in_turn_and_initialises_through_the_loop) {
  // Nothing exists at the first path, so the bridge has to go on to the second and not give up at
  // the first failure.
  NativeCrdtBridge bridge({"/no-such-dir/libvessa_crdt_native.so",
                           test::programDirectoryPath() + "/lib/libvessa_crdt_native.so"});
  Future<void> init = bridge.initialize();
  // The initialiser's reply is a main-loop event that comes after the call returns.
  EXPECT_FALSE(init.isCompleted());
  // The library may be loaded by now, but calls stay refused until the initialiser's reply has
  // been handled.
  EXPECT_THROW(bridge.createDoc("markdown", {"local"}), StateError);
  await(init);
  EXPECT_TRUE(bridge.isInitialized());
  EXPECT_TRUE(bridge.initialize() == init);
  // Two places were tried and initialize() was called twice, yet this is 1: the count is for
  // attempts as a whole and not for paths.
  EXPECT_EQ(bridge.loadAttempts(), 1);

  // "local" is the origin whose edits can be undone. The seed text below has another origin, so it
  // leaves canUndo false, and the later "local" edit makes it true.
  const uint64_t doc = bridge.createDoc("markdown", {"local"});
  bridge.insertAtUtf16(doc, 0, "h\xC3\xA9llo", "seed");
  EXPECT_EQ(bridge.getString(doc), "h\xC3\xA9llo");
  EXPECT_FALSE(bridge.canUndo(doc));
  // Positions count UTF-16 units and not bytes. The accented letter is one unit at index 1 but two
  // bytes of UTF-8, and replacing one unit has to remove both bytes.
  bridge.replaceRangeUtf16(doc, 1, 1, "e", "local");
  EXPECT_TRUE(bridge.canUndo(doc));
  EXPECT_EQ(bridge.getString(doc), "hello");
  try {
    // The text is five units long, so 9 is too large whether it is taken as a length or as an end.
    // The library's own message must come through unchanged.
    bridge.removeRangeUtf16(doc, 3, 9, "seed");
    ADD_FAILURE() << "no error raised";
  } catch (const NativeCrdtError& e) {
    EXPECT_EQ(std::string(e.what()), "range out of range");
  }
  bridge.releaseDoc(doc);
  // After its release the document's number is refused with an error, and no text is returned for
  // it.
  EXPECT_THROW(bridge.getString(doc), NativeCrdtError);
}

TEST_F(NativeCrdtBridgeLoadTest, stream_items_arrive_as_loop_events_and_end_with_the_document) {
  NativeCrdtBridge bridge({test::programDirectoryPath() + "/lib/libvessa_crdt_native.so"});
  await(bridge.initialize());
  const uint64_t doc = bridge.createDoc("markdown", {"local"});
  std::vector<CrdtBytes> items;
  bool done = false;
  auto subscription = bridge.localUpdates(doc).listen([&](const CrdtBytes& u) { items.push_back(u); }, nullptr,
                                                      [&] { done = true; });
  // Clears what is already queued, so the items counted later come from the two edits below.
  runUntilIdle();
  bridge.replaceRangeUtf16(doc, 0, 0, "a", "local");
  bridge.insertAtUtf16(doc, 1, "b", "seed");
  // The edits have returned but their updates are still waiting in the loop. A listener is
  // therefore not called in the middle of an edit.
  EXPECT_TRUE(items.empty());
  runUntilIdle();
  // One item for each edit, the "seed" one included: the origins given to createDoc do not filter
  // this stream.
  EXPECT_EQ(items.size(), 2u);
  EXPECT_FALSE(done);
  // Releasing the document ends its stream, and the listener hears of it through the loop without
  // cancelling anything itself.
  bridge.releaseDoc(doc);
  runUntilIdle();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace vessa
