#pragma once

// The pieces every setup assistant step is made of: the heading, the card,
// the status row, the fix hint and the command box with its copy button.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

#include "domain/host_setup/setup_checks.h"
#include "l10n/l10n_context.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {
class ProviderContainer;
}

namespace vessa::ui {

class UnifiedOverlay;

// What the step views are given: the colours, the catalogue and the overlay
// stack their bars open on.
struct SetupStepContext {
  std::function<AppTheme()> theme;
  L10nContext l10n;
  UnifiedOverlay* overlay = nullptr;
  // Where the copy buttons post their bar; the overlay's slot without one.
  ProviderContainer* container = nullptr;
};

// The text styles of the steps: the heading, body text and small print.
KitTextStyle setupHeadlineStyle(const AppTheme& theme);
KitTextStyle setupBodyStyle(const AppTheme& theme);
KitTextStyle setupSmallStyle(const AppTheme& theme);
// A label in `style` and `color` that wraps and starts at the left.
void setUpSetupText(Gtk::Label& label, const std::string& text, const KitTextStyle& style, Argb color);

// A title in the headline style at weight 600 and, 8 below, the subtitle at
// 70 % of the text colour; both left-aligned.
class SetupStepHeading : public Gtk::Box {
 public:
  SetupStepHeading(const SetupStepContext& context, const std::string& title, const std::string& subtitle);
};

// The card look shared by the steps: the highest surface container colour
// at 50 % opacity, corners of 16.
class SetupCard : public Gtk::EventBox {
 public:
  explicit SetupCard(std::function<AppTheme()> theme);
  // The card's vertical content box.
  Gtk::Box& content() { return column_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
};

// The status icon in a 22 by 22 box, the label and, under it, a detail of
// at most three lines. No status draws the spinner, as checking does.
class SetupCheckStatusRow : public Gtk::Box {
 public:
  SetupCheckStatusRow(const SetupStepContext& context, const std::string& label,
                      std::optional<SetupCheckStatus> status, std::optional<std::string> detail);
  // Room at the row's end for a switch, a button or a spinner.
  Gtk::Box& trailing() { return trailing_; }

 private:
  Gtk::Box trailing_{Gtk::ORIENTATION_HORIZONTAL, 8};
};

// A monospace box with one shell command and a copy button that puts it on
// the clipboard, says "Copied" in a bar and shows a check mark for 1,400 ms.
class CommandBlock : public Gtk::EventBox {
 public:
  CommandBlock(const SetupStepContext& context, std::string command);
};

// The info glyph beside a small muted hint and, when given, the command to
// copy under it.
class LinuxFixHint : public Gtk::Box {
 public:
  LinuxFixHint(const SetupStepContext& context, const std::string& hint, std::optional<std::string> command);
};

}  // namespace vessa::ui
