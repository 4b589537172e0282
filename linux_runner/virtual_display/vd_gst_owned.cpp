#include "virtual_display/vd_gst_owned.h"

#include "virtual_display/vd_plugin_state.h"

namespace vessa::runner {

void UnrefGstElement::operator()(GstElement* element) const noexcept { gst_object_unref(element); }

}  // namespace vessa::runner
