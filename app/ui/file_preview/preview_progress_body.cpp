/*
 * Stacks a spinner over a wrapped label in a centred column that takes all the space given. The
 * text goes through setLabel both at construction and later, so the label is styled in one place.
 */
#include "ui/file_preview/preview_progress_body.h"

#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr double kSpinnerSize = 36;
constexpr int kSpinnerPeriodMs = 1200;
constexpr double kSmallBodySize = 12;

// A variant colour of 0 counts as not set, and the plain surface text colour is used instead.
Argb labelColor(const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  return scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
}

}  // namespace

PreviewProgressBody::PreviewProgressBody(std::function<AppTheme()> theme, const std::string& label)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      spinner_(nullptr, theme_, kSpinnerSize, std::nullopt, kSpinnerPeriodMs) {
  set_name("preview-progress-body");
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  label_.set_justify(Gtk::JUSTIFY_CENTER);
  label_.set_line_wrap(true);
  column_.pack_start(spinner_, Gtk::PACK_SHRINK);
  column_.pack_start(label_, Gtk::PACK_SHRINK);
  pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  setLabel(label);
  show_all_children();
}

// Reads the theme again on each call, so a new label also picks up the current font and colour.
void PreviewProgressBody::setLabel(const std::string& label) {
  label_.set_text(label);
  const AppTheme theme = theme_();
  setLabelAttributes(label_, {.family = theme.fontFamily, .size = kSmallBodySize}, labelColor(theme));
}

}  // namespace vessa::ui
