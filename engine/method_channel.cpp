/*
 * Puts method calls on top of the byte messenger. invokeMethod encodes a call and turns the raw
 * reply into a MethodResponse; setMethodCallHandler does the reverse, decoding a call and giving
 * the handler a MethodResult that wraps the reply handle. Channels hold the messenger weakly, so
 * each operation first checks that the engine still exists.
 */
#include "engine/method_channel.h"

#include <glib.h>

#include "engine/method_reply.h"

namespace vessa::engine {

MethodResponse decodeMethodReply(const std::optional<Bytes>& reply) {
  if (!reply || reply->empty()) return MethodResponse::notImplemented();
  try {
    return StandardMethodCodec::instance().decodeEnvelope(*reply);
  } catch (const CodecError& error) {
    // A malformed reply becomes an ordinary error response, so callers have one path for failures
    // and no exception to catch.
    return MethodResponse::error({"decode_error", error.what(), {}});
  }
}

void MethodResult::success(const Value& result) {
  // Checked before encoding. A MethodResult that has been moved from also counts as answered.
  if (reply_.answered()) {
    g_warning("engine: a method call was answered twice; the second answer is ignored");
    return;
  }
  reply_.send(StandardMethodCodec::instance().encodeSuccessEnvelope(result));
}

void MethodResult::error(std::string code, std::string message, Value details) {
  if (reply_.answered()) {
    g_warning("engine: a method call was answered twice; the second answer is ignored");
    return;
  }
  const MethodError error{std::move(code), std::move(message), std::move(details)};
  reply_.send(StandardMethodCodec::instance().encodeErrorEnvelope(error));
}

// An empty message is the agreed sign for this outcome. A repeated answer is caught by
// ReplyHandle::send, which warns itself.
void MethodResult::notImplemented() { reply_.send(Bytes{}); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger.weak()), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // Zero means this object has no handler installed, as on a channel used just for calling.
  if (handlerToken_ == 0) return;
  if (auto messenger = messenger_.lock()) messenger->removeMessageHandler(name_, handlerToken_);
}

void MethodChannel::invokeMethod(std::string method, Value arguments, MethodResponseCallback onResponse) {
  auto messenger = messenger_.lock();
  // With the engine gone the call is dropped and onResponse never runs.
  if (!messenger) return;
  const MethodCall call{std::move(method), std::move(arguments)};
  Bytes message = StandardMethodCodec::instance().encodeMethodCall(call);
  BinaryReply onReply;
  if (onResponse) {
    // Captures only the callback, so the answer arrives even if this channel is gone.
    onReply = [onResponse = std::move(onResponse)](std::optional<Bytes> reply) {
      onResponse(decodeMethodReply(reply));
    };
  }
  messenger->send(name_, std::move(message), std::move(onReply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  auto messenger = messenger_.lock();
  if (!messenger) return;
  if (!handler) {
    messenger->setMessageHandler(name_, {});
    handlerToken_ = 0;
    return;
  }
  // The closure owns copies of the handler and the name and does not refer to this channel object.
  handlerToken_ = messenger->setMessageHandler(
      name_, [handler = std::move(handler), channel = name_](Bytes message, ReplyHandle reply) {
        const auto& codec = StandardMethodCodec::instance();
        MethodCall call;
        try {
          call = codec.decodeMethodCall(message);
        } catch (const CodecError& error) {
          g_warning("engine: undecodable method call on %s: %s", channel.c_str(), error.what());
          const MethodError answer{"decode_error", error.what(), {}};
          reply.send(codec.encodeErrorEnvelope(answer));
          return;
        }
        // The handler may keep the MethodResult and answer later, but `call` is a local that ends
        // with this delivery. If the handler throws, the dropped result answers nullopt, which the
        // caller reads as "not implemented".
        handler(call, MethodResult(std::move(reply)));
      });
}

}  // namespace vessa::engine
