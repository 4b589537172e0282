/*
 * Decides what the action sheet offers and what a role choice means, without keeping state of its
 * own. sessionActionEntries turns the marks into labelled entries, and roleAfterChoice takes the
 * choice that comes back and finds the role to store.
 */
#include "state/session_list/session_actions_model.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// The flag picks the icon and is also passed on, so an entry given the same icon twice, like pin,
// still carries its state.
SessionActionEntry entry(std::string_view choice, std::string_view label, KitIcon off, KitIcon on, bool filled) {
  return {.choice = std::string(choice), .label = std::string(label), .icon = filled ? on : off, .filled = filled};
}

}  // namespace

bool isRenamableAgent(AgentKind agent) { return agent == AgentKind::claude || agent == AgentKind::codex; }

std::vector<SessionActionEntry> sessionActionEntries(const AppLocalizations& texts, const SessionMarkState& marks,
                                                     const std::optional<AgentSessionRef>& agentSession,
                                                     bool hasTmuxSession) {
  std::vector<SessionActionEntry> entries;
  if (agentSession && isRenamableAgent(agentSession->agent)) {
    entries.push_back(entry(session_action::rename, "Rename", KitIcon::edit, KitIcon::edit, false));
  }
  // The marks hold one role, so at most one of star, follow-up and pin is filled, while done and
  // hidden are independent of it.
  const bool starred = marks.role == SessionListRole::starred;
  entries.push_back(entry(session_action::star, starred ? texts.sessionUnstarSession() : texts.sessionStarSession(),
                          KitIcon::starOutline, KitIcon::star, starred));
  const bool followUp = marks.role == SessionListRole::followUp;
  entries.push_back(entry(session_action::followUp,
                          followUp ? texts.sessionUnfollowSession() : texts.sessionFollowUpSession(),
                          KitIcon::flagOutline, KitIcon::flag, followUp));
  const bool pinned = marks.role == SessionListRole::pinned;
  entries.push_back(entry(session_action::pin, pinned ? texts.sessionUnpinSession() : texts.sessionPinSession(),
                          KitIcon::pushPin, KitIcon::pushPin, pinned));
  entries.push_back(entry(session_action::done, marks.done ? texts.sessionMarkNotDone() : texts.sessionMarkDone(),
                          KitIcon::checkCircleOutline, KitIcon::checkCircle, marks.done));
  entries.push_back(entry(session_action::hidden,
                          marks.hidden ? texts.sessionUnhideSession() : texts.sessionHideSession(),
                          KitIcon::visibility, KitIcon::visibilityOff, marks.hidden));
  if (hasTmuxSession) {
    auto end = entry(session_action::kill, texts.sessionEndSession(), KitIcon::stopCircle, KitIcon::stopCircle, false);
    // Set afterwards because entry() leaves the style at its default.
    end.style = ActionStyle::destructive;
    entries.push_back(std::move(end));
  }
  return entries;
}

// Choosing the role already held clears it: star on a starred session gives none, while star on a
// pinned one gives starred and so replaces the pin. No value is different from none: it says the
// choice is not about roles.
std::optional<SessionListRole> roleAfterChoice(std::string_view choice, SessionListRole current) {
  SessionListRole chosen;
  if (choice == session_action::star) {
    chosen = SessionListRole::starred;
  } else if (choice == session_action::followUp) {
    chosen = SessionListRole::followUp;
  } else if (choice == session_action::pin) {
    chosen = SessionListRole::pinned;
  } else {
    return std::nullopt;
  }
  return chosen == current ? SessionListRole::none : chosen;
}

}  // namespace vessa
