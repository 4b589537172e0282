#include "domain/vessa_crdt/y_protocol.h"

#include "core/base/errors.h"

namespace vessa {
namespace {

Bytes syncMessage(int syncType, ByteView payload) {
  YProtocolWriter writer;
  writer.writeVarUint(0);
  writer.writeVarUint(syncType);
  writer.writeBytes(payload);
  return writer.takeBytes();
}

}  // namespace

void YProtocolWriter::writeVarUint(std::int64_t value) {
  if (value < 0) throw FormatError("VarUint cannot be negative");
  auto rest = static_cast<std::uint64_t>(value);
  while (rest >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(0x80 | (rest & 0x7f)));
    rest >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(rest));
}

void YProtocolWriter::writeBytes(ByteView bytes) {
  writeVarUint(static_cast<std::int64_t>(bytes.size()));
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

Bytes YProtocolWriter::takeBytes() { return std::move(out_); }

std::uint64_t YProtocolReader::readVarUint() {
  std::uint64_t value = 0;
  for (int shift = 0; shift <= 56; shift += 7) {
    if (position_ >= input_.size()) break;
    const std::uint8_t byte = input_[position_++];
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  throw FormatError("Invalid VarUint");
}

ByteView YProtocolReader::readBytes() {
  const std::uint64_t length = readVarUint();
  if (length > input_.size() - position_) throw FormatError("Truncated byte array");
  const ByteView bytes = input_.subspan(position_, static_cast<std::size_t>(length));
  position_ += static_cast<std::size_t>(length);
  return bytes;
}

ByteView YProtocolReader::readRemaining() {
  const ByteView rest = input_.subspan(position_);
  position_ = input_.size();
  return rest;
}

Bytes YProtocol::encodeSyncStep1(ByteView stateVector) { return syncMessage(0, stateVector); }
Bytes YProtocol::encodeSyncStep2(ByteView update) { return syncMessage(1, update); }
Bytes YProtocol::encodeUpdate(ByteView update) { return syncMessage(2, update); }

Bytes YProtocol::encodeAwareness(ByteView awarenessUpdate) {
  YProtocolWriter writer;
  writer.writeVarUint(1);
  writer.writeBytes(awarenessUpdate);
  return writer.takeBytes();
}

YProtocolMessage YProtocol::decode(ByteView frame) {
  YProtocolReader reader(frame);
  YProtocolMessage message;
  // A type beyond int is as unknown as any other, and reads as the largest.
  const std::uint64_t type = reader.readVarUint();
  message.messageType = type > 0x7fffffff ? 0x7fffffff : static_cast<int>(type);
  const auto recognised = [&](ByteView payload) {
    if (!reader.atEnd()) throw FormatError("Trailing protocol bytes");
    message.payload.assign(payload.begin(), payload.end());
    return message;
  };
  const auto unrecognised = [&] {
    const ByteView rest = reader.readRemaining();
    message.payload.assign(rest.begin(), rest.end());
    message.unrecognised = true;
    return message;
  };
  if (type == 0) {
    const std::uint64_t syncType = reader.readVarUint();
    if (syncType > 2) return unrecognised();
    message.syncType = static_cast<int>(syncType);
    return recognised(reader.readBytes());
  }
  if (type == 1) return recognised(reader.readBytes());
  return unrecognised();
}

}  // namespace vessa
