#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <variant>

#include "engine/export.h"
#include "engine/value.h"

namespace vessa::engine {

// Input that is not a well-formed message.
class VESSA_ENGINE_EXPORT CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The standard binary message format: one type byte, then the payload,
// little-endian, with doubles and numeric lists aligned from the message start.
class VESSA_ENGINE_EXPORT StandardMessageCodec {
 public:
  static const StandardMessageCodec& instance();

  Bytes encode(const Value& value) const;
  // An empty message is null; anything malformed throws CodecError.
  Value decode(std::span<const std::uint8_t> message) const;
};

struct MethodCall {
  std::string method;
  Value arguments;
};

struct MethodError {
  std::string code;
  std::string message;
  Value details;

  bool operator==(const MethodError&) const = default;
};

class VESSA_ENGINE_EXPORT MethodResponse {
 public:
  static MethodResponse success(Value value);
  static MethodResponse error(MethodError error);
  static MethodResponse notImplemented();

  bool isSuccess() const { return std::holds_alternative<Value>(outcome_); }
  bool isError() const { return std::holds_alternative<MethodError>(outcome_); }
  bool isNotImplemented() const { return std::holds_alternative<std::monostate>(outcome_); }
  // Throw std::bad_variant_access when the response is of another kind.
  const Value& value() const { return std::get<Value>(outcome_); }
  const MethodError& error() const { return std::get<MethodError>(outcome_); }

 private:
  MethodResponse() = default;
  std::variant<std::monostate, Value, MethodError> outcome_;
};

class VESSA_ENGINE_EXPORT StandardMethodCodec {
 public:
  static const StandardMethodCodec& instance();

  Bytes encodeMethodCall(const MethodCall& call) const;
  MethodCall decodeMethodCall(std::span<const std::uint8_t> message) const;
  Bytes encodeSuccessEnvelope(const Value& result) const;
  Bytes encodeErrorEnvelope(const MethodError& error) const;
  // An empty message means the other side does not implement the method.
  MethodResponse decodeEnvelope(std::span<const std::uint8_t> message) const;
};

}  // namespace vessa::engine
