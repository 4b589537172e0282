#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "core/providers/listenable.h"
#include "l10n/l10n_context.h"
#include "state/terminal_attach/terminal_conn_banner.h"
#include "theme/app_theme.h"
#include "ui/terminal_attach/terminal_banner_box.h"

namespace vessa {
class HostConnection;
}  // namespace vessa

namespace vessa::ui {

class PulseProgressLine;

// Above a tab's terminal: the thin pulse line while its connection or its
// terminal is on the way, a banner box while something needs the user, and
// no space at all otherwise. Follows the tab's session and its host
// connection; a tap on the box runs what the banner offers.
class TerminalConnBanner : public Gtk::Box {
 public:
  TerminalConnBanner(const L10nContext& l10n, std::function<AppTheme()> theme, std::shared_ptr<const OpenTab> tab);
  ~TerminalConnBanner() override;

  const TerminalBanner& banner() const { return banner_; }
  // Shown only while the banner has words.
  TerminalBannerBox& box() { return box_; }
  const TerminalBannerBox& box() const { return box_; }
  // None unless the banner is the pulse line.
  const PulseProgressLine* progressLine() const { return line_.get(); }

 private:
  void rebuild();
  void followConnection();

  L10nContext l10n_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const OpenTab> tab_;
  TerminalBanner banner_;
  TerminalBannerBox box_;
  // A new line for each time the pulse appears, so each one stalls 20 s
  // after it came.
  std::unique_ptr<PulseProgressLine> line_;
  // A tab may get its connection after the banner was built; it is taken up
  // at the next change of the session.
  HostConnection* followed_ = nullptr;
  ListenerRegistration connectionState_;
  ListenerRegistration connectionChannel_;
  ListenerRegistration status_;
  ListenerRegistration error_;
  ListenerRegistration attachCommand_;
};

}  // namespace vessa::ui
