/*
 * Builds two inline status rows: a pending text that changes look once its wait stalls, and a
 * failure message with a retry button. In the first, the stall watch decides the state, and its
 * callback and setLabel both go through refresh, which derives the text and icon from it.
 */
#include "ui/kit/pending_label.h"

#include "state/kit/kit_icon.h"

namespace vessa::ui {

// watch_ is the last member declared, so it is built after the widgets its callback touches and
// destroyed before them.
StallAwarePendingLabel::StallAwarePendingLabel(PulseTick* tick, std::function<AppTheme()> theme, std::string label,
                                               std::string stalledLabel)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6),
      stalledLabel_(std::move(stalledLabel)),
      spinner_(tick, std::move(theme), 12),
      watch_(std::move(label), seconds(20), [this] { refresh(); }) {
  // Pango counts size in 1024ths of a point: 9216 / 1024 = 9 pt.
  stalledIcon_.set_markup("<span font_family=\"" + std::string(kitIconFontFamily) + "\" size=\"9216\">" +
                          kitIconText(KitIcon::cloudOff) + "</span>");
  text_.set_ellipsize(Pango::ELLIPSIZE_END);
  text_.set_xalign(0);
  pack_start(spinner_, Gtk::PACK_SHRINK);
  pack_start(stalledIcon_, Gtk::PACK_SHRINK);
  pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  // Keeps a parent's show_all from revealing the icon while nothing has stalled; refresh alone
  // sets its visibility.
  stalledIcon_.set_no_show_all(true);
  refresh();
}

StallAwarePendingLabel::~StallAwarePendingLabel() = default;

void StallAwarePendingLabel::setLabel(std::string label, std::string stalledLabel) {
  stalledLabel_ = std::move(stalledLabel);
  watch_.setLabel(std::move(label));
  // The watch is never given the stalled text, so a change to that alone reaches the screen
  // through this call.
  refresh();
}

void StallAwarePendingLabel::refresh() {
  const bool stalled = watch_.stalled();
  text_.set_text(stalled ? stalledLabel_ : watch_.label());
  spinner_.set_visible(!stalled);
  stalledIcon_.set_visible(stalled);
}

InlineRetry::InlineRetry(std::string message, std::string retryLabel, std::function<void()> onRetry)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), message_(std::move(message)), retry_(std::move(retryLabel)) {
  message_.set_line_wrap(true);
  message_.set_xalign(0);
  message_.set_margin_top(6);
  message_.set_margin_bottom(6);
  message_.get_style_context()->add_class("dim-label");
  retry_.get_style_context()->add_class("text-button");
  // The button stays enabled after a click, so onRetry can run again while an earlier retry is
  // under way.
  retry_.signal_clicked().connect(std::move(onRetry));
  pack_start(message_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(retry_, Gtk::PACK_SHRINK);
}

}  // namespace vessa::ui
