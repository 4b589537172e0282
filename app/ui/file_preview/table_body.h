#pragma once

// A CSV or TSV file as a table: the header row in bold, every cell at most
// three lines and 240 pixels wide, scrolling both ways, the banner above it
// once rows or columns were left out, and the gate asking for more of the
// file until the table is full.

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "domain/file_preview/progressive_preview.h"
#include "l10n/l10n_context.h"
#include "state/file_preview/preview_body_models.h"
#include "theme/app_theme.h"
#include "ui/file_preview/truncated_banner.h"

namespace vessa::ui {

class PreviewFallbackCard;
class ProgressiveTextShell;

class TableBody : public Gtk::Box {
 public:
  TableBody(std::function<AppTheme()> theme, L10nContext l10n, std::shared_ptr<const ProgressivePreview> value,
            std::function<void(std::int64_t)> ensureLoaded);
  ~TableBody() override;

  // The table is read again only when the detected text changed.
  void update(std::shared_ptr<const ProgressivePreview> value);

  const TablePreviewLayout& layout() const { return layout_; }
  ProgressiveTextShell& shell() { return *shell_; }
  Gtk::ScrolledWindow& scroller() { return scroll_; }
  // Null while the table has rows.
  PreviewFallbackCard* emptyCard() const { return emptyCard_.get(); }
  // Null while the table has no rows.
  Gtk::Grid* table() const { return table_.get(); }
  bool showsCutBanner() const { return cutBanner_.get_visible(); }
  std::string cutBannerText() const { return cutBanner_.get_text(); }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void build();
  void applyInset();

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::shared_ptr<const ProgressivePreview> value_;
  std::string parsedText_;
  TablePreviewLayout layout_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  TruncatedBanner cutBanner_;
  Gtk::ScrolledWindow across_;
  Gtk::Viewport tableViewport_;
  std::unique_ptr<Gtk::Grid> table_;
  std::unique_ptr<PreviewFallbackCard> emptyCard_;
  bool built_ = false;
  double inset_ = -1;
  sigc::connection pendingInset_;
  // Last, so it lets go of the scroller before the scroller goes.
  std::unique_ptr<ProgressiveTextShell> shell_;
};

}  // namespace vessa::ui
