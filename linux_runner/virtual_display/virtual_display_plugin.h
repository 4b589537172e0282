#pragma once

// The display plugin: captures a monitor, the headless X display or a
// desktop-portal screen cast as H.264 for a remote viewer and injects the
// viewer's input. A C++ object rather than a GObject type: shared ownership
// held by its channel handlers gives the same lifetime a reference count
// would, and nothing outside the plugin needs its type.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "virtual_display/vd_capture_pipeline.h"
#include "virtual_display/vd_plugin_state.h"

namespace vessa::engine {
class PluginRegistry;
class TextureRegistry;
}

namespace vessa::runner {

class VdDecoder;

class VirtualDisplayPlugin final : public FrameReceiver, public std::enable_shared_from_this<VirtualDisplayPlugin> {
 public:
  // The decoder's texture goes to `textures`; without them its init fails.
  explicit VirtualDisplayPlugin(engine::BinaryMessenger& messenger, engine::TextureRegistry* textures = nullptr);
  ~VirtualDisplayPlugin() override;
  VirtualDisplayPlugin(const VirtualDisplayPlugin&) = delete;
  VirtualDisplayPlugin& operator=(const VirtualDisplayPlugin&) = delete;

  // Installs the channel handlers; from then on they hold the plugin.
  void attach();
  // Stops the capture, ends the headless server (waiting for it: this is
  // the program's end), and removes the channels. Idempotent.
  void dispose();
  bool disposed() const { return disposed_; }

  const PluginState& state() const { return state_; }
  PluginState& state() { return state_; }

  // The viewer's decoder, for tests to look at.
  const VdDecoder& decoder() const { return *videoDecoder_; }

  PluginState& frameState() override { return state_; }
  void sendFrame(std::vector<uint8_t> event) override;

 private:
  struct PendingCall {
    engine::MethodCall call;
    engine::MethodResult result;
  };

  // Control calls run one at a time: a call arriving while `create` waits
  // for the X server or the portal waits its turn, so it can never release
  // what the create is using.
  void enqueueControl(const engine::MethodCall& call, engine::MethodResult result);
  void runQueuedControls();
  void finishControl();
  // vd_control.cpp. Answers the call and then runs `finishControl`, at
  // once or, for `create` and `destroyVirtual`, when the work is done.
  void handleControl(const engine::MethodCall& call, engine::MethodResult result);
  void handleCreate(const engine::Value& arguments, engine::MethodResult result);
  void createWithTarget(CaptureTarget target, std::string displayName, int32_t fps, int64_t bitrate,
                        std::shared_ptr<engine::MethodResult> result);
  void failCreate(const std::string& message, const std::shared_ptr<engine::MethodResult>& result);

  PluginState state_;
  std::unique_ptr<engine::MethodChannel> control_;
  std::unique_ptr<engine::MethodChannel> decoder_;
  std::unique_ptr<engine::EventChannel> frames_;
  std::unique_ptr<engine::EventChannel> decoderEvents_;
  std::shared_ptr<engine::EventSink> framesSink_;
  std::shared_ptr<VdDecoder> videoDecoder_;
  engine::BinaryMessenger& messenger_;

  std::deque<PendingCall> queuedControls_;
  bool controlRunning_ = false;
  guint queueIdle_ = 0;
  bool disposed_ = false;
};

// Registers the plugin as "VessaVirtualDisplayPlugin" on its channels
// vessa.vd/control, vessa.vd/decoder, vessa.vd/frames and
// vessa.vd/decoder_events; disposed when the registry is destroyed. The
// weak reference lets tests look at its state.
std::weak_ptr<VirtualDisplayPlugin> virtual_display_plugin_register_with_registry(engine::PluginRegistry& registry);

}  // namespace vessa::runner
