#pragma once

// Owners of HarfBuzz handles.

#include <hb.h>

#include <memory>

#include "core/memory/c_handle.h"

namespace vessa {

using HbBlobPtr = std::unique_ptr<hb_blob_t, ReleaseWith<hb_blob_destroy>>;
using HbFacePtr = std::unique_ptr<hb_face_t, ReleaseWith<hb_face_destroy>>;
using HbFontPtr = std::unique_ptr<hb_font_t, ReleaseWith<hb_font_destroy>>;

}  // namespace vessa
