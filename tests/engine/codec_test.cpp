/*
 * Pins down the binary message format and the method call and envelope formats built on it. Values
 * are encoded and decoded back, compared with exact hex text, or replaced by malformed bytes that
 * must raise CodecError. Both codecs are reached through shared instances, and the hex helpers
 * translate between readable text and bytes. Sizes, padding and nesting depth get tests of their
 * own, because a change there can keep simple round trips working while altering the bytes on the
 * wire.
 */
#include "engine/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vessa::engine {
namespace {

const StandardMessageCodec& codec() { return StandardMessageCodec::instance(); }
const StandardMethodCodec& methods() { return StandardMethodCodec::instance(); }

// Spaces are dropped before digits are paired, so they may stand anywhere. An odd last digit is
// ignored, and text that does not start a hex number makes std::stoi throw.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes lowercase digits with one space between bytes. Expected strings are compared as text, so
// they must use exactly this layout.
std::string hexOf(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xf]);
  }
  return out;
}

// Parentheses select the constructor that takes a count, giving that many default values, which
// are null. Braces would list elements instead.
ValueList nulls(std::size_t count) { return ValueList(count); }

struct Malformed {
  const char* name;
  const char* message;
};

// Takes the decoder as a callable so that messages, method calls and envelopes share one loop.
// Only CodecError passes: another exception type, or a normal return, fails the case and prints
// its name.
template <class Decode>
void expectAllRefused(std::span<const Malformed> cases, Decode decode) {
  for (const auto& c : cases) {
    EXPECT_THROW(decode(hex(c.message)), CodecError) << c.name;
  }
}

TEST(StandardMessageCodecTest, every_kind_of_value_survives_a_round_trip) {
  constexpr auto int32Min = std::numeric_limits<std::int32_t>::min();
  constexpr auto int32Max = std::numeric_limits<std::int32_t>::max();
  constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
  constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Value value;
  };
  // The integer cases sit on both sides of the 32-bit limits, where the encoding changes width.
  // The subtraction below int32 min is done in 64 bits, since it would overflow in 32. The string
  // with a NUL passes its length, 3, because construction from a plain char pointer would stop
  // after "a".
  const Case cases[] = {
      {"null", Value()},
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"minus one", -1},
      {"int32 min", int32Min},
      {"int32 max", int32Max},
      {"2^31", std::int64_t{1} << 31},
      {"-2^31 - 1", std::int64_t{int32Min} - 1},
      {"int64 min", int64Min},
      {"int64 max", int64Max},
      {"double", 3.25},
      {"negative zero", -0.0},
      {"infinity", infinity},
      {"minus infinity", -infinity},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
      {"empty string", ""},
      {"ascii string", "hello"},
      {"utf-8 string", "gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x98\x80"},
      {"string with a NUL", std::string("a\0b", 3)},
      {"empty bytes", Bytes{}},
      {"bytes", Bytes{0, 1, 127, 128, 255}},
      {"int32 list", std::vector<std::int32_t>{int32Min, -1, 0, int32Max}},
      {"empty int32 list", std::vector<std::int32_t>{}},
      {"int64 list", std::vector<std::int64_t>{int64Min, 0, int64Max}},
      {"float32 list", std::vector<float>{-1.5f, 0.0f, 3.0e38f}},
      {"float64 list", std::vector<double>{-infinity, 0.1, 1e308}},
      {"empty float64 list", std::vector<double>{}},
      {"empty list", ValueList{}},
      {"empty map", ValueMap{}},
      {"nested list", ValueList{1, ValueList{"two", ValueList{3.0, ValueList{}}}, ValueMap{}}},
      {"map with mixed keys and values",
       ValueMap{{"name", "box"},
                {7, true},
                {Value(), 2.5},
                {ValueList{1, 2}, Bytes{9}},
                {"nested", ValueMap{{"list", ValueList{ValueMap{{"deep", int64Max}}}}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec().decode(codec().encode(c.value)), c.value) << c.name;
  }
}

TEST(StandardMessageCodecTest, not_a_number_survives_alone_and_in_lists) {
  // NaN is unequal to itself, so the equality used in the round-trip table would fail even for a
  // correct result. These checks decode first and then ask isnan.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(codec().decode(codec().encode(nan)).get<double>()));
  const auto doubles = codec().decode(codec().encode(std::vector<double>{1.0, nan})).get<std::vector<double>>();
  ASSERT_EQ(doubles.size(), 2u);
  EXPECT_TRUE(std::isnan(doubles[1]));
  const auto floats =
      codec().decode(codec().encode(std::vector<float>{std::numeric_limits<float>::quiet_NaN()})).get<std::vector<float>>();
  ASSERT_EQ(floats.size(), 1u);
  EXPECT_TRUE(std::isnan(floats[0]));
}

TEST(StandardMessageCodecTest, known_values_have_their_exact_encoding) {
  struct Case {
    Value value;
    const char* expected;
  };
  // Numbers are little-endian. A lone integer follows its type byte directly, even the 64-bit one,
  // whereas doubles and numeric list elements are padded to their alignment. For 1.0, seven zero
  // bytes follow the 06 so that the payload starts at offset 8; the int32 list needs two after its
  // tag and size to reach offset 4.
  const Case cases[] = {
      {Value(), "00"},
      {true, "01"},
      {false, "02"},
      {1, "03 01 00 00 00"},
      {-1, "03 ff ff ff ff"},
      {std::numeric_limits<std::int32_t>::max(), "03 ff ff ff 7f"},
      {std::int64_t{1} << 31, "04 00 00 00 80 00 00 00 00"},
      {std::numeric_limits<std::int64_t>::min(), "04 00 00 00 00 00 00 00 80"},
      {1.0, "06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
      {"hi", "07 02 68 69"},
      {Bytes{1, 2}, "08 02 01 02"},
      {std::vector<std::int32_t>{1}, "09 01 00 00 01 00 00 00"},
      {std::vector<std::int64_t>{1}, "0a 01 00 00 00 00 00 00 01 00 00 00 00 00 00 00"},
      {std::vector<double>{1.0}, "0b 01 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
      {std::vector<float>{1.0f}, "0e 01 00 00 00 00 80 3f"},
      {ValueList{Value(), true}, "0c 02 00 01"},
      {ValueMap{{"a", 1}}, "0d 01 07 01 61 03 01 00 00 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(codec().encode(c.value)), c.expected);
  }
}

TEST(StandardMessageCodecTest, sizes_switch_to_two_and_four_bytes_at_254_and_65536) {
  struct Size {
    std::size_t count;
    const char* header;  // the size bytes after the type byte
  };
  // Up to 253 the size is a single byte. From 254 the byte fe announces a two-byte size, so 254
  // itself becomes fe, then fe 00. From 65536 the byte ff announces four bytes.
  const Size sizes[] = {
      {253, "fd"},
      {254, "fe fe 00"},
      {65535, "fe ff ff"},
      {65536, "ff 00 00 01 00"},
  };
  for (const auto& size : sizes) {
    // In these three kinds an element takes one byte, a null being the single byte 00. That is why
    // one length formula, type byte plus header plus count, holds for the string, the bytes and
    // the list.
    const Value values[] = {
        std::string(size.count, 'x'),
        Bytes(size.count, 7),
        nulls(size.count),
    };
    for (const auto& value : values) {
      const Bytes encoded = codec().encode(value);
      const std::size_t headerLength = hex(size.header).size();
      // Starts at offset 1 to skip the type byte, which differs between the three values while the
      // size header is the same.
      EXPECT_EQ(hexOf(Bytes(encoded.begin() + 1, encoded.begin() + 1 + static_cast<long>(headerLength))),
                size.header)
          << size.count;
      EXPECT_EQ(encoded.size(), 1 + headerLength + size.count) << size.count;
      EXPECT_EQ(codec().decode(encoded), value) << size.count;
    }
  }
}

// Rounds up to the next multiple of the alignment and leaves exact multiples alone: with alignment
// 8, offset 5 gives 8, 8 stays 8, and 9 gives 16.
std::size_t alignedTo(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

TEST(StandardMessageCodecTest, numbers_align_to_the_start_of_the_message_after_any_prefix) {
  // [bytes(prefix), number]: the prefix shifts where the number starts by one
  // byte at a time through a whole alignment period.
  for (std::size_t prefix = 0; prefix < 9; ++prefix) {
    const ValueList doubleAfterPrefix{Bytes(prefix, 0xaa), 2.5};
    const Bytes encoded = codec().encode(doubleAfterPrefix);
    // The four bytes before the prefix are the list tag and count, then the byte-array tag and
    // length. With prefix 0 the number's tag is at 4 and its payload at 8; with prefix 3 the tag
    // is at 7 and no padding is needed; with prefix 4 the tag is at 8 and seven padding bytes push
    // the payload to 16.
    const std::size_t tagAt = 4 + prefix;  // 0c 02 | 08 n <prefix>
    ASSERT_EQ(encoded[tagAt], 6);
    const std::size_t payloadAt = alignedTo(tagAt + 1, 8);
    // Asserted rather than expected, because the loop and the memcpy below read up to payloadAt +
    // 8 and would run past a shorter buffer.
    ASSERT_EQ(encoded.size(), payloadAt + 8) << prefix;
    for (std::size_t pad = tagAt + 1; pad < payloadAt; ++pad) EXPECT_EQ(encoded[pad], 0) << prefix;
    double payload = 0;
    // Copies the bytes out because casting the byte pointer to a double pointer would break
    // aliasing rules. The comparison relies on a little-endian host, matching the message's byte
    // order.
    std::memcpy(&payload, encoded.data() + payloadAt, 8);
    EXPECT_EQ(payload, 2.5) << prefix;
    EXPECT_EQ(codec().decode(encoded), Value(doubleAfterPrefix)) << prefix;

    const Value lists[] = {
        std::vector<std::int32_t>{-5, 6},
        std::vector<std::int64_t>{-5, 6},
        std::vector<float>{0.5f, 1.5f},
        std::vector<double>{0.5, 1.5},
    };
    // These are also the element sizes, so the two elements take 2 * alignments[i] bytes. The
    // order must match the lists above.
    const std::size_t alignments[] = {4, 8, 4, 8};
    for (std::size_t i = 0; i < std::size(lists); ++i) {
      const ValueList listAfterPrefix{Bytes(prefix, 0xaa), lists[i]};
      const Bytes listEncoded = codec().encode(listAfterPrefix);
      // Padding comes after the size byte, not directly after the tag. With prefix 0 that is
      // offset 6, which rounds up to 8 for both alignments; with prefix 2 it is already 8.
      const std::size_t elementsAt = alignedTo(tagAt + 2, alignments[i]);  // tag, size byte
      EXPECT_EQ(listEncoded.size(), elementsAt + 2 * alignments[i]) << prefix << " list " << i;
      EXPECT_EQ(codec().decode(listEncoded), Value(listAfterPrefix)) << prefix << " list " << i;
    }
  }
}

TEST(StandardMessageCodecTest, empty_message_decodes_to_null) { EXPECT_TRUE(codec().decode({}).isNull()); }

TEST(StandardMessageCodecTest, malformed_messages_are_refused) {
  // Several cases claim far more data than they carry: ff ff ff ff ff asks for 4294967295 bytes
  // with one present, and the int32 list asks for 2147483647 elements. A size has to be held
  // against the bytes left before it is used to read or reserve. Other cases decode a full value
  // and are refused only for the bytes left over, such as 00 00.
  const Malformed cases[] = {
      {"truncated int32", "03 01 00 00"},
      {"truncated int64", "04 01 00 00 00 00 00 00"},
      {"double without its padding", "06 00 00"},
      {"double cut after the padding", "06 00 00 00 00 00 00 00 00 00 f0"},
      {"unknown type 5", "05 00"},
      {"unknown type 15", "0f"},
      {"unknown type 255", "ff"},
      {"string longer than the message", "07 05 61 62"},
      {"four-byte size past the end", "07 ff ff ff ff ff 61"},
      {"two-byte size cut short", "08 fe 01"},
      {"byte list past the end", "08 03 01 02"},
      {"int32 list past the end", "09 ff ff ff ff 7f 00 00 00"},
      {"float64 list past the end", "0b 02 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
      {"list count beyond the message", "0c ff ff ff ff 00 00"},
      {"list missing an element", "0c 02 00"},
      {"map missing a value", "0d 01 07 01 61"},
      {"map count beyond the message", "0d fe ff ff 00 00"},
      {"trailing byte after null", "00 00"},
      {"trailing bytes after a list", "0c 01 01 02"},
  };
  expectAllRefused(cases, [](const Bytes& message) { return codec().decode(message); });
}

TEST(StandardMessageCodecTest, every_truncation_of_a_composite_message_is_refused) {
  // Mixes strings, an aligned double, numeric lists, a 64-bit integer and nested containers, so
  // cuts fall inside sizes, padding, payloads and between map entries.
  const Value composite = ValueMap{
      {"name", "vessel"},
      {"ratio", 0.75},
      {"ids", std::vector<std::int64_t>{1, 2, 3}},
      {"big", std::int64_t{1} << 40},
      {"nested", ValueList{true, ValueMap{{1, Bytes{1, 2, 3}}}, std::vector<float>{1.0f}}},
  };
  const Bytes encoded = codec().encode(composite);
  ASSERT_EQ(codec().decode(encoded), composite);
  // Starts at 1 because a message of length 0 is valid and decodes to null.
  for (std::size_t length = 1; length < encoded.size(); ++length) {
    EXPECT_THROW(codec().decode(std::span(encoded).first(length)), CodecError) << "cut at " << length;
  }
}

TEST(StandardMessageCodecTest, nesting_is_capped_without_exhausting_the_stack) {
  // The innermost value is null and each pass wraps it in a one-element list. A hundred levels
  // must work in both directions, so the depth limit cannot be set below that.
  Value moderate;
  for (int depth = 0; depth < 100; ++depth) moderate = ValueList{std::move(moderate)};
  EXPECT_EQ(codec().decode(codec().encode(moderate)), moderate);

  // Deep enough to overflow the stack if each level recursed unchecked.
  Bytes hostile;
  // Each pair 0c 01 opens a list with one element, and the final 00 supplies the innermost null.
  // The message is therefore complete and well formed, and depth is the only ground for refusing
  // it.
  for (int depth = 0; depth < 1'000'000; ++depth) {
    hostile.push_back(0x0c);
    hostile.push_back(0x01);
  }
  hostile.push_back(0x00);
  EXPECT_THROW(codec().decode(hostile), CodecError);

  // The limit applies to encoding as well: 600 levels must raise CodecError, which places the
  // encoder's cap somewhere from 100 up to 599.
  Value tooDeep;
  for (int depth = 0; depth < 600; ++depth) tooDeep = ValueList{std::move(tooDeep)};
  EXPECT_THROW(codec().encode(tooDeep), CodecError);
}

TEST(StandardMethodCodecTest, method_call_survives_a_round_trip) {
  const MethodCall call{"openHost", ValueMap{{"id", 42}, {"tags", ValueList{"a", "b"}}}};
  const MethodCall decoded = methods().decodeMethodCall(methods().encodeMethodCall(call));
  EXPECT_EQ(decoded.method, call.method);
  EXPECT_EQ(decoded.arguments, call.arguments);
  // A call is simply two values back to back, with no leading kind byte or count: 07 01 6d is the
  // name "m" and 03 01 00 00 00 the int32 argument 1.
  EXPECT_EQ(hexOf(methods().encodeMethodCall({"m", 1})), "07 01 6d 03 01 00 00 00");
}

TEST(StandardMethodCodecTest, malformed_method_calls_are_refused) {
  // Arguments are required even when null, which takes an explicit 00: the name alone, 07 01 6d,
  // is refused. A further 00 after a null argument is refused as a third value.
  const Malformed cases[] = {
      {"empty", ""},
      {"name without arguments", "07 01 6d"},
      {"name is not a string", "03 01 00 00 00 00"},
      {"a third value", "07 01 6d 00 00"},
      {"truncated arguments", "07 01 6d 07 03 61"},
  };
  expectAllRefused(cases, [](const Bytes& message) { return methods().decodeMethodCall(message); });
}

TEST(StandardMethodCodecTest, envelopes_carry_success_error_and_not_implemented) {
  const MethodResponse success = methods().decodeEnvelope(methods().encodeSuccessEnvelope(ValueList{1, "x"}));
  ASSERT_TRUE(success.isSuccess());
  EXPECT_EQ(success.value(), Value(ValueList{1, "x"}));

  const MethodError failure{"busy", "try later", ValueMap{{"retryIn", 5}}};
  const MethodResponse error = methods().decodeEnvelope(methods().encodeErrorEnvelope(failure));
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.error(), failure);
  // Asking an error response for its value throws instead of returning null, so callers have to
  // check which kind of response they hold.
  EXPECT_THROW(error.value(), std::bad_variant_access);

  // No bytes at all means not implemented. A successful null still carries its kind byte and an
  // encoded null, so the two cannot be confused.
  EXPECT_TRUE(methods().decodeEnvelope({}).isNotImplemented());
}

TEST(StandardMethodCodecTest, error_without_a_message_sends_null_and_reads_back_empty) {
  const Bytes encoded = methods().encodeErrorEnvelope({"gone", "", Value()});
  // After the kind byte 01 comes the code "gone" as 07 04 and four letters, then 00 for the
  // message and 00 for the details. An empty message is thus sent as null, not as the empty string
  // 07 00.
  EXPECT_EQ(hexOf(encoded), "01 07 04 67 6f 6e 65 00 00");
  const MethodResponse response = methods().decodeEnvelope(encoded);
  ASSERT_TRUE(response.isError());
  EXPECT_EQ(response.error(), (MethodError{"gone", "", Value()}));
}

TEST(StandardMethodCodecTest, success_envelope_aligns_doubles_from_the_envelope_start) {
  // The envelope byte counts: the double's payload starts at offset 8.
  EXPECT_EQ(hexOf(methods().encodeSuccessEnvelope(1.0)), "00 06 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f");
  EXPECT_EQ(methods().decodeEnvelope(methods().encodeSuccessEnvelope(1.0)).value(), Value(1.0));
}

TEST(StandardMethodCodecTest, malformed_envelopes_are_refused) {
  // A null message is allowed but an integer one is not, and details must be present even if null:
  // 01 07 01 61 00 ends after the message and is refused. In the trailing case the first 00 is the
  // message, the second the details and the third is surplus.
  const Malformed cases[] = {
      {"unknown envelope kind", "02 00"},
      {"success without a value", "00"},
      {"success with trailing bytes", "00 00 00"},
      {"error code not a string", "01 03 01 00 00 00 00 00"},
      {"error message not a string", "01 07 01 61 03 01 00 00 00 00"},
      {"error without details", "01 07 01 61 00"},
      {"error with trailing bytes", "01 07 01 61 00 00 00"},
  };
  expectAllRefused(cases, [](const Bytes& message) { return methods().decodeEnvelope(message); });
}

}  // namespace
}  // namespace vessa::engine
