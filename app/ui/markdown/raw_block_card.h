#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>

#include "l10n/l10n_context.h"
#include "state/chat_bubbles/raw_block_card_model.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"
#include "ui/kit/action_button.h"

namespace vessa::ui {

// The source of a raw block in monospace: as wide as its longest line and as
// tall as all lines, but each draw lays out only the lines in the exposed
// band, so a huge block costs a screenful.
class RawBlockBody : public Gtk::DrawingArea {
 public:
  RawBlockBody(std::string body, KitTextStyle style, Argb color);
  const RawBlockLines& lines() const { return lines_; }
  double lineHeight() const { return lineHeight_; }
  // The lines the last draw laid out.
  RawBlockLines::Range lastPainted() const { return lastPainted_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  RawBlockLines lines_;
  KitTextStyle style_;
  Argb color_;
  double lineHeight_ = 0;
  double width_ = 0;
  RawBlockLines::Range lastPainted_;
};

// A block of markdown shown as its source: a title row with a copy button
// (and a chevron when it folds) over the body, which scrolls sideways and
// never wraps. A folding card starts closed.
class RawBlockCard : public Gtk::Box {
 public:
  RawBlockCard(std::string title, std::string body, bool collapsible, KitTextStyle bodyStyle, const AppTheme& theme,
               const L10nContext& l10n);
  // The chevron pointing down while open, right while closed.
  std::string chevronText() const { return chevron_.get_text(); }

  bool expanded() const { return state_.expanded; }
  bool wantKeepAlive() const { return state_.wantKeepAlive(); }
  void toggleExpanded();
  const Gtk::Label& titleLabel() const { return title_; }
  AppActionButton& copyButton() { return copy_; }
  const RawBlockBody& body() const { return body_; }
  const Gtk::Widget& bodyArea() const { return scroller_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void refresh();

  RawBlockCardState state_;
  Argb background_;
  std::string copiedLabel_;
  Gtk::EventBox header_;
  Gtk::Box headerRow_{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label chevron_;
  Gtk::Label title_;
  AppActionButton copy_;
  Gtk::ScrolledWindow scroller_;
  RawBlockBody body_;
};

}  // namespace vessa::ui
