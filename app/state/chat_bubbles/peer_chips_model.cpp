/*
 * Works out the labels, colours and open state of the chips for messages between sessions, and
 * wraps the calls that open those sessions. For a received prompt, peerSenderTitleKey gives the
 * key of the sender's title, peerSenderTitle reads the loaded result, and peerOriginChipFace puts
 * that title into the label. A sent message needs no such lookup, because its target already holds
 * the session. Optional text passes through trimmedNonBlank at several points, so blank and absent
 * read alike there.
 */
#include "state/chat_bubbles/peer_chips_model.h"

#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_brand_label.h"

namespace vessa {
namespace {

constexpr std::string_view kArea = "peer chips";

std::optional<std::string> trimmedNonBlank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Argb peerAccentColor(const ColorScheme& scheme, std::optional<AgentBrand> brand) {
  // A missing brand takes the Claude branch.
  switch (brand.value_or(AgentBrand::claude)) {
    case AgentBrand::codex:
      return scheme.secondary;
    case AgentBrand::claude:
      // A tertiary of 0 stands for a scheme without that colour.
      return scheme.tertiary != 0 ? scheme.tertiary : scheme.secondary;
    case AgentBrand::grok:
    case AgentBrand::zai:
    case AgentBrand::deepseek:
    case AgentBrand::pi:
    case AgentBrand::omp:
    case AgentBrand::antigravity:
      // The switch has no default, so a compiler that warns about unhandled enumerators can point
      // out a new brand here.
      return scheme.primary;
  }
  return scheme.primary;
}

bool peerOriginIsTmux(const PeerMessageOrigin& origin) { return origin.channel == PeerMessageChannel::tmux; }

bool peerOriginHasTarget(const PeerMessageOrigin& origin) {
  return origin.pid.has_value() || trimmedNonBlank(origin.senderSessionId).has_value();
}

std::optional<PeerSenderKey> peerSenderTitleKey(const PeerMessageOrigin& origin, const std::string& hostId) {
  const auto sessionId = trimmedNonBlank(origin.senderSessionId);
  if (!origin.senderAgent || !sessionId) return std::nullopt;
  // The trimmed copy only tests for blank; the key takes the id as received.
  return PeerSenderKey{*origin.senderAgent, hostId, *origin.senderSessionId};
}

std::optional<std::string> peerSenderTitle(const AsyncValue<std::optional<std::string>>& loaded) {
  // Loading and error are tested before the value, so a title still held during a reload or after
  // a failure is not shown.
  if (loaded.isLoading() || loaded.hasError() || !loaded.hasValue()) return std::nullopt;
  return trimmedNonBlank(*loaded.valueOrNull());
}

std::string peerOriginLabel(const PeerMessageOrigin& origin, const std::optional<std::string>& senderTitle,
                            const AppLocalizations& texts) {
  if (peerOriginIsTmux(origin)) {
    if (origin.senderAgent) {
      std::string brand = agentBrandLabel(*origin.senderAgent, std::nullopt, std::nullopt, &texts);
      return senderTitle ? brand + " · " + *senderTitle : brand;
    }
    // A tmux origin with neither agent nor title falls through to its display name, as do the
    // other channels, where a loaded title is ignored.
    if (senderTitle) return *senderTitle;
  }
  return origin.displayName();
}

PeerOriginChipFace peerOriginChipFace(const PeerMessageOrigin& origin, const std::optional<std::string>& senderTitle,
                                      bool busy, const AppLocalizations& texts) {
  PeerOriginChipFace face;
  face.text = texts.chatPeerMessageFrom(peerOriginLabel(origin, senderTitle, texts));
  if (peerOriginIsTmux(origin)) {
    face.brandAgent = origin.senderAgent;
    face.viaTmux = std::string(texts.chatPeerMessageViaTmux());
  }
  // Busy closes the chip even when there is a session to open.
  face.canOpen = peerOriginHasTarget(origin) && !busy;
  face.mode = trimmedNonBlank(origin.mode);
  return face;
}

std::string peerSendChipLabel(const PeerSendTarget& target, const AppLocalizations& texts) {
  const AgentSessionRef& session = target.session;
  // The label also draws on the session's model and flavour, which an origin's label goes without.
  std::string label = agentBrandLabel(session.agent, session.model, session.piFlavor, &texts);
  if (const auto title = trimmedNonBlank(session.title)) label += " · " + *title;
  return label;
}

PeerSendChipFace peerSendChipFace(const PeerSendTarget& target, bool busy, const AppLocalizations& texts) {
  return PeerSendChipFace{texts.chatSent(peerSendChipLabel(target, texts)), target.tmuxName, !busy};
}

Task<bool> openPeerOriginOrFalse(std::shared_ptr<const PeerSessionOpener> opener, std::string hostId,
                                 PeerMessageOrigin origin) {
  try {
    // A null pointer and an empty opener both answer false without a log entry.
    if (!opener || !*opener) co_return false;
    // Awaiting inside the try also catches errors raised after the opener suspends; handing its
    // task back unawaited would let them escape. The parameters are taken by value so that they
    // live in the coroutine across suspension.
    co_return co_await (*opener)(std::move(hostId), std::move(origin));
  } catch (...) {
    logFailure(kArea, "opening the sender's session", std::current_exception());
  }
  co_return false;
}

Task<bool> openPeerTargetOrFalse(std::shared_ptr<const PeerSessionByIdOpener> opener, std::string hostId,
                                 PeerSendTarget target) {
  try {
    if (!opener || !*opener) co_return false;
    co_return co_await (*opener)(target.session.agent, std::nullopt, std::move(hostId), target.session.id);
  } catch (...) {
    // As for an origin, the failure is logged and the caller just gets false.
    logFailure(kArea, "opening the session a call typed into", std::current_exception());
  }
  co_return false;
}

}  // namespace vessa
