/*
 * Wraps the native decoder's two channels: calls go out through methods_, and events come back
 * through one broadcast controller. A caller gets a texture id from init, then feeds packets
 * without waiting for an answer. The event channel is listened to on first demand, and
 * decodedFrames is a filtered view of the same stream.
 */
#include "state/virtual_display/vd_decoder.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "platform/method_channel_task.h"

namespace vessa {

// Were the bounds to drift apart, feed could drop a frame that was assembled in full.
static_assert(kVdMaxDecoderUnitBytes == kVdMaxAssembledBytes, "a feed carries one assembled frame");

VdDecoder::VdDecoder(engine::BinaryMessenger& messenger)
    : methods_(messenger, "vessa.vd/decoder"), eventsChannel_(messenger, "vessa.vd/decoder_events") {}

Task<std::int64_t> VdDecoder::init() {
  // Named first: g++ 12 destroys a braced value inside co_await twice.
  engine::Value size(engine::ValueMap{{"w", 0}, {"h", 0}});
  std::string method = "init";
  engine::Value answer = co_await invokeMethod(methods_, std::move(method), std::move(size));
  const auto* map = answer.getIf<engine::ValueMap>();
  if (map != nullptr) {
    const engine::Value& id = (*map)["textureId"];
    if (const auto* integer = id.getIf<std::int64_t>()) co_return *integer;
    // The codec may deliver the id as a double. NaN and infinity are refused because converting
    // them to an integer is undefined.
    if (const auto* number = id.getIf<double>(); number != nullptr && std::isfinite(*number)) {
      co_return static_cast<std::int64_t>(*number);
    }
  }
  throw StateError("the decoder answered init without a texture id: " + describeValue(answer));
}

void VdDecoder::feed(std::vector<std::uint8_t> packet) {
  // The native side would drop it too; this spares copying it across.
  if (packet.size() > kVdMaxDecoderFeedBytes) return;
  // The answer is not looked at, so a failed feed goes unnoticed here.
  methods_.invokeMethod("feed", engine::Value(std::move(packet)));
}

Task<void> VdDecoder::dispose() {
  std::string method = "dispose";
  co_await invokeMethod(methods_, std::move(method));
}

Task<bool> VdDecoder::supportsHevc() {
  try {
    std::string method = "supportsHevc";
    engine::Value answer = co_await invokeMethod(methods_, std::move(method));
    const auto* supported = answer.getIf<bool>();
    // An answer that is not a bool counts as no support.
    co_return supported != nullptr && *supported;
  } catch (const NotImplementedError&) {
    co_return false;
  } catch (const PlatformError& error) {
    // A platform that cannot answer cannot decode HEVC either.
    logFailure("display", "decoder supportsHevc", error.what());
    co_return false;
  }
}

Stream<engine::Value> VdDecoder::events() {
  // Later calls share the running subscription, so an event is not added twice.
  if (!subscription_.active()) {
    subscription_ = eventsChannel_.listen(
        {}, [controller = events_](const engine::Value& event) { controller.add(event); },
        [controller = events_](const engine::MethodError& error) {
          controller.addError(std::make_exception_ptr(PlatformError(error.code, error.message)));
        });
  }
  return events_.stream();
}

Stream<std::monostate> VdDecoder::decodedFrames() {
  return events()
      .where([](const engine::Value& event) {
        // Events of another shape are skipped, not treated as errors.
        const auto* map = event.getIf<engine::ValueMap>();
        const auto* name = map != nullptr ? (*map)["event"].getIf<std::string>() : nullptr;
        return name != nullptr && *name == "frame";
      })
      .map([](const engine::Value&) { return std::monostate{}; });
}

}  // namespace vessa
