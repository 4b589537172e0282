/*
 * Works out which banner a terminal shows, if any, from the state of its connection and of its
 * tab. connBanner looks at the connection first: while it is reconnecting, connecting or given up,
 * the tab's status and error play no part, and in the other phases tested they decide.
 * pendingConnBanner serves the time without a connection and offers no action to select. Both are
 * called as plain functions with the English texts, and each row compares kind, text and action
 * together.
 */
#include "state/terminal_attach/terminal_conn_banner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/english_texts.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Only reconnecting rows pass a delay or a reason; the other phases leave both unset.
ConnState phase(ConnPhase phase, std::optional<Duration> retryIn = std::nullopt,
                std::optional<std::string> reason = std::nullopt) {
  ConnState state;
  state.phase = phase;
  state.nextRetryIn = retryIn;
  state.reason = std::move(reason);
  return state;
}

TerminalBanner message(std::string text, TerminalBannerAction action) {
  return {TerminalBannerKind::message, std::move(text), action};
}
// Progress carries no text and no action, so it has nothing to read or select.
const TerminalBanner progress{TerminalBannerKind::progress, {}, TerminalBannerAction::none};
// A default banner stands for showing nothing.
const TerminalBanner nothing{};

TEST(TerminalConnBannerTest, the_connection_speaks_first_then_the_session) {
  struct Case {
    const char* name;
    ConnState connection;
    TabStatus status;
    std::optional<std::string> error;
    // Makes a difference in the waiting rows: with a command there is something to retry, without
    // one the banner stays empty.
    bool hasAttachCommand;
    TerminalBanner banner;
  };
  // Delays are cut down to whole seconds, not rounded, so 4900 ms reads as 4, and a missing delay
  // reads as 0. Reasons and errors are judged after trimming: " \n" leaves no brackets and " \t\n"
  // no colon. A line break inside an error, with the spaces around it, becomes one space, so the
  // banner stays on a single line.
  const std::vector<Case> cases = {
      {"reconnecting without a known delay says 0 seconds", phase(ConnPhase::reconnecting), TabStatus::attached,
       std::nullopt, true,
       message("Disconnected — retrying in 0 seconds. Select to retry now.", TerminalBannerAction::retryNow)},
      {"a delay counts its whole seconds", phase(ConnPhase::reconnecting, milliseconds(4900)), TabStatus::attached,
       std::nullopt, true,
       message("Disconnected — retrying in 4 seconds. Select to retry now.", TerminalBannerAction::retryNow)},
      {"a reason is named", phase(ConnPhase::reconnecting, seconds(8), "host unreachable"), TabStatus::failed,
       "ignored while reconnecting", true,
       message("Disconnected (host unreachable) — retrying in 8 seconds. Select to retry now.",
               TerminalBannerAction::retryNow)},
      {"a blank reason is no reason", phase(ConnPhase::reconnecting, seconds(2), " \n"), TabStatus::attached,
       std::nullopt, true,
       message("Disconnected — retrying in 2 seconds. Select to retry now.", TerminalBannerAction::retryNow)},
      {"connecting pulses", phase(ConnPhase::connecting), TabStatus::failed, "boom", true, progress},
      {"given up", phase(ConnPhase::gaveUp), TabStatus::attached, std::nullopt, true,
       message("Reconnection stopped. Try again.", TerminalBannerAction::retryNow)},
      {"attaching pulses", phase(ConnPhase::connected), TabStatus::attaching, std::nullopt, true, progress},
      {"ended", phase(ConnPhase::connected), TabStatus::ended, std::nullopt, true,
       message("Session ended. Reattach.", TerminalBannerAction::reattach)},
      {"failed with an error on several lines", phase(ConnPhase::connected), TabStatus::failed,
       "  no server running\n  on /tmp/tmux-1000/default ", true,
       message("Terminal unavailable: no server running on /tmp/tmux-1000/default. Try again.",
               TerminalBannerAction::reattach)},
      {"failed with a blank error", phase(ConnPhase::connected), TabStatus::failed, " \t\n", true,
       message("Terminal unavailable. Try again.", TerminalBannerAction::reattach)},
      {"failed with an empty error", phase(ConnPhase::idle), TabStatus::failed, "", true,
       message("Terminal unavailable. Try again.", TerminalBannerAction::reattach)},
      {"failed without an error", phase(ConnPhase::policyBlocked), TabStatus::failed, std::nullopt, true,
       message("Terminal unavailable. Try again.", TerminalBannerAction::reattach)},
      {"waiting with an attach command", phase(ConnPhase::connected), TabStatus::waiting, std::nullopt, true,
       message("Waiting for terminal. Select to retry.", TerminalBannerAction::reattach)},
      {"waiting without an attach command shows nothing", phase(ConnPhase::connected), TabStatus::waiting, std::nullopt,
       false, nothing},
      {"attached shows nothing", phase(ConnPhase::connected), TabStatus::attached, std::nullopt, true, nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(connBanner(*test::english, c.connection, c.status, c.error, c.hasAttachCommand), c.banner);
  }
}

TEST(TerminalConnBannerTest, without_a_connection_only_a_failure_has_words) {
  struct Case {
    const char* name;
    TabStatus status;
    std::optional<std::string> error;
    TerminalBanner banner;
  };
  // The failure texts lack the "Try again." of the connected case, matching their action of none.
  // The error is used for a failed tab alone: "gone" on an ended tab is dropped and the row still
  // expects progress. As above, "Host key\nmismatch" is joined with a space and a blank error
  // counts as none.
  const std::vector<Case> cases = {
      {"failed with an error", TabStatus::failed, "Host key\nmismatch",
       message("Terminal unavailable: Host key mismatch", TerminalBannerAction::none)},
      {"failed with a blank error", TabStatus::failed, "   ",
       message("Terminal unavailable", TerminalBannerAction::none)},
      {"failed without an error", TabStatus::failed, std::nullopt,
       message("Terminal unavailable", TerminalBannerAction::none)},
      {"waiting", TabStatus::waiting, std::nullopt, progress},
      {"ended", TabStatus::ended, "gone", progress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pendingConnBanner(*test::english, c.status, c.error), c.banner);
  }
}

}  // namespace
}  // namespace vessa
