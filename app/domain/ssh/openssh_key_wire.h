#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vessa {

// The SSH wire encoding of keys and signatures: 4-byte big-endian integers
// and strings that carry such a length in front of their bytes.
class SshWireReader {
 public:
  explicit SshWireReader(std::string_view bytes) : bytes_(bytes) {}

  // FormatError "short SSH string" when no length fits, "short SSH string
  // body" when fewer bytes remain than the length says.
  std::string_view readString();
  // FormatError "short SSH integer".
  std::uint32_t readUint32();
  // Exactly `count` raw bytes; FormatError "short SSH data".
  std::string_view readRaw(std::size_t count);

  bool atEnd() const { return position_ == bytes_.size(); }
  std::string_view rest() const { return bytes_.substr(position_); }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

class SshWireWriter {
 public:
  SshWireWriter& appendUint32(std::uint32_t value);
  // ArgumentError when the bytes do not fit a 32-bit length.
  SshWireWriter& appendString(std::string_view bytes);
  SshWireWriter& appendRaw(std::string_view bytes);

  const std::string& bytes() const& { return bytes_; }
  std::string take() && { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace vessa
