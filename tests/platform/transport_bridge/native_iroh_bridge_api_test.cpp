// The byte codec the native bridges share: its layout, its round trips and
// the replies it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "platform/transport_bridge/native_iroh_bridge_api.h"

namespace vessa {
namespace {

using Bytes = std::vector<uint8_t>;

// A 32-bit number as the machine lays it out, which is the codec's order.
std::string native32(int32_t value) {
  // Copying the object's bytes keeps the machine's own order; on a little-endian machine 5 becomes
  // 05 00 00 00.
  std::string out(4, '\0');
  std::memcpy(out.data(), &value, 4);
  return out;
}
std::string charsOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes everyByteValue() {
  Bytes out;
  // The cast keeps the low 8 bits, so the values start again at 0 after 255 and the last one, 299,
  // is stored as 43. The length 300 is 2C 01 00 00 on a little-endian machine, which needs two
  // bytes that differ.
  for (int i = 0; i < 300; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

struct ListCase {
  const char* name;
  Bytes bytes;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the type. Without it a failing case would be printed as raw object bytes instead of its name.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ByteListCodecTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ByteListCodecTest, writes_the_length_then_the_bytes_and_reads_them_back) {
  const Bytes& bytes = GetParam().bytes;
  SseSerializer fromList;
  NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(bytes, fromList);
  // The expected bytes are put together by hand, not by the decoder, so an encoder and decoder
  // that agreed on a wrong layout would still fail here.
  EXPECT_EQ(fromList.buffer(), native32(static_cast<int32_t>(bytes.size())) + charsOf(bytes));
  SseSerializer fromChars;
  // The character overload has to give the same bytes as the list overload, since callers may pass
  // a payload in either form.
  NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(charsOf(bytes), fromChars);
  EXPECT_EQ(fromChars.buffer(), fromList.buffer());

  // Two lists back to back: each read stops at its own end.
  NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(Bytes{9}, fromList);
  // For the empty case the buffer is now a zero length, a length of 1 and the byte 9. A first read
  // that ran too far would spoil the second one and the check that nothing remains.
  SseDeserializer reader(fromList.buffer());
  EXPECT_EQ(NativeIrohBridgeApi::sse_decode_list_prim_u_8_strict(reader), bytes);
  EXPECT_EQ(NativeIrohBridgeApi::sse_decode_list_prim_u_8_strict(reader), Bytes{9});
  EXPECT_TRUE(reader.remaining().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteListCodecTest, ::testing::Values(
  ListCase{"empty", {}},
  ListCase{"one_zero_byte", {0}},
  ListCase{"utf8_text", {'h', 0xC3, 0xA9}},
  // Past 255, so a length written in one byte, or in the wrong order, shows.
  ListCase{"every_byte_value", everyByteValue()}),
  [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string reply;
  // Compared whole, so a change of wording in the decoder has to be made here too.
  std::string message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ByteListRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ByteListRefusalTest, refuses_a_reply_that_cannot_hold_its_list) {
  SseDeserializer reader(GetParam().reply);
  try {
    NativeIrohBridgeApi::sse_decode_list_prim_u_8_strict(reader);
    // Reached only when decoding returned; without it a decoder that accepted the reply would pass
    // unnoticed. An exception of another type leaves the test body and fails it as well.
    ADD_FAILURE() << "decoded a malformed list";
  } catch (const InvalidDataError& error) {
    EXPECT_EQ(error.message(), GetParam().message);
  }
}

// The first two replies end inside the length itself. The third has a full length of 5 but two
// bytes of body, and the negative lengths are refused although bytes may follow them.
INSTANTIATE_TEST_SUITE_P(Cases, ByteListRefusalTest, ::testing::Values(
  RefusedCase{"no_length", "", "reply ends early"},
  RefusedCase{"length_cut_off", native32(2).substr(0, 3), "reply ends early"},
  RefusedCase{"body_cut_off", native32(5) + "ab", "reply ends early"},
  RefusedCase{"negative_length", native32(-1) + "ab", "reply has a negative length"},
  // What a u32 length past the signed range reads as.
  RefusedCase{"length_past_the_signed_range", native32(INT32_MIN), "reply has a negative length"}),
  [](const auto& info) { return std::string(info.param.name); });

struct BoolCase {
  const char* name;
  std::string reply;
  std::optional<bool> expected;  // nullopt: refused
};
void PrintTo(const BoolCase& c, std::ostream* os) { *os << c.name; }

class BoolDecodeTest : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BoolDecodeTest, reads_any_non_zero_byte_as_true) {
  SseDeserializer reader(GetParam().reply);
  if (!GetParam().expected) {
    // An empty reply has to raise the error; reading it as false would hide a reply that was cut
    // short.
    EXPECT_THROW(NativeIrohBridgeApi::sse_decode_bool(reader), InvalidDataError);
    return;
  }
  EXPECT_EQ(NativeIrohBridgeApi::sse_decode_bool(reader), *GetParam().expected);
  EXPECT_TRUE(reader.remaining().empty());
}

// The zero byte is built with a count, because the literal "\x00" converted to a string would stop
// at its terminator and give an empty reply, which is the refused case.
INSTANTIATE_TEST_SUITE_P(Cases, BoolDecodeTest, ::testing::Values(
  BoolCase{"byte_0", std::string(1, '\x00'), false},
  BoolCase{"byte_1", "\x01", true},
  BoolCase{"byte_2", "\x02", true},
  BoolCase{"byte_255", "\xFF", true},
  BoolCase{"empty", "", std::nullopt}),
  [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
