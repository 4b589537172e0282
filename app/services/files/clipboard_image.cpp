/*
 * Moves images between the application and the platform's clipboard as calls on one method
 * channel, which both functions open anew on the messenger they are given. A missing handler is an
 * error when writing and an empty result when reading.
 */
#include "services/files/clipboard_image.h"

#include "core/base/errors.h"
#include "engine/method_channel.h"
#include "platform/method_channel_task.h"

namespace vessa {

Task<void> writeClipboardImageToPlatform(engine::BinaryMessenger& messenger, std::vector<std::uint8_t> bytes) {
  engine::MethodChannel channel(messenger, "vessa.clipboard/image");
  engine::ValueMap arguments{{"bytes", engine::Value(std::move(bytes))}, {"mime", "image/png"}};
  bool unavailable = false;
  try {
    co_await invokeMethod(channel, "writeImage", engine::Value(std::move(arguments)));
  } catch (const NotImplementedError&) {
    unavailable = true;
  }
  if (unavailable) throw PlatformError("unavailable", "Image clipboard is not available");
}

Task<std::optional<ClipboardImage>> readClipboardImageFromPlatform(engine::BinaryMessenger& messenger) {
  engine::MethodChannel channel(messenger, "vessa.clipboard/image");
  engine::Value answer;
  try {
    answer = co_await invokeMethod(channel, "readImage");
  } catch (const NotImplementedError&) {
    co_return std::nullopt;
  }
  const auto* fields = answer.getIf<engine::ValueMap>();
  // Null when the answer is not a map or its bytes entry has another type; the test below treats
  // both like an empty clipboard.
  const auto* bytes = fields ? (*fields)["bytes"].getIf<engine::Bytes>() : nullptr;
  if (bytes == nullptr || bytes->empty()) co_return std::nullopt;
  // A non-null bytes pointer means fields was non-null too, so it needs no second test.
  const auto* extension = (*fields)["extension"].getIf<std::string>();
  co_return ClipboardImage{.bytes = *bytes,
                           .extension = extension && !extension->empty() ? *extension : std::string("png")};
}

}  // namespace vessa
