#pragma once

// Owners of GStreamer handles and its one start, for the recorder's
// pipelines and the WebRTC route's.

#include <gst/gst.h>

#include <memory>
#include <string>

#include "core/memory/c_handle.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {

// Any GstObject a call hands over: elements, bins, buses.
template <typename T>
using GstObjectPtr = std::unique_ptr<T, ReleaseWith<gst_object_unref>>;
using GstSamplePtr = std::unique_ptr<GstSample, ReleaseWith<gst_sample_unref>>;

// Stopped first: setting it to NULL joins its threads and closes the device.
struct GstPipelineRelease {
  void operator()(GstElement* pipeline) const noexcept {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};
using GstPipelinePtr = std::unique_ptr<GstElement, GstPipelineRelease>;

// Starts GStreamer once per process: empty once it runs, else why not.
inline const std::string& gstreamerStartFailure() {
  static const std::string failure = [] {
    GErrorPtr error;
    if (gst_init_check(nullptr, nullptr, outPtr(error))) return std::string();
    return std::string(error ? error->message : "GStreamer did not start");
  }();
  return failure;
}

}  // namespace vessa
