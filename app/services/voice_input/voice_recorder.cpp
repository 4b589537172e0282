#include "services/voice_input/voice_recorder.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdlib>

#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "services/voice_input/gst_owned.h"

namespace vessa {

namespace {

void ensureGstreamer() {
  if (const auto& failure = gstreamerStartFailure(); !failure.empty()) throw VoiceRecorderError(failure);
}

// The main-loop end of one recording: what the capture threads post lands
// here, and nothing lands after it is finished.
class Recording {
 public:
  explicit Recording(EventLoop& loop) : loop_(loop) { loop_.beginExternalWork(); }
  ~Recording() { finish(); }

  Stream<std::string> stream() const { return chunks_.stream(); }
  void deliver(std::string chunk) {
    if (!finished_) chunks_.add(std::move(chunk));
  }
  void fail(std::string message) {
    if (finished_) return;
    chunks_.addError(std::make_exception_ptr(VoiceRecorderError(std::move(message))));
    finish();
  }
  void finish() {
    if (finished_) return;
    finished_ = true;
    chunks_.close();
    loop_.endExternalWork();
  }

 private:
  EventLoop& loop_;
  StreamController<std::string> chunks_;
  bool finished_ = false;
};

// Read by the capture threads; immutable, so sharing it needs no lock.
struct Forwarder {
  EventLoop* loop;
  std::weak_ptr<Recording> recording;
};

void post(const Forwarder& forwarder, UniqueFunction<void(Recording&)> work) {
  forwarder.loop->postFromAnyThread([recording = forwarder.recording, work = std::move(work)]() mutable {
    if (auto alive = recording.lock()) work(*alive);
  });
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  const GstSamplePtr sample(gst_app_sink_pull_sample(sink));
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    std::string chunk(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    if (!chunk.empty()) {
      post(*static_cast<Forwarder*>(data),
           [chunk = std::move(chunk)](Recording& recording) mutable { recording.deliver(std::move(chunk)); });
    }
  }
  return GST_FLOW_OK;
}

// On the thread that posts the message, so it queues behind the chunks
// posted before it.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  const auto& forwarder = *static_cast<Forwarder*>(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GErrorPtr error;
    gst_message_parse_error(message, outPtr(error), nullptr);
    std::string text = error ? error->message : "the audio source failed";
    post(forwarder, [text = std::move(text)](Recording& recording) mutable { recording.fail(std::move(text)); });
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    post(forwarder, [](Recording& recording) { recording.finish(); });
  }
  return GST_BUS_DROP;
}

void freeForwarder(gpointer data) { delete static_cast<Forwarder*>(data); }

}  // namespace

// The add-on recorder: one pipeline, opened for each recording and closed
// (the device released) when it stops.
class AddonVoiceRecorder::Capture {
 public:
  explicit Capture(const std::string& source) : source_(source) { ensureGstreamer(); }
  ~Capture() { stop(); }

  // Made, not started: no device opens.
  bool sourceExists() const {
    GErrorPtr error;
    const GstObjectPtr<GstElement> element(gst_parse_launch((source_ + " ! fakesink").c_str(), outPtr(error)));
    return element && !error;
  }

  Stream<std::string> start(int sampleRate) {
    if (recording_) throw StateError("the recorder is recording already");
    const std::string description = source_ +
                                    " ! audioconvert ! audioresample ! "
                                    "audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=" +
                                    std::to_string(sampleRate) + " ! appsink name=pcm sync=false";
    GErrorPtr error;
    GstPipelinePtr pipeline(gst_parse_launch(description.c_str(), outPtr(error)));
    if (error) throw VoiceRecorderError("the audio source cannot be made: " + std::string(error->message));
    auto recording = std::make_shared<Recording>(EventLoop::current());
    const GstObjectPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "pcm"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, new Forwarder{&EventLoop::current(), recording},
                               freeForwarder);
    const GstObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), onBusMessage, new Forwarder{&EventLoop::current(), recording},
                             freeForwarder);

    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      throw VoiceRecorderError("the audio source did not start");
    }
    pipeline_ = std::move(pipeline);
    recording_ = std::move(recording);
    return recording_->stream();
  }

  // Setting the pipeline to NULL joins its threads and closes the device.
  void stop() {
    pipeline_.reset();
    if (recording_) recording_->finish();
    recording_.reset();
  }

  bool holdsSource() const {
    if (pipeline_ == nullptr) return false;
    GstState state = GST_STATE_NULL;
    gst_element_get_state(pipeline_.get(), &state, nullptr, 0);
    return state != GST_STATE_NULL;
  }

 private:
  std::string source_;
  GstPipelinePtr pipeline_;
  std::shared_ptr<Recording> recording_;
};

AddonVoiceRecorder::AddonVoiceRecorder(std::string source) : source_(std::move(source)) {}

AddonVoiceRecorder::~AddonVoiceRecorder() = default;

AddonVoiceRecorder::Capture& AddonVoiceRecorder::activeRecorder() {
  if (!capture_) capture_ = std::make_unique<Capture>(source_);
  return *capture_;
}

Task<bool> AddonVoiceRecorder::hasPermission() { co_return activeRecorder().sourceExists(); }

Task<Stream<std::string>> AddonVoiceRecorder::startPcmStream(int sampleRate) {
  co_return activeRecorder().start(sampleRate);
}

Task<void> AddonVoiceRecorder::stopPcmStream() {
  if (capture_) capture_->stop();
  co_return;
}

Task<void> AddonVoiceRecorder::dispose() {
  capture_.reset();
  co_return;
}

bool AddonVoiceRecorder::holdsSource() const { return capture_ && capture_->holdsSource(); }

std::shared_ptr<VoiceRecorder> createVoiceRecorder() {
  // Another source, such as a sound file, lets dictation run where there is
  // no microphone.
  const char* configured = std::getenv("VESSA_VOICE_SOURCE");
  if (configured != nullptr && *configured != '\0') return std::make_shared<AddonVoiceRecorder>(configured);
  return std::make_shared<AddonVoiceRecorder>();
}

}  // namespace vessa
