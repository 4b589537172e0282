#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "l10n/l10n_context.h"
#include "state/kit/kit_icon.h"
#include "state/chat_screen/chat_screen_bars.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A round 40 px button of one glyph, named by its tooltip; without an
// action it is dimmed and takes no clicks.
class ChatBarIconButton : public Gtk::Button {
 public:
  ChatBarIconButton(KitIcon icon, const std::string& tooltip, Argb color);
  void setAction(std::function<void()> action);
  bool active() const { return static_cast<bool>(action_); }

 private:
  Gtk::Label glyph_;
  std::function<void()> action_;
};

// Where the composer stood while a session search's matches are walked:
// the match's place, the text around it, the arrows and the close button.
class ChatSearchControlBar : public Gtk::Box {
 public:
  struct Actions {
    // None: the arrow is inactive.
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onClose;
  };
  ChatSearchControlBar(std::string query, const ChatSearchNav& nav, Actions actions, std::function<AppTheme()> theme,
                       L10nContext l10n);
  void setInputs(std::string query, const ChatSearchNav& nav, Actions actions);

  const ChatSearchBarFace& face() const { return face_; }
  ChatBarIconButton& previousButton() { return previous_; }
  ChatBarIconButton& nextButton() { return next_; }
  ChatBarIconButton& closeButton() { return close_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  ChatSearchBarFace face_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label counter_;
  Gtk::Label context_;
  ChatBarIconButton previous_, next_, close_;
};

// Where the composer stood while a sub-agent is drilled into: one level
// back ("Main task" from the first level, "Back" from deeper ones), with
// the sub-agent's footer under it.
class BackToMainTaskButton : public Gtk::Box {
 public:
  // `footer` is managed by the button.
  BackToMainTaskButton(std::function<void()> onTap, bool atFirstLevel, Gtk::Widget* footer,
                       std::function<AppTheme()> theme, L10nContext l10n);
  void setAtFirstLevel(bool atFirstLevel);
  std::string label() const { return label_.get_text(); }
  Gtk::Button& button() { return tap_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  Gtk::Button tap_;
  Gtk::Box tapRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label arrow_;
  Gtk::Label label_;
  Gtk::Box divider_;
};

}  // namespace vessa::ui
