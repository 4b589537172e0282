/*
 * Follows two sources, the tab's session and the host connection behind it, and lets a change in
 * either lead to rebuild(). That computes the next banner from the tab and, if it differs, swaps
 * the pulse line and the text box in or out and sets the widget's own visibility. Without a tab or
 * its controller the banner stays empty.
 */
#include "ui/terminal_attach/terminal_conn_banner.h"

#include "services/connection/host_connection.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {

TerminalConnBanner::TerminalConnBanner(const L10nContext& l10n, std::function<AppTheme()> theme,
                                       std::shared_ptr<const OpenTab> tab)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), l10n_(l10n), theme_(std::move(theme)), tab_(std::move(tab)), box_(theme_) {
  set_name("terminal-conn-banner");
  set_margin_start(12);
  set_margin_end(12);
  // Shown by what the banner holds, never by a show_all above.
  set_no_show_all(true);
  box_.set_no_show_all(true);
  pack_start(box_, Gtk::PACK_SHRINK);
  box_.signal_clicked().connect([this] {
    // A box without an action is still a button that a mouse can click, so the action is checked
    // here too.
    if (box_.actionable() && tab_ && tab_->controller) runTerminalBannerAction(*tab_, banner_.action);
  });
  if (tab_ && tab_->controller) {
    auto& session = *tab_->controller;
    status_ = session.status().addListener([this] { rebuild(); });
    error_ = session.error().addListener([this] { rebuild(); });
    attachCommand_ = session.attachCommand().addListener([this] { rebuild(); });
  }
  rebuild();
}

TerminalConnBanner::~TerminalConnBanner() {
  if (line_) remove(*line_);
}

void TerminalConnBanner::followConnection() {
  auto* connection = tab_ && tab_->controller ? tab_->controller->connection().get() : nullptr;
  if (connection == followed_) return;
  followed_ = connection;
  // Dropped before the null check, so a session that lost its connection leaves no registration on
  // the old one.
  connectionState_ = {};
  connectionChannel_ = {};
  if (connection == nullptr) return;
  connectionState_ = connection->state().addListener([this] { rebuild(); });
  connectionChannel_ = connection->channel().addListener([this] { rebuild(); });
}

void TerminalConnBanner::rebuild() {
  // Has to come before the early return below: a new connection can arrive while the banner stays
  // the same.
  followConnection();
  // Everything starts hidden, as the empty banner shows.
  const auto next = tab_ && tab_->controller ? terminalBannerOf(*l10n_.l10n(), *tab_) : TerminalBanner{};
  if (next == banner_) return;
  banner_ = next;
  const bool pulsing = banner_.kind == TerminalBannerKind::progress;
  if (pulsing && !line_) {
    line_ = std::make_unique<PulseProgressLine>(nullptr, theme_);
    pack_start(*line_, Gtk::PACK_SHRINK);
    line_->show();
  } else if (!pulsing && line_) {
    remove(*line_);
    line_.reset();
  }
  const bool worded = banner_.kind == TerminalBannerKind::message;
  if (worded) box_.setText(banner_.text, banner_.action != TerminalBannerAction::none);
  box_.set_visible(worded);
  set_visible(banner_.kind != TerminalBannerKind::none);
}

}  // namespace vessa::ui
