#pragma once

// Around a growing text body: the banner of a preview cut at its cap, the
// row while more loads, the row of a failed step with its retry, and the
// gate that asks for 512 KiB more once the reader is within two screens of
// the end.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/memory/weak_ref.h"
#include "domain/file_preview/progressive_preview.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"
#include "ui/file_preview/truncated_banner.h"

namespace vessa::ui {

class AppActionButton;
class PulseSpinner;

inline constexpr std::int64_t kPreviewScrollAheadBytes = 524288;
inline constexpr std::int64_t kPreviewRetryBytes = 262144;

class ProgressiveTextShell : public Gtk::Box {
 public:
  using EnsureLoaded = std::function<void(std::int64_t byteCount)>;

  // `body` scrolls the text; with `gate` its scrolling asks for more.
  // `contentHeight`, when given, is the text's full height: a text view
  // lays long texts out over several turns, and its scroll range grows as
  // it goes, which would read as nearing the end.
  ProgressiveTextShell(std::function<AppTheme()> theme, L10nContext l10n, Gtk::ScrolledWindow& body,
                       EnsureLoaded ensureLoaded, bool gate, std::function<double()> contentHeight = {});
  // A body that scrolls inside itself, through a scroller it may make anew
  // (a rendered document does when it lays out again): `scroller` finds the
  // current one, and a new one starts where the last one was.
  ProgressiveTextShell(std::function<AppTheme()> theme, L10nContext l10n, Gtk::Widget& body,
                       std::function<Gtk::ScrolledWindow*()> scroller, EnsureLoaded ensureLoaded, bool gate,
                       std::function<double()> contentHeight = {});
  ~ProgressiveTextShell() override;

  void update(std::shared_ptr<const ProgressivePreview> value);
  // A body that learns it holds all it can show turns the gate off.
  void setGate(bool gate);

  bool showsBanner() const { return banner_.get_visible(); }
  std::string bannerText() const { return banner_.get_text(); }
  bool showsLoadingMore() const { return loadingRow_.get_visible(); }
  bool showsLoadError() const { return errorRow_.get_visible(); }
  AppActionButton& retry() { return *retry_; }
  // The byte count the gate asked for last; 0 before it asked.
  std::int64_t lastAsked() const { return lastAsked_; }

 private:
  void checkGate();
  void bindScroller();
  void restorePlace();

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  Gtk::Widget& body_;
  std::function<Gtk::ScrolledWindow*()> scroller_;
  Glib::RefPtr<Gtk::Adjustment> adjustment_;
  double boundOffset_ = 0;
  std::optional<double> restore_;
  sigc::connection scrolled_;
  sigc::connection ranged_;
  sigc::connection resized_;
  EnsureLoaded ensureLoaded_;
  bool gate_;
  std::shared_ptr<const ProgressivePreview> value_;
  TruncatedBanner banner_;
  Gtk::Box loadingRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  PulseSpinner* spinner_ = nullptr;
  Gtk::Label loadingLabel_;
  Gtk::Box errorRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label errorLabel_;
  AppActionButton* retry_ = nullptr;
  std::function<double()> contentHeight_;
  bool asking_ = false;
  // A step asked for once is not asked again: its answer is on the way.
  std::int64_t lastAsked_ = 0;
  WeakRefFactory<ProgressiveTextShell> weak_{this};
};

}  // namespace vessa::ui
