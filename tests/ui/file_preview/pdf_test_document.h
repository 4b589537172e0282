#pragma once

// PDFs drawn by the tests with cairo.

#include <cairo-pdf.h>

#include <memory>

#include "services/ssh/ssh_handle.h"

namespace vessa::test {

inline cairo_status_t appendPdfBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<Bytes*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Three A5 pages; the first holds a pure red block over its top half.
inline std::shared_ptr<const Bytes> threePagePdf() {
  auto bytes = std::make_shared<Bytes>();
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendPdfBytes, bytes.get(), 420, 595);
  cairo_t* cr = cairo_create(surface);
  for (int page = 0; page < 3; ++page) {
    if (page == 0) {
      cairo_set_source_rgb(cr, 1, 0, 0);
      cairo_rectangle(cr, 0, 0, 420, 297);
      cairo_fill(cr);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace vessa::test
