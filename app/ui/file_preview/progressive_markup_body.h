#pragma once

// An HTML or SVG file, which is only shown whole: while part of it is held
// it asks for the rest and shows how far that got, then the document; a file
// past the byte cap shows its text so far under a banner, a failed load its
// error with a retry.

#include <gtkmm/box.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/memory/weak_ref.h"
#include "domain/file_preview/progressive_preview.h"
#include "l10n/l10n_context.h"
#include "state/file_preview/preview_body_models.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class CodeTextPreview;
class HtmlPreviewView;
class PreviewErrorBody;
class PreviewProgressBody;
class TruncatedBanner;

class ProgressiveMarkupBody : public Gtk::Box {
 public:
  ProgressiveMarkupBody(std::function<AppTheme()> theme, L10nContext l10n,
                        std::shared_ptr<const ProgressivePreview> value, std::function<void()> loadFully);
  ~ProgressiveMarkupBody() override;

  // The shown part is built again only when what shows changes; the same
  // part takes the new value in place.
  void update(std::shared_ptr<const ProgressivePreview> value);

  std::optional<MarkupBodyState> state() const { return state_; }
  // Each is null unless its part shows.
  HtmlPreviewView* html() const { return html_; }
  TruncatedBanner* banner() const { return banner_; }
  CodeTextPreview* code() const { return code_; }
  PreviewErrorBody* error() const { return error_; }
  PreviewProgressBody* progress() const { return progress_; }

 private:
  void build();
  void refresh();
  void loadFullyAfterFrame();

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::shared_ptr<const ProgressivePreview> value_;
  std::function<void()> loadFully_;
  std::optional<MarkupBodyState> state_;
  std::unique_ptr<Gtk::Widget> shown_;
  // The failure the error body was built for.
  std::exception_ptr shownError_;
  HtmlPreviewView* html_ = nullptr;
  TruncatedBanner* banner_ = nullptr;
  CodeTextPreview* code_ = nullptr;
  PreviewErrorBody* error_ = nullptr;
  PreviewProgressBody* progress_ = nullptr;
  bool loadFullyPending_ = false;
  WeakRefFactory<ProgressiveMarkupBody> weak_{this};
};

}  // namespace vessa::ui
