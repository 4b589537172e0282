#pragma once

// Owners of the Pango values that are not GObjects (a layout is one: hold
// it in a GObjectPtr).

#include <pango/pango.h>

#include <memory>

#include "core/memory/c_handle.h"

namespace vessa {

using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, ReleaseWith<pango_font_description_free>>;
using PangoFontMetricsPtr = std::unique_ptr<PangoFontMetrics, ReleaseWith<pango_font_metrics_unref>>;
using PangoAttrListPtr = std::unique_ptr<PangoAttrList, ReleaseWith<pango_attr_list_unref>>;
using PangoLayoutIterPtr = std::unique_ptr<PangoLayoutIter, ReleaseWith<pango_layout_iter_free>>;

}  // namespace vessa
