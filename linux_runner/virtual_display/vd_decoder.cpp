#include "virtual_display/vd_decoder.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>

#include "engine/texture_registry.h"
#include "virtual_display/vd_gst_owned.h"

namespace vessa::runner {

using engine::MethodCall;
using engine::MethodResult;
using engine::Value;
using engine::ValueMap;

std::optional<std::string> installedDecoderFactory() {
  for (const char* name : {"avdec_h264", "openh264dec"}) {
    if (GstObjectPtr<GstElementFactory>(gst_element_factory_find(name)) != nullptr) return std::string(name);
  }
  return std::nullopt;
}

std::string decoderLaunchString(const std::string& decoderFactory) {
  // Live and stamped by the caller; the sink keeps two frames and never
  // waits for the clock, so a slow drawer sees the newest picture. The
  // conversion of a 1080p frame takes a core most of its frame time alone,
  // so it uses them all.
  return "appsrc name=compressed is-live=true format=time do-timestamp=false "
         "caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! " +
         decoderFactory +
         " name=video_decoder ! videoconvert n-threads=0 ! video/x-raw,format=BGRx ! "
         "appsink name=decoded emit-signals=true sync=false max-buffers=2 drop=true";
}

struct VdDecoder::MarkHandOff {
  std::shared_ptr<VdDecoder> decoder;
  std::shared_ptr<SampleContext> context;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

VdDecoder::VdDecoder(engine::TextureRegistry* textures) : textures_(textures) {}

VdDecoder::~VdDecoder() { teardown(); }

std::string VdDecoder::decoderFactory() const {
  if (!pipeline_) return {};
  GstElementPtr decoder(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "video_decoder"));
  GstElementFactory* factory = decoder ? gst_element_get_factory(decoder.get()) : nullptr;
  return factory != nullptr ? GST_OBJECT_NAME(factory) : "";
}

void VdDecoder::handle(const MethodCall& call, MethodResult result) {
  if (call.method == "init") {
    init(std::move(result));
  } else if (call.method == "feed") {
    feed(call.arguments);
    result.success();
  } else if (call.method == "dispose") {
    dispose();
    result.success();
  } else {
    // supportsHevc too: this decoder is H.264 only.
    result.notImplemented();
  }
}

void VdDecoder::init(MethodResult result) {
  if (!texture_) {
    auto texture = std::make_shared<engine::PixelBufferTexture>();
    std::optional<std::int64_t> id = textures_ != nullptr ? textures_->registerTexture(texture) : std::nullopt;
    if (!id) {
      result.error("internal", "failed to register video texture");
      return;
    }
    texture_ = std::move(texture);
    textureId_ = id;
  }
  teardown();
  std::optional<std::string> factory = installedDecoderFactory();
  if (!factory) {
    result.error("internal", noDecoderMessage);
    return;
  }
  GError* parseError = nullptr;
  GstElement* parsed = gst_parse_launch(decoderLaunchString(*factory).c_str(), &parseError);
  GErrorPtr error(parseError);
  GstElementPtr pipeline(parsed != nullptr ? GST_ELEMENT(gst_object_ref_sink(parsed)) : nullptr);
  if (error || !pipeline) {
    result.error("internal", error && error->message != nullptr && *error->message != '\0'
                                 ? error->message
                                 : "decoder pipeline creation failed");
    return;
  }
  pipeline_ = std::move(pipeline);
  source_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "compressed"));
  sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "decoded"));
  if (!source_ || !sink_) {
    teardown();
    result.error("internal", "decoder appsrc/appsink missing");
    return;
  }
  // Nobody reads the bus (decoding errors are not the caller's to handle),
  // and an unread bus would keep every message for the session's life.
  GstObjectPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(
      bus.get(), [](GstBus*, GstMessage*, gpointer) { return GST_BUS_DROP; }, nullptr, nullptr);
  context_ = std::make_shared<SampleContext>();
  context_->owner = weak_from_this();
  context_->texture = texture_;
  context_->generation = ++generation_;
  g_signal_connect_data(sink_.get(), "new-sample", G_CALLBACK(&VdDecoder::onDecodedSample),
                        new std::shared_ptr<SampleContext>(context_),
                        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SampleContext>*>(data); },
                        GConnectFlags{});
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    teardown();
    result.error("internal", "decoder pipeline failed to start");
    return;
  }
  result.success(Value(ValueMap{{"textureId", *textureId_}}));
}

void VdDecoder::feed(const Value& argument) {
  const auto* packet = argument.getIf<engine::Bytes>();
  if (packet == nullptr || !source_) return;
  // A unit that small carries no picture; one that large is no unit the
  // viewer would assemble, so it never reaches the parser.
  if (packet->size() <= kDecoderFeedHeaderBytes || packet->size() > kMaxDecoderFeedBytes) return;
  bool keyFrame = ((*packet)[0] & 1) != 0;
  // Decoding starts at a key frame: deltas before it have nothing to refer to.
  if (!keyFrame && !hasKeyFrame_) return;
  hasKeyFrame_ = true;
  std::uint64_t pts = 0;
  for (int byte = 0; byte < 8; ++byte) pts |= std::uint64_t{(*packet)[1 + byte]} << (8 * byte);
  std::size_t unitSize = packet->size() - kDecoderFeedHeaderBytes;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, unitSize, nullptr);
  gst_buffer_fill(buffer, 0, packet->data() + kDecoderFeedHeaderBytes, unitSize);
  // Signed microseconds, as the host's clock may start anywhere.
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(static_cast<std::int64_t>(pts) * 1000);
  if (!keyFrame) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
}

void VdDecoder::teardown() {
  if (pipeline_) {
    // The null state joins the streaming threads: no sample handler runs after it.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
  source_.reset();
  sink_.reset();
  pipeline_.reset();
  context_.reset();
  hasKeyFrame_ = false;
  reportedWidth_ = 0;
  reportedHeight_ = 0;
}

void VdDecoder::dispose() {
  teardown();
  if (texture_) {
    if (textures_ != nullptr && textureId_) textures_->unregisterTexture(*textureId_);
    texture_.reset();
    textureId_.reset();
  }
}

void VdDecoder::listen(std::shared_ptr<engine::EventSink> sink) { events_ = std::move(sink); }

void VdDecoder::cancel() { events_.reset(); }

// Streaming thread: touches only the sample, the texture under its lock and
// the pending-mark flag.
int VdDecoder::onDecodedSample(void* sink, void* data) {
  const std::shared_ptr<SampleContext>& context = *static_cast<std::shared_ptr<SampleContext>*>(data);
  SamplePtr sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
  if (!sample || !context->texture) return GST_FLOW_EOS;
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample.get());
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return GST_FLOW_NOT_NEGOTIATED;
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstVideoFrame frame;
  if (buffer == nullptr || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return GST_FLOW_ERROR;
  auto width = static_cast<std::uint32_t>(GST_VIDEO_FRAME_WIDTH(&frame));
  auto height = static_cast<std::uint32_t>(GST_VIDEO_FRAME_HEIGHT(&frame));
  // The feed's signed microseconds, back from the nanoseconds the buffer carries.
  const std::int64_t ptsUs =
      GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<std::int64_t>(GST_BUFFER_PTS(buffer)) / 1000 : -1;
  context->texture->store(width, height, static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                          static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)), ptsUs);
  gst_video_frame_unmap(&frame);
  sample.reset();
  // A mark already on its way shows this frame too.
  if (context->markPending.exchange(true)) return GST_FLOW_OK;
  auto decoder = context->owner.lock();
  if (!decoder) {
    context->markPending.store(false);
    return GST_FLOW_OK;
  }
  auto* handOff = new MarkHandOff{std::move(decoder), context, width, height};
  // Queued, never run on this thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&VdDecoder::markTextureOnMain), handOff, nullptr);
  return GST_FLOW_OK;
}

int VdDecoder::markTextureOnMain(void* data) {
  std::unique_ptr<MarkHandOff> handOff(static_cast<MarkHandOff*>(data));
  VdDecoder& decoder = *handOff->decoder;
  handOff->context->markPending.store(false);
  if (handOff->context->generation != decoder.generation_ || !decoder.pipeline_) return G_SOURCE_REMOVE;
  if (decoder.textures_ != nullptr && decoder.textureId_) decoder.textures_->markFrameAvailable(*decoder.textureId_);
  if (!decoder.events_ || !decoder.events_->active()) return G_SOURCE_REMOVE;
  // Stored only once sent, so a listener that comes later hears the size.
  if (handOff->width != decoder.reportedWidth_ || handOff->height != decoder.reportedHeight_) {
    decoder.events_->success(Value(ValueMap{{"event", "size"},
                                            {"w", static_cast<std::int64_t>(handOff->width)},
                                            {"h", static_cast<std::int64_t>(handOff->height)}}));
    decoder.reportedWidth_ = handOff->width;
    decoder.reportedHeight_ = handOff->height;
  }
  decoder.events_->success(Value(ValueMap{{"event", "frame"}}));
  return G_SOURCE_REMOVE;
}

}  // namespace vessa::runner
