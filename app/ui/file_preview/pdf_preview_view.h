#pragma once

// A host PDF: its bytes through the remote file loader (asking first above
// 16 MiB), then its pages fitted to the width on the surface colour, each
// with a shadow, drawn on the renderer's own thread as they come into view.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/memory/weak_ref.h"
#include "core/providers/providers.h"
#include "l10n/l10n_context.h"
#include "state/file_preview/remote_file_bytes.h"
#include "theme/app_theme.h"
#include "ui/file_preview/pdf_renderer.h"

namespace vessa::ui {

inline constexpr std::int64_t kPdfConfirmAboveBytes = std::int64_t{16} << 20;

// The pages of opened bytes: "Rendering…" while the document opens, the
// fallback card when it cannot be opened.
class PdfPagesView : public Gtk::Box {
 public:
  PdfPagesView(std::function<AppTheme()> theme, L10nContext l10n, std::shared_ptr<const Bytes> bytes,
               std::function<void()> onCopyPath, std::function<void()> onDownload);
  ~PdfPagesView() override;

  // The opened document, none while it opens or when it failed.
  const std::shared_ptr<PdfRenderer>& renderer() const { return renderer_; }
  bool failed() const { return failed_; }
  // Pages painted so far at the current width.
  std::size_t drawnPages() const;

 private:
  class Canvas;
  void opened(std::shared_ptr<PdfRenderer> renderer);
  void replaceBody(Gtk::Widget* body);

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::function<void()> onCopyPath_;
  std::function<void()> onDownload_;
  std::shared_ptr<PdfRenderer> renderer_;
  bool failed_ = false;
  Gtk::Widget* body_ = nullptr;
  Canvas* canvas_ = nullptr;
  WeakRefFactory<PdfPagesView> weak_{this};
};

class PdfPreviewView : public Gtk::Box {
 public:
  PdfPreviewView(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n, std::string hostId,
                 std::string path, std::function<void()> onCopyPath, std::function<void()> onDownload);
  ~PdfPreviewView() override;

  const RemoteFileBytesModel& model() const { return *model_; }
  PdfPagesView* pages() const { return pages_; }

 private:
  void showStage();

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::function<void()> onCopyPath_;
  std::function<void()> onDownload_;
  std::unique_ptr<RemoteFileBytesModel> model_;
  std::optional<RemoteFileBytesStage> shownStage_;
  Gtk::Widget* body_ = nullptr;
  PdfPagesView* pages_ = nullptr;
  class PreviewProgressBody* progress_ = nullptr;
};

}  // namespace vessa::ui
