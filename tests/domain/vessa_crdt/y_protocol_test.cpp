/*
 * Pins the wire form of the protocol byte by byte: hand-written frames are compared with what the
 * encoders produce, then fed back through the decoder. Numbers are tested first, since the types
 * and payload lengths in a frame are read as varuints. Bad frames must throw FormatError with a
 * fixed message, while frames of an unknown type decode into a message marked as unrecognised.
 */
#include "domain/vessa_crdt/y_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

// Turns the outcome of a decode into text, so one table can hold failing and passing frames.
// Another exception type is not caught here and fails the test.
std::string failureOf(const Bytes& frame) {
  try {
    YProtocol::decode(frame);
  } catch (const FormatError& error) {
    return error.message();
  }
  return "decoded";
}

TEST(YProtocolTest, varuints_are_seven_bit_groups_least_significant_first) {
  const struct {
    std::int64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {300, {0xac, 0x02}},
      {INT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
  };
  // Worked value: 300 is 2 × 128 + 44, so the low group 0x2c goes first with its top bit set,
  // 0xac, and 0x02 ends it. INT64_MAX has 63 bits, which fill nine groups of seven exactly, so its
  // ninth byte needs no continuation bit.
  for (const auto& c : cases) {
    YProtocolWriter writer;
    writer.writeVarUint(c.value);
    EXPECT_EQ(writer.takeBytes(), c.bytes) << c.value;
    YProtocolReader reader(c.bytes);
    EXPECT_EQ(reader.readVarUint(), static_cast<std::uint64_t>(c.value));
    EXPECT_TRUE(reader.atEnd());
  }
  YProtocolWriter negative;
  EXPECT_THROW(negative.writeVarUint(-1), FormatError);
}

TEST(YProtocolTest, messages_encode_and_decode_and_bad_frames_name_their_fault) {
  const Bytes vector{0x01, 0x05, 0x02};
  const Bytes update{0x00, 0x00};
  EXPECT_EQ(YProtocol::encodeSyncStep1(vector), (Bytes{0x00, 0x00, 0x03, 0x01, 0x05, 0x02}));
  EXPECT_EQ(YProtocol::encodeSyncStep2(update), (Bytes{0x00, 0x01, 0x02, 0x00, 0x00}));
  EXPECT_EQ(YProtocol::encodeUpdate(update), (Bytes{0x00, 0x02, 0x02, 0x00, 0x00}));
  EXPECT_EQ(YProtocol::encodeAwareness(Bytes{}), (Bytes{0x01, 0x00})) << "a zero-length body is valid";
  for (const auto& frame : {YProtocol::encodeSyncStep1(vector), YProtocol::encodeSyncStep2(update),
                            YProtocol::encodeUpdate(update), YProtocol::encodeAwareness(update)}) {
    const auto message = YProtocol::decode(frame);
    EXPECT_FALSE(message.unrecognised);
    EXPECT_EQ(message.messageType, frame[0]);
    // The second byte of a frame is a sync type only under message type 0; in an awareness frame
    // it is already the body's length.
    EXPECT_EQ(message.syncType, frame[0] == 0 ? std::optional<int>(frame[1]) : std::nullopt);
  }
  EXPECT_EQ(YProtocol::decode(YProtocol::encodeSyncStep1(vector)).payload, vector);

  // A varuint may take nine bytes at most: the ninth must have its top bit clear, and a tenth byte
  // of 0x00 does not rescue the number. Lengths must fit exactly, as both a short payload and a
  // leftover byte are failures.
  const struct {
    const char* what;
    Bytes frame;
    std::string failure;
  } failures[] = {
      {"an empty frame", {}, "Invalid VarUint"},
      {"a sync message without its sync type", {0x00}, "Invalid VarUint"},
      {"a payload of 10 with 4 bytes", {0x00, 0x00, 0x0a, 1, 2, 3, 4}, "Truncated byte array"},
      {"an update and one byte more", {0x00, 0x02, 0x01, 0x07, 0x09}, "Trailing protocol bytes"},
      {"an awareness body and one byte more", {0x01, 0x01, 0x00, 0x00}, "Trailing protocol bytes"},
      {"nine bytes all with the top bit", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00},
       "Invalid VarUint"},
      {"a type ending in its ninth byte", {0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x05}, "decoded"},
  };
  for (const auto& c : failures) EXPECT_EQ(failureOf(c.frame), c.failure) << c.what;

  // An unknown type says nothing about what follows, so the remaining bytes are kept raw with no
  // length taken off: after sync type 3, 0x09 is payload and not a count of nine. The sync type
  // stays empty there too, although one was read.
  const struct {
    const char* what;
    Bytes frame;
    YProtocolMessage message;
  } unknown[] = {
      {"sync type 3", {0x00, 0x03, 0x09, 0x08}, {0, std::nullopt, {0x09, 0x08}, true}},
      {"message type 2", {0x02, 0x01, 0x02}, {2, std::nullopt, {0x01, 0x02}, true}},
      {"message type 3 alone", {0x03}, {3, std::nullopt, {}, true}},
  };
  for (const auto& c : unknown) EXPECT_EQ(YProtocol::decode(c.frame), c.message) << c.what;
}

}  // namespace
}  // namespace vessa
