#include "domain/ssh/openssh_key_wire.h"

#include <limits>

#include "core/base/errors.h"

namespace vessa {

std::uint32_t SshWireReader::readUint32() {
  if (bytes_.size() - position_ < 4) throw FormatError("short SSH integer");
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[position_ + i]);
  position_ += 4;
  return value;
}

std::string_view SshWireReader::readString() {
  if (bytes_.size() - position_ < 4) throw FormatError("short SSH string");
  const std::uint32_t length = readUint32();
  if (bytes_.size() - position_ < length) throw FormatError("short SSH string body");
  auto body = bytes_.substr(position_, length);
  position_ += length;
  return body;
}

std::string_view SshWireReader::readRaw(std::size_t count) {
  if (bytes_.size() - position_ < count) throw FormatError("short SSH data");
  auto raw = bytes_.substr(position_, count);
  position_ += count;
  return raw;
}

SshWireWriter& SshWireWriter::appendUint32(std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>(value >> shift & 0xFF);
  return *this;
}

SshWireWriter& SshWireWriter::appendString(std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw ArgumentError("SSH string longer than 4 GiB");
  }
  appendUint32(static_cast<std::uint32_t>(bytes.size()));
  bytes_ += bytes;
  return *this;
}

SshWireWriter& SshWireWriter::appendRaw(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

}  // namespace vessa
