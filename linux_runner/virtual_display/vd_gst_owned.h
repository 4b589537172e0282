#pragma once

// Owners of the GStreamer and GLib values the capture and the headless
// display handle.

#include <gst/gst.h>

#include <memory>

namespace vessa::runner {

struct UnrefGstObject {
  void operator()(gpointer object) const noexcept { gst_object_unref(object); }
};
template <class T>
using GstObjectPtr = std::unique_ptr<T, UnrefGstObject>;

struct UnrefSample {
  void operator()(GstSample* sample) const noexcept { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, UnrefSample>;

struct FreeGError {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, FreeGError>;

struct FreeGString {
  void operator()(gchar* text) const noexcept { g_free(text); }
};
using GStringPtr = std::unique_ptr<gchar, FreeGString>;

struct FreeGStrv {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, FreeGStrv>;

}  // namespace vessa::runner
