#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/codec.h"
#include "engine/export.h"
#include "engine/messenger.h"

namespace vessa::engine {

// Handed to a method handler; answers exactly once. Dropped unanswered, the
// caller sees "not implemented".
class VESSA_ENGINE_EXPORT MethodResult {
 public:
  explicit MethodResult(ReplyHandle reply) : reply_(std::move(reply)) {}
  MethodResult(MethodResult&&) noexcept = default;
  MethodResult& operator=(MethodResult&&) noexcept = default;

  void success(const Value& result = {});
  void error(std::string code, std::string message = {}, Value details = {});
  void notImplemented();

 private:
  ReplyHandle reply_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
using MethodResponseCallback = std::function<void(MethodResponse response)>;

// A named channel of method calls on one end. It may outlive its engine and
// then does nothing.
class VESSA_ENGINE_EXPORT MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);
  // Removes the handler only if it is still the one this object installed;
  // calls in flight still reach their onResponse.
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }

  // A missing or empty reply is "not implemented"; an undecodable one is an
  // error with code "decode_error".
  void invokeMethod(std::string method, Value arguments = {}, MethodResponseCallback onResponse = {});
  // An empty handler removes it.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  // Weak, so a channel may outlive its engine and then does nothing.
  std::weak_ptr<BinaryMessenger> messenger_;
  std::string name_;
  std::uint64_t handlerToken_ = 0;
};

}  // namespace vessa::engine
