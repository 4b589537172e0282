#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/timer.h"
#include "l10n/l10n_context.h"
#include "state/work_runs/work_header_model.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/painted_line.h"

namespace Gtk {
class Button;
}  // namespace Gtk

namespace vessa::ui {

// The header above a turn's work: a token per category, the view's glyph
// (an action back to all under a filter), the tune action while hovered or
// after a long press, and the filter's status line. Painted in one piece;
// its actions are real buttons laid over the painted parts, so they take
// the focus and are read out by their labels.
class WorkHeader : public Gtk::EventBox {
 public:
  WorkHeader(WorkHeaderInputs inputs, std::function<AppTheme()> theme, const L10nContext& l10n = {});
  ~WorkHeader() override;

  const WorkHeaderFace& face() const { return face_; }
  bool hovered() const { return hovered_; }
  bool revealed() const { return revealed_; }
  // The buttons of the tokens (when they are interactive), of the show-all
  // action and of the tune action; null while absent.
  Gtk::Button* tokenButton(int index);
  Gtk::Button* showAllButton() { return showAll_; }
  Gtk::Button* tuneButton() { return tune_; }
  PaintedLine& line() { return line_; }

  // As the pointer or a finger does.
  void setHovered(bool hovered);
  void longPress();
  void tap();
  // A tap elsewhere in the window ends a reveal.
  void dismissRevealed();

 protected:
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  void refresh();
  void endReveal();
  void anchored(const std::function<void()>& action);
  void tapToken(int index);
  bool placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation);
  // Asked for by every overlay child on each allocation and by the line's
  // measure: laid out once per face, width and font.
  const WorkHeaderLayout& layoutAt(double width);

  WorkHeaderInputs inputs_;
  std::function<AppTheme()> theme_;
  WorkHeaderFace face_;
  struct LaidOut {
    WorkHeaderFace face;
    double width;
    std::string fontFamily;
    WorkHeaderLayout layout;
  };
  std::optional<LaidOut> laidOut_;
  bool hovered_ = false;
  bool revealed_ = false;
  Timer revealTimer_;
  Gtk::Overlay overlay_;
  PaintedLine line_;
  std::vector<Gtk::Button*> tokens_;
  Gtk::Button* showAll_ = nullptr;
  Gtk::Button* tune_ = nullptr;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  // The press now down was held past the long-press time.
  bool pressedLong_ = false;
  sigc::connection outsideTap_;
};

}  // namespace vessa::ui
