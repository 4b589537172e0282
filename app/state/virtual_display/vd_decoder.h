#pragma once

// The viewer's client of the native decoder: `vessa.vd/decoder` takes the
// access units, `vessa.vd/decoder_events` tells which frames it made
// available in the texture the view draws. Main loop only.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "engine/codec.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "state/virtual_display/vd_decoder_feed.h"
#include "state/virtual_display/virtual_display_session.h"

namespace vessa {

class VdDecoder final : public VdVideoDecoderPort {
 public:
  explicit VdDecoder(engine::BinaryMessenger& messenger);
  VdDecoder(const VdDecoder&) = delete;
  VdDecoder& operator=(const VdDecoder&) = delete;

  // The texture id; throws PlatformError for the decoder's own failures and
  // StateError for an answer without a numeric id.
  Task<std::int64_t> init() override;
  // Not awaited; a packet above the largest assembled frame never leaves.
  void feed(std::vector<std::uint8_t> packet) override;
  Task<void> dispose() override;
  // False when the decoder lacks the method or the platform fails it.
  Task<bool> supportsHevc() override;
  // One signal per "frame" event.
  Stream<std::monostate> decodedFrames() override;

  // Every event of the decoder, from its first use on.
  Stream<engine::Value> events();

 private:
  engine::MethodChannel methods_;
  engine::EventChannel eventsChannel_;
  StreamController<engine::Value> events_ = StreamController<engine::Value>::broadcast();
  engine::EventSubscription subscription_;
};

}  // namespace vessa
