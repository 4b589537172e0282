#pragma once

// The session cards' words: the status rules' lines and the small cards'
// texts through the catalogue, ready for the painters.

#include <optional>
#include <string>
#include <string_view>

#include "domain/host_sessions/tmux_session.h"
#include "domain/session_list/session_card_status.h"
#include "state/launcher/new_session_reaching.h"
#include "state/session_cards/session_card_painter.h"

namespace vessa {

class AppLocalizations;

// "just now", "4m ago"; empty without a time.
std::string cardTimeAgo(const AppLocalizations& texts, std::string_view age);
// Empty when the ref carries no reason.
std::string cardReasonText(const AppLocalizations& texts, const CardReason& reason);
std::string statusLineText(const AppLocalizations& texts, const StatusLine& line, std::string_view agentLabel);
std::string agentCardTitleText(const AppLocalizations& texts, const AgentCardTitle& title);

struct AgentCardLook {
  bool selected = false;
  bool inGrid = false;
  CardTitleMarks marks;
  BrandIconChoice brand;
  std::string agentLabel;
  std::optional<std::string> snippet;
};
SessionCardPaint agentCardPaint(const AppLocalizations& texts, const AgentCardStatus& status,
                                const AgentCardTitle& title, const AgentCardLook& look);

// "1 window · attached".
std::string tmuxCardDetail(const AppLocalizations& texts, const TmuxSession& session);
SessionCardPaint tmuxCardPaint(const AppLocalizations& texts, const TmuxSession& session, const CardTitleMarks& marks,
                               bool selected, bool inGrid);

// The prompt's title, else the brand's label and " session".
std::string pendingCardTitle(const AppLocalizations& texts, const NewSessionReaching& launch);
SessionCardPaint pendingCardPaint(const AppLocalizations& texts, const NewSessionReaching& launch, bool selected);

inline constexpr std::size_t kRestoringIdCharacters = 8;
// Switches to the host-unreachable form once restoring has stalled.
SessionCardPaint restoringCardPaint(const AppLocalizations& texts, std::string_view sessionId, bool stalled);

// Collapsed: "Pinned · 3 of 4 sessions"; otherwise the total alone.
std::string pinnedHeaderText(const AppLocalizations& texts, int shown, int total, bool expanded, bool collapsible);

}  // namespace vessa
