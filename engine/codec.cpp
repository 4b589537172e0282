/*
 * Converts Value trees to a tagged little-endian byte format and back, and wraps method calls and
 * their results in it. Writer appends to a byte vector and Reader walks a span, both recursing
 * through lists and maps with a depth limit. The codec classes are thin layers that create one of
 * them per message. Padding is counted from the start of the message, so all parts of a message
 * must go through the same buffer. Malformed input ends in a CodecError, and the decoders refuse
 * bytes left over after the last value.
 */
#include "engine/codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vessa::engine {
namespace {

// Numbers are copied to and from memory as they lie, with no byte swapping, so another byte order
// would change the format.
static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

// These numbers are the wire format and can't be reassigned. 5 has no entry, so Reader refuses it
// as an unknown type byte.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Hostile input must not exhaust the stack; real messages nest a few levels.
constexpr int kMaxDepth = 512;

// The vector must hold nothing but the current message, because align measures from its first
// byte.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void byte(std::uint8_t value) { out_.push_back(value); }

  template <class T>
  void scalar(T value) {
    // The width on the wire is that of T, so the casts at the call sites are part of the format.
    raw(&value, sizeof value);
  }

  void raw(const void* data, std::size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }

  // Lengths below 254 take one byte; 254 and 255 announce a 16-bit or 32-bit length. So 253 is the
  // byte 253, 300 is 254, 44, 1, and 65536 is 255, 0, 0, 1, 0.
  void size(std::size_t size) {
    if (size < 254) {
      byte(static_cast<std::uint8_t>(size));
    } else if (size < 0x10000) {
      byte(254);
      scalar(static_cast<std::uint16_t>(size));
    } else {
      if (size > std::numeric_limits<std::uint32_t>::max()) throw CodecError("value too large to encode");
      byte(255);
      scalar(static_cast<std::uint32_t>(size));
    }
  }

  // Pads with zeros to a multiple of alignment. A double alone in a message has its tag at 0,
  // padding at 1 to 7 and its value at 8. An already encoded value therefore can't be pasted in at
  // another offset.
  void align(std::size_t alignment) {
    while (out_.size() % alignment != 0) byte(0);
  }

  // The padding comes after the count and is written even for an empty list, as Reader skips it
  // there too. The 32-bit list {1, 2} is 9, 2, two zeros, then eight bytes of elements.
  template <class T>
  void numbers(std::uint8_t tag, const std::vector<T>& values) {
    byte(tag);
    size(values.size());
    align(sizeof(T));
    raw(values.data(), values.size() * sizeof(T));
  }

  void value(const Value& value, int depth) {
    // The root has depth 0, so a value at depth 512 is still written and one at 513 is refused.
    // Reader applies the same limit, so nesting accepted here can be read back.
    if (depth > kMaxDepth) throw CodecError("value nested too deeply to encode");
    std::visit([&](const auto& held) { write(held, depth); }, value.variant());
  }

 private:
  void write(std::monostate, int) { byte(kNull); }
  void write(bool held, int) { byte(held ? kTrue : kFalse); }
  // Picks the shortest form that holds the number: 2147483647 takes a tag and four bytes,
  // 2147483648 a tag and eight. Reader widens both to 64 bits, so the choice doesn't show after
  // decoding. Unlike doubles, neither form is padded.
  void write(std::int64_t held, int) {
    if (held >= std::numeric_limits<std::int32_t>::min() && held <= std::numeric_limits<std::int32_t>::max()) {
      byte(kInt32);
      scalar(static_cast<std::int32_t>(held));
    } else {
      byte(kInt64);
      scalar(held);
    }
  }
  void write(double held, int) {
    byte(kFloat64);
    align(8);
    scalar(held);
  }
  void write(const std::string& held, int) {
    byte(kString);
    // The count is in bytes, not characters, and the bytes go out unchecked.
    size(held.size());
    raw(held.data(), held.size());
  }
  void write(const Bytes& held, int) { numbers(kUint8List, held); }
  void write(const std::vector<std::int32_t>& held, int) { numbers(kInt32List, held); }
  void write(const std::vector<std::int64_t>& held, int) { numbers(kInt64List, held); }
  void write(const std::vector<float>& held, int) { numbers(kFloat32List, held); }
  void write(const std::vector<double>& held, int) { numbers(kFloat64List, held); }
  void write(const ValueList& held, int depth) {
    byte(kList);
    size(held.size());
    for (const auto& element : held) value(element, depth + 1);
  }
  void write(const ValueMap& held, int depth) {
    byte(kMap);
    size(held.size());
    for (const auto& [key, element] : held) {
      value(key, depth + 1);
      value(element, depth + 1);
    }
  }

  Bytes& out_;
};

// Views the message without owning it, so the bytes must outlive the reader. Each step checks
// bounds before moving, which keeps position_ within the message and remaining() from wrapping
// below zero.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> message) : message_(message) {}

  std::size_t position() const { return position_; }
  bool atEnd() const { return position_ == message_.size(); }
  std::size_t remaining() const { return message_.size() - position_; }

  std::uint8_t byte() {
    need(1);
    return message_[position_++];
  }

  template <class T>
  T scalar() {
    need(sizeof(T));
    T value;
    // Copied rather than read through a cast pointer, since the offset may be unaligned: a 32-bit
    // integer alone in a message starts at offset 1.
    std::memcpy(&value, message_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }

  std::size_t size() {
    const std::uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return scalar<std::uint16_t>();
    return scalar<std::uint32_t>();
  }

  // Skips the padding that Writer::align put in, without looking at its content. Padding cut off
  // by the end of the message throws.
  void align(std::size_t alignment) {
    const std::size_t misalignment = position_ % alignment;
    if (misalignment != 0) skip(alignment - misalignment);
  }

  template <class T>
  std::vector<T> numbers() {
    const std::size_t count = size();
    align(sizeof(T));
    // Checked before allocating, so a forged count cannot reserve gigabytes.
    if (count > remaining() / sizeof(T)) throw CodecError("list runs past the end of the message");
    // The check above divides instead of multiplying, so neither it nor the byte counts below can
    // overflow. With 12 bytes left, at most one double is accepted.
    std::vector<T> values(count);
    if (count != 0) std::memcpy(values.data(), message_.data() + position_, count * sizeof(T));
    position_ += count * sizeof(T);
    return values;
  }

  Value value(int depth) {
    if (depth > kMaxDepth) throw CodecError("message nested too deeply");
    const std::uint8_t tag = byte();
    switch (tag) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return std::int64_t{scalar<std::int32_t>()};
      case kInt64:
        return scalar<std::int64_t>();
      case kFloat64:
        align(8);
        return scalar<double>();
      case kString: {
        const std::size_t length = size();
        if (length > remaining()) throw CodecError("string runs past the end of the message");
        std::string text(reinterpret_cast<const char*>(message_.data() + position_), length);
        position_ += length;
        return text;
      }
      case kUint8List:
        return numbers<std::uint8_t>();
      case kInt32List:
        return numbers<std::int32_t>();
      case kInt64List:
        return numbers<std::int64_t>();
      case kFloat64List:
        return numbers<double>();
      case kFloat32List:
        return numbers<float>();
      case kList: {
        const std::size_t count = size();
        // Every element takes at least one byte.
        if (count > remaining()) throw CodecError("list runs past the end of the message");
        ValueList list;
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) list.push_back(value(depth + 1));
        return list;
      }
      case kMap: {
        const std::size_t count = size();
        // An entry takes at least two bytes, one for the key and one for the value, which bounds
        // the reserve below by the message size.
        if (count > remaining() / 2) throw CodecError("map runs past the end of the message");
        ValueMap map;
        map.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
          // The key is read in its own statement because the evaluation order of call arguments
          // isn't fixed, and two reads inside append could swap key and value.
          Value key = value(depth + 1);
          map.append(std::move(key), value(depth + 1));
        }
        return map;
      }
      default:
        throw CodecError("unknown type byte " + std::to_string(tag));
    }
  }

  void expectEnd() const {
    if (!atEnd()) throw CodecError("trailing bytes after the message");
  }

 private:
  void need(std::size_t count) const {
    if (count > remaining()) throw CodecError("message truncated");
  }
  void skip(std::size_t count) {
    need(count);
    position_ += count;
  }

  std::span<const std::uint8_t> message_;
  std::size_t position_ = 0;
};

}  // namespace

const StandardMessageCodec& StandardMessageCodec::instance() {
  // Built on first use; the language makes that initialization thread-safe.
  static const StandardMessageCodec codec;
  return codec;
}

Bytes StandardMessageCodec::encode(const Value& value) const {
  Bytes out;
  Writer(out).value(value, 0);
  return out;
}

Value StandardMessageCodec::decode(std::span<const std::uint8_t> message) const {
  // An empty message and the single byte 0 that encode writes for null both decode to null.
  if (message.empty()) return {};
  Reader reader(message);
  Value value = reader.value(0);
  reader.expectEnd();
  return value;
}

MethodResponse MethodResponse::success(Value value) {
  MethodResponse response;
  response.outcome_ = std::move(value);
  return response;
}

MethodResponse MethodResponse::error(MethodError error) {
  MethodResponse response;
  response.outcome_ = std::move(error);
  return response;
}

// A default-constructed response stands for "not implemented", so the initial state of outcome_
// must keep that meaning.
MethodResponse MethodResponse::notImplemented() { return {}; }

const StandardMethodCodec& StandardMethodCodec::instance() {
  static const StandardMethodCodec codec;
  return codec;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
  Bytes out;
  // One writer takes both values, so padding in the arguments counts the bytes of the method name
  // as well.
  Writer writer(out);
  writer.value(call.method, 0);
  writer.value(call.arguments, 0);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> message) const {
  Reader reader(message);
  Value method = reader.value(0);
  if (!method.is<std::string>()) throw CodecError("method call does not start with a method name");
  // The arguments can't be left out: a call without any still carries a null, the byte 0, and a
  // message ending after the name throws as truncated.
  MethodCall call{std::move(method.get<std::string>()), reader.value(0)};
  reader.expectEnd();
  return call;
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const Value& result) const {
  Bytes out;
  Writer writer(out);
  // The kind byte shifts what follows. A double result has its tag at 1, six bytes of padding and
  // its value at 8.
  writer.byte(0);
  writer.value(result, 0);
  return out;
}

Bytes StandardMethodCodec::encodeErrorEnvelope(const MethodError& error) const {
  Bytes out;
  Writer writer(out);
  writer.byte(1);
  writer.value(error.code, 0);
  // An empty text is sent as null, and decodeEnvelope turns null back into an empty text, so the
  // receiver can't tell the two apart.
  writer.value(error.message.empty() ? Value() : Value(error.message), 0);
  writer.value(error.details, 0);
  return out;
}

MethodResponse StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> message) const {
  // No bytes at all means that nobody handled the call. This has to come before the kind byte is
  // read, which would throw on an empty message.
  if (message.empty()) return MethodResponse::notImplemented();
  Reader reader(message);
  const std::uint8_t kind = reader.byte();
  if (kind == 0) {
    Value result = reader.value(0);
    reader.expectEnd();
    return MethodResponse::success(std::move(result));
  }
  if (kind != 1) throw CodecError("unknown envelope kind " + std::to_string(kind));
  Value code = reader.value(0);
  if (!code.is<std::string>()) throw CodecError("error envelope without a string code");
  Value text = reader.value(0);
  if (!text.isNull() && !text.is<std::string>()) throw CodecError("error envelope message is not a string");
  Value details = reader.value(0);
  reader.expectEnd();
  return MethodResponse::error({std::move(code.get<std::string>()),
                                text.isNull() ? std::string() : std::move(text.get<std::string>()),
                                std::move(details)});
}

}  // namespace vessa::engine
