/*
 * Bridges callback-style method channels and coroutine tasks in both directions. Outgoing calls
 * wait on a completer that the channel's reply fills, and error replies become exceptions.
 * Incoming calls each run the handler as a spawned task, whose value or exception is turned back
 * into a reply. Error details pass through describeValue, which falls back on JSON for anything
 * but null and strings.
 */
#include "platform/method_channel_task.h"

#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "engine/method_channel.h"

namespace vessa {
namespace {

using Handler = std::function<Task<engine::Value>(engine::MethodCall)>;

// Recurses through lists and maps, and through describeValue for map keys.
Json toJson(const engine::Value& value) {
  return std::visit(
      [](const auto& held) -> Json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no spelling for these; keep them readable.
          if (!std::isfinite(held)) return std::isnan(held) ? "NaN" : (held > 0 ? "Infinity" : "-Infinity");
          return held;
        } else if constexpr (std::is_same_v<T, engine::ValueList>) {
          Json list = Json::array();
          for (const auto& item : held) list.push_back(toJson(item));
          return list;
        } else if constexpr (std::is_same_v<T, engine::ValueMap>) {
          // Keys need not be strings on the wire; a non-string key is shown
          // by its JSON text.
          Json object = Json::object();
          // Different keys can give the same text: the integer 1 and the string "1" share one
          // entry, and a null key becomes the empty string.
          for (const auto& [key, item] : held) object[describeValue(key)] = toJson(item);
          return object;
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          Json list = Json::array();
          // Goes through the double branch so that non-finite floats become text there too.
          for (float item : held) list.push_back(toJson(engine::Value(static_cast<double>(item))));
          return list;
        } else {
          return held;
        }
      },
      value.variant());
}

// How a finished handler task answers the call.
struct Answer {
  enum class Kind { success, error, notImplemented } kind = Kind::success;
  engine::Value value;
  std::string code;
  std::string message;
  std::string details;
};

// The frame owns the handler, the call and the result, so replacing the channel's handler does not
// disturb an answer in progress.
Task<void> answerCall(std::shared_ptr<Handler> handler, engine::MethodCall call, engine::MethodResult result) {
  Answer answer;
  try {
    answer.value = co_await (*handler)(std::move(call));
  } catch (const PlatformError& error) {
    answer = Answer{Answer::Kind::error, {}, error.code(), error.message(), error.details()};
  } catch (const NotImplementedError&) {
    answer.kind = Answer::Kind::notImplemented;
  } catch (...) {
    answer = Answer{Answer::Kind::error, {}, "error", errorMessage(std::current_exception()), {}};
  }
  // Replying happens outside the try block, so an exception thrown while replying is not caught
  // and answered a second time.
  switch (answer.kind) {
    case Answer::Kind::success:
      result.success(std::move(answer.value));
      break;
    case Answer::Kind::error: {
      // Empty details are sent as null rather than as an empty string.
      engine::Value details;
      if (!answer.details.empty()) details = engine::Value(std::move(answer.details));
      result.error(std::move(answer.code), std::move(answer.message), std::move(details));
      break;
    }
    case Answer::Kind::notImplemented:
      result.notImplemented();
      break;
  }
}

}  // namespace

std::string describeValue(const engine::Value& value) {
  if (value.isNull()) return {};
  // Returned without JSON quotes, so the text "a" stays a, while a list holding it becomes ["a"].
  if (const auto* text = value.getIf<std::string>()) return *text;
  return toJsonText(toJson(value));
}

Task<engine::Value> invokeMethod(engine::MethodChannel& channel, std::string method, engine::Value arguments) {
  // Copied before the wait, because the channel may be gone when the error message is built.
  std::string channelName = channel.name();
  // Only this frame owns the completer: when the frame is destroyed before
  // the reply, the reply finds nothing to resume and is dropped.
  auto replied = std::make_shared<Completer<engine::MethodResponse>>();
  std::weak_ptr<Completer<engine::MethodResponse>> waiting = replied;
  auto onResponse = [waiting](engine::MethodResponse response) {
    if (auto completer = waiting.lock()) completer->tryComplete(std::move(response));
  };
  // `method` is passed without a move since the not-implemented message below still needs it.
  channel.invokeMethod(method, std::move(arguments), std::move(onResponse));
  engine::MethodResponse response = co_await replied->future();
  if (response.isError()) {
    const auto& error = response.error();
    throw PlatformError(error.code, error.message, describeValue(error.details));
  }
  if (response.isNotImplemented()) {
    throw NotImplementedError("No implementation found for method " + method + " on channel " + channelName);
  }
  co_return response.value();
}

void setMethodCallHandler(engine::MethodChannel& channel, Handler handler) {
  if (!handler) {
    channel.setMethodCallHandler({});
    return;
  }
  // Shared between the channel's callback and every running answer, so the handler lives until the
  // last of them ends.
  auto shared = std::make_shared<Handler>(std::move(handler));
  channel.setMethodCallHandler([shared](const engine::MethodCall& call, engine::MethodResult result) {
    // `call` is only a reference here; answerCall takes it by value, so the task has its own copy
    // after this callback returns.
    spawn(answerCall(shared, call, std::move(result)), "method call " + call.method);
  });
}

}  // namespace vessa
