#pragma once

// A PDF opened once on a thread of its own, whose pages are drawn there
// into image surfaces: parsing and drawing a document never holds the
// main loop.

#include <cairo.h>

#include <memory>
#include <vector>

#include "core/async/task.h"
#include "core/memory/c_handle.h"
#include "services/ssh/ssh_handle.h"

namespace vessa::ui {

// In PDF points.
struct PdfPageSize {
  double width = 0;
  double height = 0;
};

using PdfSurface = std::unique_ptr<cairo_surface_t, ReleaseWith<cairo_surface_destroy>>;

class PdfRenderer {
 public:
  // None when the bytes are no PDF the renderer can open.
  static Task<std::shared_ptr<PdfRenderer>> open(std::shared_ptr<const Bytes> bytes);
  ~PdfRenderer();

  const std::vector<PdfPageSize>& pages() const { return pages_; }
  // The page at `scale` device pixels per point, white behind it, with its
  // annotations and form fields.
  Task<PdfSurface> render(int page, double scale);

  struct Document;

 private:
  PdfRenderer() = default;
  std::vector<PdfPageSize> pages_;
  // Touched only on the renderer's own thread.
  std::shared_ptr<Document> document_;
  std::unique_ptr<class SerialWorkerHolder> worker_;
};

}  // namespace vessa::ui
