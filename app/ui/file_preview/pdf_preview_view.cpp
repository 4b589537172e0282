/*
 * Loads a remote PDF in stages and shows one body widget per stage, ending in a scrolled canvas
 * that paints the pages. The model's callback drives PdfPreviewView, which hands the finished
 * bytes to a PdfPagesView; that one opens them asynchronously and builds the canvas once it has a
 * renderer. The canvas asks for a page's drawing when a paint finds none at the current scale, and
 * repaints when the drawing arrives. Coroutines reach the widgets through weak references, since a
 * widget can be gone before its result is back.
 */
#include "ui/file_preview/pdf_preview_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/async/async.h"
#include "domain/file_preview/editor_load_policy.h"
#include "l10n/gen/app_localizations.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/file_preview/remote_content_cache.h"
#include "state/files/file_preview_model.h"
#include "state/kit/kit_paint.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/file_preview/preview_progress_body.h"

namespace vessa::ui {
namespace {

// Space above the first page, between pages, below the last one and at the sides.
constexpr double kPageMargin = 8;
// Pages kept drawn beyond those in view, so scrolling back shows them at once.
constexpr std::size_t kKeptPages = 12;

// Black at 54 %, 2 px right and down, spread 2 and blurred over 4: rings
// of falling opacity stand in for the blur.
void paintShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height) {
  constexpr double kSpread = 2;
  constexpr double kBlur = 4;
  constexpr int kRings = 4;
  // Grows by 6 px at ring 4 down to 3 px at ring 1, so the overlap darkens towards the page. With
  // the offset of 2, the outermost ring reaches 4 px past the left and top edges and 8 px past the
  // right and bottom ones.
  for (int ring = kRings; ring >= 1; --ring) {
    const double grow = kSpread + kBlur * ring / kRings;
    cr->rectangle(x + 2 - grow, y + 2 - grow, width + 2 * grow, height + 2 * grow);
    cr->set_source_rgba(0, 0, 0, 0.54 / kRings);
    cr->fill();
  }
}

}  // namespace

// The pages stacked with their margins, fitted to the scroller's width;
// a page comes into view drawn or as white until its drawing is back.
class PdfPagesView::Canvas : public Gtk::DrawingArea {
 public:
  Canvas(std::function<AppTheme()> theme, std::shared_ptr<PdfRenderer> renderer, const std::string& accessibleName)
      : theme_(std::move(theme)), renderer_(std::move(renderer)) {
    set_name("pdf-pages");
    get_accessible()->set_name(accessibleName);
  }

  // Fits the widest page between the side margins and gives the other pages the same scale, so
  // they keep their relative sizes. With a widest page of 612 points, a width of 628 px gives (628
  // - 16) / 612 = 1. The floor of 0.05 keeps the scale positive when the width is less than the
  // margins.
  void fitWidth(int width) {
    double widest = 0;
    for (const auto& page : renderer_->pages()) widest = std::max(widest, page.width);
    const double scale = widest > 0 ? std::max(0.05, (width - 2 * kPageMargin) / widest) : 1;
    // Runs on each allocation of the scroller, and the size request below can cause another one;
    // returning on an unchanged scale ends that cycle. The first call always gets past this, as
    // scale_ starts at 0.
    if (std::abs(scale - scale_) < 1e-6) return;
    scale_ = scale;
    double height = kPageMargin;
    // Must add up the rounded heights and margins just as on_draw does, or the last page would not
    // end where the requested height does.
    for (const auto& page : renderer_->pages()) height += std::ceil(page.height * scale_) + kPageMargin;
    set_size_request(-1, static_cast<int>(std::ceil(height)));
    queue_draw();
  }

  // Drawings made at an earlier scale can still be in the map and are not counted.
  std::size_t drawnAtScale() const {
    return static_cast<std::size_t>(std::count_if(surfaces_.begin(), surfaces_.end(),
                                                  [&](const auto& entry) { return entry.second.scale == scale_; }));
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const AppTheme theme = theme_();
    const auto& scheme = theme.colorScheme;
    setSourceArgb(cr->cobj(), scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface);
    cr->paint();
    double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    cr->get_clip_extents(clipLeft, clipTop, clipRight, clipBottom);
    // Drawings are made in device pixels, while the layout here is in logical ones.
    const int deviceScale = std::max(1, get_scale_factor());
    const double width = get_allocated_width();
    double top = kPageMargin;
    const auto& pages = renderer_->pages();
    for (int index = 0; index < static_cast<int>(pages.size()); ++index) {
      const double pageWidth = std::ceil(pages[static_cast<std::size_t>(index)].width * scale_);
      const double pageHeight = std::ceil(pages[static_cast<std::size_t>(index)].height * scale_);
      const double left = std::max(kPageMargin, std::floor((width - pageWidth) / 2));
      // Skips pages outside the clip, so only pages near the visible part are painted or
      // requested. The 8 px allowance covers the shadow, which reaches that far below its page.
      if (top + pageHeight + 8 >= clipTop && top - 8 <= clipBottom) {
        paintShadow(cr, left, top, pageWidth, pageHeight);
        const auto found = surfaces_.find(index);
        if (found != surfaces_.end() && found->second.scale == scale_) {
          cr->save();
          cr->translate(left, top);
          // Undoes the device scale, so one pixel of the drawing lands on one device pixel. At
          // scale 1.5 and factor 2, a page 600 points wide is drawn 1800 px wide and painted over
          // 900 logical px.
          cr->scale(1.0 / deviceScale, 1.0 / deviceScale);
          cairo_set_source_surface(cr->cobj(), found->second.surface.get(), 0, 0);
          cr->paint();
          cr->restore();
        } else {
          cr->rectangle(left, top, pageWidth, pageHeight);
          cr->set_source_rgb(1, 1, 1);
          cr->fill();
          // Asked for on every paint that lacks the drawing; request() drops the repeats.
          request(index, scale_ * deviceScale);
        }
      }
      top += pageHeight + kPageMargin;
    }
    return true;
  }

 private:
  struct Drawn {
    double scale = 0;
    PdfSurface surface;
    std::uint64_t use = 0;
  };

  void request(int index, double deviceScale) {
    // One drawing per page is under way at a time, even if the scale changes meanwhile; drawPage
    // deals with that when the old one returns.
    if (!pending_.insert(index).second) return;
    spawn(drawPage(weak_.weakRef(), renderer_, index, deviceScale, scale_), "pdf page");
  }

  // Static, with the parameters kept in the coroutine's frame: the shared renderer stays alive
  // through the wait even if the canvas does not, and the canvas is looked up again only
  // afterwards.
  static Task<void> drawPage(WeakRef<Canvas> weak, std::shared_ptr<PdfRenderer> renderer, int index,
                             double deviceScale, double scale) {
    PdfSurface surface = co_await renderer->render(index, deviceScale);
    auto* self = weak.get();
    if (self == nullptr) co_return;
    // Cleared before the scale check, so that the repaint queued there can request the page again.
    self->pending_.erase(index);
    // The width changed while the page was being drawn. The result no longer fits the layout, so
    // it is dropped and the next paint asks for the new scale if the page is still in view.
    if (scale != self->scale_) {
      self->queue_draw();
      co_return;
    }
    self->surfaces_[index] = Drawn{.scale = scale, .surface = std::move(surface), .use = ++self->uses_};
    self->forgetOldest();
    self->queue_draw();
  }

  // Goes by the number a drawing got when it was stored; painting does not renew it. Storing a
  // 13th page drops the one with the lowest number, never the one just added.
  void forgetOldest() {
    while (surfaces_.size() > kKeptPages) {
      auto oldest = std::min_element(surfaces_.begin(), surfaces_.end(),
                                     [](const auto& a, const auto& b) { return a.second.use < b.second.use; });
      surfaces_.erase(oldest);
    }
  }

  std::function<AppTheme()> theme_;
  std::shared_ptr<PdfRenderer> renderer_;
  double scale_ = 0;
  std::map<int, Drawn> surfaces_;
  std::set<int> pending_;
  std::uint64_t uses_ = 0;
  WeakRefFactory<Canvas> weak_{this};
};

PdfPagesView::PdfPagesView(std::function<AppTheme()> theme, L10nContext l10n, std::shared_ptr<const Bytes> bytes,
                           std::function<void()> onCopyPath, std::function<void()> onDownload)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      onCopyPath_(std::move(onCopyPath)),
      onDownload_(std::move(onDownload)) {
  set_name("pdf-pages-view");
  replaceBody(Gtk::make_managed<PreviewProgressBody>(theme_, std::string(l10n_.l10n()->commonRendering())));
  // The weak reference and the bytes are parameters rather than captures: the lambda object dies
  // at the end of this statement, while parameters live on in the coroutine's frame.
  spawn(
      [](WeakRef<PdfPagesView> weak, std::shared_ptr<const Bytes> bytes) -> Task<void> {
        auto renderer = co_await PdfRenderer::open(std::move(bytes));
        if (auto* self = weak.get()) self->opened(std::move(renderer));
      }(weak_.weakRef(), std::move(bytes)),
      "pdf open");
}

PdfPagesView::~PdfPagesView() = default;

std::size_t PdfPagesView::drawnPages() const { return canvas_ ? canvas_->drawnAtScale() : 0; }

// Called once, when the open finishes. A null renderer means failure and leaves renderer_ and
// canvas_ empty, so drawnPages() stays 0.
void PdfPagesView::opened(std::shared_ptr<PdfRenderer> renderer) {
  if (!renderer) {
    failed_ = true;
    const auto texts = l10n_.l10n();
    replaceBody(Gtk::make_managed<PreviewFallbackCard>(
        theme_, KitIcon::pictureAsPdf, std::string(texts->commonCouldnTOpenPdf()),
        PreviewFallbackActions{.onCopyPath = onCopyPath_, .onDownload = onDownload_},
        std::string(texts->commonOpen()), std::string(texts->commonDownload()), std::string(texts->commonCopyPath())));
    return;
  }
  renderer_ = std::move(renderer);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  canvas_ = Gtk::make_managed<Canvas>(theme_, renderer_, std::string(l10n_.l10n()->commonPdfPages()));
  scroller->add(*canvas_);
  // The canvas takes its scale from the scroller's width, not its own, so a resize refits the
  // pages.
  scroller->signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    if (canvas_) canvas_->fitWidth(allocation.get_width());
  });
  replaceBody(scroller);
}

void PdfPagesView::replaceBody(Gtk::Widget* body) {
  // The old body is managed, so removing it from the box releases it; body_ has to be replaced
  // right after.
  if (body_ != nullptr) remove(*body_);
  body_ = body;
  pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);
  body_->show_all();
}

PdfPreviewView::PdfPreviewView(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                               std::string hostId, std::string path, std::function<void()> onCopyPath,
                               std::function<void()> onDownload)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      onCopyPath_(std::move(onCopyPath)),
      onDownload_(std::move(onDownload)) {
  set_name("pdf-preview-view");
  // The callback reads model_, so the model is stored here first and started by show() afterwards.
  model_ = std::make_unique<RemoteFileBytesModel>(container.read(editorFileGatewayProvider),
                                                  container.read(remoteContentCacheProvider), kPdfConfirmAboveBytes,
                                                  [this] { showStage(); });
  model_->show(std::move(hostId), std::move(path));
  // Covers the case where show() returns without having called back, so that the view has a body
  // from the start.
  if (!shownStage_) showStage();
}

// The model goes first, while the other members still exist, because its callback holds a bare
// `this`.
PdfPreviewView::~PdfPreviewView() { model_.reset(); }

void PdfPreviewView::showStage() {
  const RemoteFileBytesState& state = model_->state();
  const auto texts = l10n_.l10n();
  // Progress only moves the label of the body already shown.
  if (shownStage_ == state.stage && state.stage == RemoteFileBytesStage::loading && progress_ != nullptr) {
    progress_->setLabel(editorLoadProgressLabel(state.received, state.total));
    return;
  }
  // Everything from here builds a new body. Both pointers are cleared first, so that they are set
  // only while the widget they name is the one shown.
  shownStage_ = state.stage;
  Gtk::Widget* body = nullptr;
  progress_ = nullptr;
  pages_ = nullptr;
  const std::string copyText(texts->commonCopyPath());
  const std::string downloadText(texts->commonDownload());
  const std::string openText(texts->commonOpen());
  switch (state.stage) {
    case RemoteFileBytesStage::probing:
      body = progress_ = Gtk::make_managed<PreviewProgressBody>(theme_, std::string(texts->commonOpening()));
      break;
    case RemoteFileBytesStage::loading:
      body = progress_ =
          Gtk::make_managed<PreviewProgressBody>(theme_, editorLoadProgressLabel(state.received, state.total));
      break;
    case RemoteFileBytesStage::confirm:
      body = Gtk::make_managed<PreviewFallbackCard>(
          theme_, KitIcon::pictureAsPdf, editorLargeFileHint(state.total),
          PreviewFallbackActions{.onCopyPath = onCopyPath_,
                                 .onDownload = onDownload_,
                                 .openLabel = std::string(texts->commonOpenAnyway()),
                                 .onOpen = [this] { model_->start(true); }},
          openText, downloadText, copyText);
      break;
    // Offers the path alone: neither download nor open is given a callback.
    case RemoteFileBytesStage::empty:
      body = Gtk::make_managed<PreviewFallbackCard>(theme_, KitIcon::insertDriveFile,
                                                    std::string(texts->commonFileEmpty()),
                                                    PreviewFallbackActions{.onCopyPath = onCopyPath_}, openText,
                                                    downloadText, copyText);
      break;
    case RemoteFileBytesStage::failed:
      body = Gtk::make_managed<PreviewErrorBody>(theme_, previewErrorMessage(*texts, state.error),
                                                 [this] { model_->start(false); }, std::string(texts->commonRetry()));
      break;
    // The stage stays ready even if the bytes turn out not to open; PdfPagesView then shows its
    // own fallback card.
    case RemoteFileBytesStage::ready:
      body = pages_ = Gtk::make_managed<PdfPagesView>(theme_, l10n_, state.bytes, onCopyPath_, onDownload_);
      break;
  }
  if (body_ != nullptr) remove(*body_);
  body_ = body;
  pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);
  body_->show_all();
}

}  // namespace vessa::ui
