#include "virtual_display/virtual_display_plugin.h"

#include <gst/gst.h>

#include <utility>

#include "engine/plugin_registry.h"
#include "virtual_display/vd_decoder.h"
#include "virtual_display/vd_headless_display.h"

namespace vessa::runner {

using engine::MethodCall;
using engine::MethodError;
using engine::MethodResult;
using engine::Value;

VirtualDisplayPlugin::VirtualDisplayPlugin(engine::BinaryMessenger& messenger, engine::TextureRegistry* textures)
    : videoDecoder_(std::make_shared<VdDecoder>(textures)), messenger_(messenger) {}

VirtualDisplayPlugin::~VirtualDisplayPlugin() { dispose(); }

void VirtualDisplayPlugin::attach() {
  std::weak_ptr<VirtualDisplayPlugin> weak = weak_from_this();
  control_ = std::make_unique<engine::MethodChannel>(messenger_, "vessa.vd/control");
  control_->setMethodCallHandler([self = shared_from_this()](const MethodCall& call, MethodResult result) {
    self->enqueueControl(call, std::move(result));
  });
  decoder_ = std::make_unique<engine::MethodChannel>(messenger_, "vessa.vd/decoder");
  decoder_->setMethodCallHandler([decoder = videoDecoder_](const MethodCall& call, MethodResult result) {
    decoder->handle(call, std::move(result));
  });

  frames_ = std::make_unique<engine::EventChannel>(messenger_, "vessa.vd/frames");
  frames_->setStreamHandler(
      [weak](const Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<MethodError> {
        if (auto self = weak.lock()) {
          self->framesSink_ = std::move(sink);
          self->state_.framesListening.store(true);
        }
        return std::nullopt;
      },
      [weak](const Value&) -> std::optional<MethodError> {
        if (auto self = weak.lock()) {
          self->state_.framesListening.store(false);
          self->framesSink_.reset();
        }
        return std::nullopt;
      });
  decoderEvents_ = std::make_unique<engine::EventChannel>(messenger_, "vessa.vd/decoder_events");
  std::weak_ptr<VdDecoder> weakDecoder = videoDecoder_;
  decoderEvents_->setStreamHandler(
      [weakDecoder](const Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<MethodError> {
        if (auto decoder = weakDecoder.lock()) decoder->listen(std::move(sink));
        return std::nullopt;
      },
      [weakDecoder](const Value&) -> std::optional<MethodError> {
        if (auto decoder = weakDecoder.lock()) decoder->cancel();
        return std::nullopt;
      });
}

void VirtualDisplayPlugin::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Held until the end: removing the handlers drops their references.
  auto keep = weak_from_this().lock();
  if (queueIdle_ != 0) g_source_remove(queueIdle_);
  queueIdle_ = 0;
  // The pipeline first: its X image source must let go of the server
  // before the server goes, or Xlib ends the process on the lost
  // connection. stopCapture closes the plugin's own X connection next.
  stopCapture(state_);
  stopVirtualDisplayNow(state_);
  videoDecoder_->dispose();
  videoDecoder_->cancel();
  state_.framesListening.store(false);
  framesSink_.reset();
  frames_.reset();
  decoderEvents_.reset();
  control_.reset();
  decoder_.reset();
  // Calls still waiting are dropped, which their callers see as not implemented.
  queuedControls_.clear();
}

void VirtualDisplayPlugin::sendFrame(std::vector<uint8_t> event) {
  if (framesSink_ && state_.framesListening.load()) framesSink_->success(Value(std::move(event)));
}

void VirtualDisplayPlugin::enqueueControl(const MethodCall& call, MethodResult result) {
  if (disposed_) return;
  queuedControls_.push_back(PendingCall{call, std::move(result)});
  runQueuedControls();
}

void VirtualDisplayPlugin::runQueuedControls() {
  while (!controlRunning_ && !queuedControls_.empty() && !disposed_) {
    PendingCall next = std::move(queuedControls_.front());
    queuedControls_.pop_front();
    controlRunning_ = true;
    handleControl(next.call, std::move(next.result));
  }
}

void VirtualDisplayPlugin::finishControl() {
  controlRunning_ = false;
  if (queuedControls_.empty() || queueIdle_ != 0) return;
  // From a fresh main-loop turn, so a create that finished inside a timer
  // does not start the next call in the middle of its own callback.
  queueIdle_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<VirtualDisplayPlugin*>(data);
        self->queueIdle_ = 0;
        self->runQueuedControls();
        return G_SOURCE_REMOVE;
      },
      this);
}

std::weak_ptr<VirtualDisplayPlugin> virtual_display_plugin_register_with_registry(engine::PluginRegistry& registry) {
  gst_init(nullptr, nullptr);
  engine::PluginRegistrar& registrar = registry.registrarFor("VessaVirtualDisplayPlugin");
  auto plugin = std::make_shared<VirtualDisplayPlugin>(registrar.messenger(), registrar.textures());
  plugin->attach();
  std::weak_ptr<VirtualDisplayPlugin> weak = plugin;
  registrar.addDestroyCallback([weak] {
    if (auto self = weak.lock()) self->dispose();
  });
  return weak;
}

}  // namespace vessa::runner
