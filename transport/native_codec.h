#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The byte codec of calls into the library: arguments read front to back,
// replies written front to back, little-endian, no padding.
namespace vessa::transport {

// An argument buffer that does not hold what its operation expects. The
// buffer comes from another program's build, so nothing in it is trusted.
class MalformedArguments : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool isStrictUtf8(std::string_view text);

// Every read is checked against what is left, and a count is checked
// against the bytes its elements need before anything is reserved for it.
class ArgumentReader {
 public:
  ArgumentReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  bool boolean() { return u8() != 0; }
  // A view into the argument buffer; valid while the buffer is.
  std::span<const uint8_t> bytes();
  std::string text();
  std::vector<std::span<const uint8_t>> byteLists();
  std::vector<uint16_t> u16List();
  // A stream sink: its port number as decimal text.
  int64_t sinkPort();
  // Left-over bytes mean the two sides disagree on the arguments.
  void expectEnd() const;

 private:
  const uint8_t* take(std::size_t count);
  std::size_t remaining() const { return size_ - position_; }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The action of a reply: its first byte.
enum class ReplyAction : uint8_t { success = 0, error = 1, closeStream = 2, panic = 3 };

class ReplyWriter {
 public:
  explicit ReplyWriter(ReplyAction action) { out_.push_back(static_cast<uint8_t>(action)); }

  ReplyWriter& u8(uint8_t value) { return append(&value, sizeof value); }
  ReplyWriter& u16(uint16_t value) { return append(&value, sizeof value); }
  ReplyWriter& u32(uint32_t value) { return append(&value, sizeof value); }
  ReplyWriter& i32(int32_t value) { return append(&value, sizeof value); }
  ReplyWriter& u64(uint64_t value) { return append(&value, sizeof value); }
  ReplyWriter& boolean(bool value) { return u8(value ? 1 : 0); }
  ReplyWriter& bytes(std::span<const uint8_t> value);
  ReplyWriter& text(std::string_view value);
  ReplyWriter& absent() { return u8(0); }
  ReplyWriter& present() { return u8(1); }
  // A handle from the library: its address, then the memory it keeps alive.
  ReplyWriter& handle(uint64_t address, int32_t sizeEstimate) { return u64(address).i32(sizeEstimate); }

  const std::vector<uint8_t>& message() const { return out_; }

 private:
  ReplyWriter& append(const void* data, std::size_t size);
  std::vector<uint8_t> out_;
};

}  // namespace vessa::transport
