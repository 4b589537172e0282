#include "virtual_display/vd_capture_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cinttypes>

#include "virtual_display/vd_gst_owned.h"
#include "virtual_display/vd_portal_session.h"

namespace vessa::runner {

namespace {

bool factoryInstalled(const char* name) {
  return GstObjectPtr<GstElementFactory>(gst_element_factory_find(name)) != nullptr;
}

std::string formatted(const char* format, auto... values) {
  int size = std::snprintf(nullptr, 0, format, values...);
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

// What one frame carries from the streaming thread to the main loop.
struct FrameHandOff {
  std::shared_ptr<FrameReceiver> receiver;
  std::vector<uint8_t> event;
};

gboolean sendFrameOnMain(gpointer data) {
  std::unique_ptr<FrameHandOff> handOff(static_cast<FrameHandOff*>(data));
  PluginState& state = handOff->receiver->frameState();
  if (state.framesListening.load()) handOff->receiver->sendFrame(std::move(handOff->event));
  state.frameInFlight.store(false);
  return G_SOURCE_REMOVE;
}

// Streaming thread: touches only the sample and the in-flight flag.
GstFlowReturn onEncodedSample(GstAppSink* sink, gpointer data) {
  SamplePtr sample(gst_app_sink_pull_sample(sink));
  if (!sample) return GST_FLOW_EOS;
  auto receiver = static_cast<std::weak_ptr<FrameReceiver>*>(data)->lock();
  if (!receiver || receiver->frameState().frameInFlight.exchange(true)) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    receiver->frameState().frameInFlight.store(false);
    return GST_FLOW_ERROR;
  }
  bool keyFrame = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  uint64_t pts = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) / 1000
                                                 : static_cast<uint64_t>(g_get_monotonic_time());
  auto* handOff = new FrameHandOff{std::move(receiver), framesEvent(keyFrame, pts, map.data, map.size)};
  gst_buffer_unmap(buffer, &map);
  sample.reset();
  // Queued, never run here: g_main_context_invoke would run it on this
  // thread whenever no one holds the main context at that moment.
  g_idle_add_full(G_PRIORITY_DEFAULT, sendFrameOnMain, handOff, nullptr);
  return GST_FLOW_OK;
}

}  // namespace

std::string encoderDescription(std::string_view factory, int32_t fps, int64_t bitrate) {
  int64_t gop = std::max<int64_t>(1, int64_t{6} * fps);
  if (factory == "openh264enc") {
    return formatted("openh264enc name=video_encoder bitrate=%" PRId64 " gop-size=%" PRId64, bitrate, gop);
  }
  int64_t kilobits = std::max<int64_t>(1, bitrate / 1000);
  int64_t frameMs = std::max<int64_t>(1, fps);
  frameMs = (frameMs + 999) / frameMs;
  // No intra refresh: with it x264 sends an IDR only at the start, so a
  // viewer that joins later, or asks for a key frame, gets nothing it can
  // start decoding from.
  return formatted(
      "x264enc name=video_encoder bitrate=%" PRId64
      " speed-preset=ultrafast tune=zerolatency byte-stream=true bframes=0 vbv-buf-capacity=%" PRId64
      " key-int-max=%" PRId64,
      kilobits, frameMs, gop);
}

std::optional<std::string> installedEncoderDescription(int32_t fps, int64_t bitrate) {
  if (factoryInstalled("openh264enc")) return encoderDescription("openh264enc", fps, bitrate);
  if (factoryInstalled("x264enc")) return encoderDescription("x264enc", fps, bitrate);
  return std::nullopt;
}

std::string sourceDescription(const PluginState& state, const CaptureTarget& target, const std::string& displayName) {
  if (target.isPortal) {
    if (state.portal.pipewireSerial != 0) {
      return formatted("pipewiresrc fd=%d target-object=\"%lu\" do-timestamp=true", state.portal.pipewireFd,
                       static_cast<unsigned long>(state.portal.pipewireSerial));
    }
    return formatted("pipewiresrc fd=%d path=\"%u\" do-timestamp=true", state.portal.pipewireFd,
                     static_cast<unsigned>(state.portal.nodeId));
  }
  return formatted("ximagesrc display-name=\"%s\" use-damage=false show-pointer=true startx=%d starty=%d endx=%d endy=%d",
                   displayName.c_str(), target.x, target.y, target.x + target.pixelWidth - 1,
                   target.y + target.pixelHeight - 1);
}

std::string captureLaunchString(const std::string& source, int32_t fps, const std::string& encoder) {
  // RGB straight into x264 gives a High 4:4:4 stream that openh264dec and
  // phone decoders cannot play, hence 4:2:0 before the encoder.
  return formatted(
      "%s ! videoconvert ! videorate ! video/x-raw,format=I420,framerate=%d/1 ! %s ! "
      "h264parse config-interval=-1 ! video/x-h264,stream-format=byte-stream,alignment=au ! "
      "appsink name=encoded emit-signals=true sync=false max-buffers=2 drop=true",
      source.c_str(), fps, encoder.c_str());
}

std::string startCapture(PluginState& state, const CaptureTarget& target, const std::string& displayName, int32_t fps,
                         int64_t bitrate, std::weak_ptr<FrameReceiver> receiver) {
  std::optional<std::string> encoder = installedEncoderDescription(fps, bitrate);
  if (!encoder) return noEncoderMessage;
  std::string launch = captureLaunchString(sourceDescription(state, target, displayName), fps, *encoder);
  GError* parseError = nullptr;
  GstElement* parsed = gst_parse_launch(launch.c_str(), &parseError);
  GErrorPtr error(parseError);
  GstElementPtr pipeline(parsed != nullptr ? GST_ELEMENT(gst_object_ref_sink(parsed)) : nullptr);
  if (error) {
    return error->message != nullptr && *error->message != '\0' ? error->message : "capture pipeline creation failed";
  }
  if (!pipeline) return "capture pipeline creation failed";
  state.capturePipeline = std::move(pipeline);
  GstElement* pipelineElement = state.capturePipeline.get();
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipelineElement), "encoded");
  if (sink == nullptr) {
    stopCapture(state);
    return "capture appsink missing";
  }
  state.encodedSink.reset(sink);
  g_signal_connect_data(sink, "new-sample", G_CALLBACK(onEncodedSample),
                        new std::weak_ptr<FrameReceiver>(std::move(receiver)),
                        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<FrameReceiver>*>(data); },
                        GConnectFlags{});
  if (gst_element_set_state(pipelineElement, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    stopCapture(state);
    return "capture pipeline failed to start";
  }
  return {};
}

void stopCapture(PluginState& state) {
  if (state.capturePipeline) {
    // The null state joins the streaming threads, so no sample handler runs after it.
    gst_element_set_state(state.capturePipeline.get(), GST_STATE_NULL);
    state.encodedSink.reset();
    state.capturePipeline.reset();
  }
  stopPortal(state);
  state.xDisplay.reset();
  state.captureDisplayName.clear();
  state.capture = CaptureTarget{};
}

bool setCaptureBitrate(PluginState& state, int64_t videoBps) {
  if (videoBps < 1 || videoBps > 2147483647 || !state.capturePipeline) return false;
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(state.capturePipeline.get()), "video_encoder");
  if (encoder == nullptr) return false;
  GstElementPtr owned(encoder);
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), "bitrate");
  if (spec == nullptr || (spec->flags & GST_PARAM_MUTABLE_PLAYING) == 0 || (spec->flags & G_PARAM_WRITABLE) == 0) {
    return false;
  }
  GstElementFactory* factory = gst_element_get_factory(encoder);
  int64_t value = videoBps;
  if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "x264enc") == 0) value = std::max<int64_t>(1, value / 1000);
  if (spec->value_type == G_TYPE_UINT) {
    g_object_set(encoder, "bitrate", static_cast<guint>(value), nullptr);
    guint read = 0;
    g_object_get(encoder, "bitrate", &read, nullptr);
    return read == static_cast<guint>(value);
  }
  if (spec->value_type == G_TYPE_INT) {
    g_object_set(encoder, "bitrate", static_cast<gint>(value), nullptr);
    gint read = 0;
    g_object_get(encoder, "bitrate", &read, nullptr);
    return read == static_cast<gint>(value);
  }
  return false;
}

void requestCaptureKeyframe(PluginState& state) {
  if (!state.capturePipeline) return;
  GstStructure* request =
      gst_structure_new("GstForceKeyUnit", "timestamp", G_TYPE_UINT64, GST_CLOCK_TIME_NONE, "stream-time", G_TYPE_UINT64,
                        GST_CLOCK_TIME_NONE, "running-time", G_TYPE_UINT64, GST_CLOCK_TIME_NONE, "all-headers",
                        G_TYPE_BOOLEAN, TRUE, "count", G_TYPE_UINT, 0u, nullptr);
  gst_element_send_event(state.capturePipeline.get(), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, request));
}

std::vector<uint8_t> framesEvent(bool keyFrame, uint64_t ptsMicroseconds, const uint8_t* unit, size_t size) {
  std::vector<uint8_t> event;
  event.reserve(9 + size);
  event.push_back(keyFrame ? 1 : 0);
  for (int shift = 0; shift < 64; shift += 8) event.push_back(static_cast<uint8_t>(ptsMicroseconds >> shift));
  event.insert(event.end(), unit, unit + size);
  return event;
}

}  // namespace vessa::runner
