#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/chat_tile_models.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/painted_line.h"

namespace vessa::ui {

// The overlay that explains the session time figures.
void showSessionTimeInfo(Gtk::Widget& from, const L10nContext& l10n);

// An agent's reasoning: a one-line header ("Thought · n chars") that opens
// upwards into the text, keeping the header in place on screen.
class ThinkingTile : public Gtk::Box {
 public:
  ThinkingTile(const ThinkingBlock& block, const AppTheme& theme, const L10nContext& l10n);

  const ThinkingTileModel& model() const { return model_; }
  bool expanded() const { return expanded_; }
  // While open, the list that holds it keeps it when scrolled away.
  bool wantKeepAlive() const { return expanded_; }
  // Through the anchored toggle, as a tap on the header.
  void tapHeader();
  void toggleExpanded();
  PaintedLine& header() { return header_; }
  // The shown thought, selectable with the text around it.
  const Gtk::Label& body() const { return *body_; }
  const Gtk::Label& note() const { return note_; }
  Gtk::Button& viewMore() { return viewMore_; }
  // The whole thought in the overlay.
  void showFullThought();

 private:
  void refresh();

  ThinkingTileModel model_;
  AppTheme theme_;
  L10nContext l10n_;
  bool expanded_ = false;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label* body_ = nullptr;
  Gtk::Label note_;
  Gtk::Button viewMore_;
  PaintedLine header_;
};

// An interruption, error, warning, recap or timed info line. An info line
// with a time toggles between the compact and the full form on a tap.
class ChatNotice : public Gtk::Box {
 public:
  ChatNotice(const NoticeBlock& block, bool showTimeInfo, std::optional<std::string> sessionTotalText, bool embedded,
             const AppTheme& theme, const L10nContext& l10n);

  const ChatNoticeModel& model() const { return model_; }
  bool expanded() const { return expanded_; }
  bool wantKeepAlive() const { return expanded_; }
  void toggleExpanded();
  PaintedLine& line() { return line_; }
  // The session timing button, shown while an info line is open.
  Gtk::Button& timeInfo() { return timeInfo_; }
  // The line as a conclusion bar paints it.
  double measure(double width) const;
  void paintLine(cairo_t* cr, double width) const;

 private:
  void refresh();

  std::shared_ptr<const NoticeBlock> block_;
  bool showTimeInfo_;
  std::optional<std::string> sessionTotalText_;
  bool embedded_;
  AppTheme theme_;
  L10nContext l10n_;
  bool expanded_ = false;
  ChatNoticeModel model_;
  PaintedLine line_;
  Gtk::Button timeInfo_;
};

// A marker between parts of a session; one with a detail opens upwards into
// it, keeping its header in place on screen.
class ChatDivider : public Gtk::Box {
 public:
  ChatDivider(const DividerBlock& block, const AppTheme& theme, const L10nContext& l10n);

  const ChatDividerModel& model() const { return model_; }
  bool expanded() const { return expanded_; }
  bool wantKeepAlive() const { return expanded_; }
  void tapHeader();
  void toggleExpanded();
  PaintedLine& header() { return header_; }
  Gtk::Label& detail() { return detail_; }

 private:
  void refresh();

  ChatDividerModel model_;
  AppTheme theme_;
  bool expanded_ = false;
  Gtk::EventBox panel_;
  Gtk::Label detail_;
  PaintedLine header_;
};

}  // namespace vessa::ui
