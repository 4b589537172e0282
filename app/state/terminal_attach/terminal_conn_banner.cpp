/*
 * Turns the state of a tab's host connection and terminal session into the one line above its
 * terminal, and runs what a tap on that line asks for. The live values are read in one place,
 * which takes the pending variant while the tab has no connection and the full one afterwards. In
 * the full variant trouble with the connection hides the session's status. The banner holds text
 * and an action value but no reference to the connection, so the tap looks up its target again.
 */
#include "state/terminal_attach/terminal_conn_banner.h"

#include <algorithm>
#include <chrono>

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/connection/hosted_relay.h"
#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

// Errors come from hosts and may span lines; the banner shows one.
std::optional<std::string> oneLineError(const std::optional<std::string>& error) {
  if (!error) return std::nullopt;
  // "refused\n  by host" becomes "refused by host". An error that collapses to nothing counts as
  // none, so the callers use their wording without a reason.
  auto line = collapseWhiteSpace(*error);
  if (line.empty()) return std::nullopt;
  return line;
}

TerminalBanner bannerMessage(std::string_view text, TerminalBannerAction action) {
  return {TerminalBannerKind::message, std::string(text), action};
}

TerminalBanner reconnectingBanner(const AppLocalizations& texts, const ConnState& connection) {
  const auto delay = connection.nextRetryIn.value_or(Duration(0));
  // The cast drops the fraction, so 2900 ms is shown as 2 seconds. A missing delay counts as zero,
  // and a negative one is raised to zero so that no negative countdown appears.
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(delay).count());
  if (const auto reason = oneLineError(connection.reason)) {
    return bannerMessage(texts.commonDisconnectedRetryingSecondsSelect2(relayReasonIn(texts, *reason), seconds),
                         TerminalBannerAction::retryNow);
  }
  return bannerMessage(texts.commonDisconnectedRetryingSecondsSelect(seconds), TerminalBannerAction::retryNow);
}

}  // namespace

TerminalBanner connBanner(const AppLocalizations& texts, const ConnState& connection, TabStatus status,
                          const std::optional<std::string>& error, bool hasAttachCommand) {
  // The first three phases return and so take precedence over the session: a failed session on a
  // reconnecting host shows the retry countdown, not its own error.
  switch (connection.phase) {
    case ConnPhase::reconnecting:
      return reconnectingBanner(texts, connection);
    case ConnPhase::connecting:
      return {TerminalBannerKind::progress, {}, TerminalBannerAction::none};
    case ConnPhase::gaveUp:
      return bannerMessage(texts.commonReconnectionStoppedTryAgain(), TerminalBannerAction::retryNow);
    // These phases have no banner of their own; the session's status below decides.
    case ConnPhase::idle:
    case ConnPhase::connected:
    case ConnPhase::policyBlocked:
      break;
  }
  switch (status) {
    case TabStatus::attaching:
      return {TerminalBannerKind::progress, {}, TerminalBannerAction::none};
    case TabStatus::ended:
      return bannerMessage(texts.commonSessionEndedReattach(), TerminalBannerAction::reattach);
    case TabStatus::failed:
      // The error is read for a failed session alone; text left in it under another status is not
      // shown.
      if (const auto line = oneLineError(error)) {
        return bannerMessage(texts.commonTerminalUnavailableTryAgain2(*line), TerminalBannerAction::reattach);
      }
      return bannerMessage(texts.commonTerminalUnavailableTryAgain(), TerminalBannerAction::reattach);
    case TabStatus::waiting:
      if (!hasAttachCommand) return {};
      return bannerMessage(texts.commonWaitingTerminalSelectRetry(), TerminalBannerAction::reattach);
    case TabStatus::attached:
      return {};
  }
  return {};
}

TerminalBanner pendingConnBanner(const AppLocalizations& texts, TabStatus status,
                                 const std::optional<std::string>& error) {
  // Before there is a connection each status other than failed counts as progress. The failure
  // messages carry no action, as there is no connection yet to retry on.
  if (status != TabStatus::failed) return {TerminalBannerKind::progress, {}, TerminalBannerAction::none};
  if (const auto line = oneLineError(error)) {
    return bannerMessage(texts.commonTerminalUnavailable2(*line), TerminalBannerAction::none);
  }
  return bannerMessage(texts.commonTerminalUnavailable(), TerminalBannerAction::none);
}

TerminalBanner terminalBannerOf(const AppLocalizations& texts, const OpenTab& tab) {
  auto& session = *tab.controller;
  const auto& connection = session.connection();
  // A null connection means that the host is still being opened, so there is no connection state
  // to read.
  if (!connection) return pendingConnBanner(texts, session.status().value(), session.error().value());
  return connBanner(texts, connection->currentState(), session.status().value(), session.error().value(),
                    session.attachCommand().value().has_value());
}

void runTerminalBannerAction(const OpenTab& tab, TerminalBannerAction action) {
  switch (action) {
    case TerminalBannerAction::none:
      return;
    case TerminalBannerAction::retryNow:
      // Looked up at the tap, not when the banner was drawn; if the connection is gone by then,
      // the tap does nothing.
      if (const auto& connection = tab.controller->connection()) connection->retryNow();
      return;
    case TerminalBannerAction::reattach:
      tab.controller->reattach();
      return;
  }
}

}  // namespace vessa
