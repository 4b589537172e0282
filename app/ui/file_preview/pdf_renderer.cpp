/*
 * Runs Poppler on one serial worker per document, from parsing through drawing to release. open()
 * loads the document and its page sizes there and returns a renderer only when there is something
 * to show. render() queues one drawing job at a time on the same worker, and the destructor queues
 * the release behind them.
 */
#include "ui/file_preview/pdf_renderer.h"

#include <poppler.h>

#include <cmath>
#include <utility>

#include "core/async/worker_pool.h"
#include "core/memory/gobject_ptr.h"

namespace vessa::ui {

struct PdfRenderer::Document {
  std::shared_ptr<const Bytes> bytes;
  // Declared after the bytes it reads in place, so it goes first.
  std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>> data;
  // Declared last and so destroyed first, before the data it reads from.
  GObjectPtr<PopplerDocument> document;
};

class SerialWorkerHolder {
 public:
  SerialWorker worker;
};

namespace {

// What the load job hands back; a null document means that it could not be opened.
struct Opened {
  std::shared_ptr<PdfRenderer::Document> document;
  std::vector<PdfPageSize> pages;
};

}  // namespace

PdfRenderer::~PdfRenderer() {
  // The document goes on its own thread, after every job queued before.
  if (worker_ && document_) {
    // The coroutine takes over the worker too, keeping it alive until the release has run.
    spawn([](std::unique_ptr<SerialWorkerHolder> worker, std::shared_ptr<Document> document) -> Task<void> {
      // Resets inside the job, so this reference is dropped on the worker and not wherever the
      // closure is destroyed.
      auto drop = [document = std::move(document)]() mutable { document.reset(); };
      co_await worker->worker.run(std::move(drop));
    }(std::move(worker_), std::move(document_)), "pdf close");
  }
}

Task<std::shared_ptr<PdfRenderer>> PdfRenderer::open(std::shared_ptr<const Bytes> bytes) {
  auto worker = std::make_unique<SerialWorkerHolder>();
  auto load = [bytes = std::move(bytes)]() -> Opened {
    auto document = std::make_shared<Document>();
    document->bytes = bytes;
    // Poppler reads the bytes in place; the document keeps them alive.
    document->data.reset(g_bytes_new_static(bytes->data(), bytes->size()));
    document->document.reset(poppler_document_new_from_bytes(document->data.get(), nullptr, nullptr));
    Opened opened;
    if (!document->document) return opened;
    const int count = poppler_document_get_n_pages(document->document.get());
    for (int i = 0; i < count; ++i) {
      const GObjectPtr<PopplerPage> page(poppler_document_get_page(document->document.get(), i));
      PdfPageSize size;
      // A page that cannot be loaded keeps size 0 by 0, so indexes still match page numbers.
      if (page) poppler_page_get_size(page.get(), &size.width, &size.height);
      opened.pages.push_back(size);
    }
    opened.document = std::move(document);
    return opened;
  };
  Opened opened = co_await worker->worker.run(std::move(load));
  // A document without pages counts as a failure too.
  if (!opened.document || opened.pages.empty()) co_return nullptr;
  auto renderer = std::shared_ptr<PdfRenderer>(new PdfRenderer());
  renderer->pages_ = std::move(opened.pages);
  renderer->document_ = std::move(opened.document);
  renderer->worker_ = std::move(worker);
  co_return renderer;
}

Task<PdfSurface> PdfRenderer::render(int page, double scale) {
  // Throws for an index out of range, before any job is queued.
  const PdfPageSize size = pages_.at(static_cast<std::size_t>(page));
  auto draw = [document = document_, page, scale, size]() -> PdfSurface {
    // A page of 612 by 792 points at scale 1.5 becomes 918 by 1188 px. The minimum of 1 keeps a
    // page of size 0 drawable.
    const int width = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    PdfSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    const std::unique_ptr<cairo_t, ReleaseWith<cairo_destroy>> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // If the page cannot be loaded, the white sheet is returned as it is.
    if (const GObjectPtr<PopplerPage> shown(poppler_document_get_page(document->document.get(), page)); shown) {
      cairo_scale(cr, scale, scale);
      poppler_page_render(shown.get(), cr);
    }
    // Completes pending drawing before the surface leaves this thread.
    cairo_surface_flush(surface.get());
    return surface;
  };
  co_return co_await worker_->worker.run(std::move(draw));
}

}  // namespace vessa::ui
