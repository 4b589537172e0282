#pragma once

// Owners of GStreamer handles, for the recorder that runs the pipelines.

#include <gst/gst.h>

#include <memory>

#include "core/memory/c_handle.h"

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

}  // namespace vessa
