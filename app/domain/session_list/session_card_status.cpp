/*
 * Turns the facts known about an agent session into what its card shows: an icon look and up to
 * two status lines. resolveAgentCardActivity first settles the state, correcting the recorded one
 * by runtime presence, a recent send and background work. resolveAgentCardStatus then adds the
 * prompt, picks the icon and words the lines from that result. The time is passed in as `now`, so
 * one call judges all ages against the same instant. Separate helpers choose the card title and
 * tell whether an open terminal tab still fits its session.
 */
#include "domain/session_list/session_card_status.h"

#include "core/text/text_trim.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/kit/relative_time.h"
#include "domain/session_list/session_reaching.h"

namespace vessa {
namespace {

bool within(const std::optional<Instant>& at, std::chrono::microseconds span, Instant now) {
  // No time counts as not within. The limit itself is inside, and so is a time after `now`, whose
  // difference is negative.
  return at && now - *at <= span;
}

bool reasonPresent(const CardReason& reason) {
  // A stored reason needs text that is not blank; the other kinds count as present by their kind
  // alone.
  return reason.kind != CardReasonKind::stored || (reason.stored && !isBlank(*reason.stored));
}

StatusLine askedOrReplied(const AgentCardActivity& activity, Instant now) {
  const bool reply = activity.anchorIsReply;
  // The age runs from the anchor, not from the last activity, so it tells how long ago the
  // question or reply was.
  return {.kind = reply ? StatusLineKind::replied : StatusLineKind::asked,
          .tone = reply ? StatusTone::success : StatusTone::onSurface,
          .age = relativeTime(activity.anchorAt, now)};
}

StatusLine reasonLine(const AgentCardActivity& activity, int maxLines) {
  return {.kind = StatusLineKind::reason,
          .tone = StatusTone::primary,
          .maxLines = maxLines,
          .breathing = true,
          .reason = activity.reason};
}

}  // namespace

AgentCardActivity resolveAgentCardActivity(const AgentCardFacts& facts, Instant now) {
  const AgentSessionRef& ref = facts.ref;
  SessionActivity activity = ref.activity();
  // Filled in before the live activity is weighed, so latestSessionActivity gets the fallback time
  // as well.
  if (!activity.at) activity.at = ref.updatedAt;
  if (facts.liveActivity) activity = latestSessionActivity(activity, *facts.liveActivity);

  bool targetKnown = facts.targetKnown;
  bool targetLive = facts.targetLive;
  // Known runtime presence replaces both flags, even when the facts said otherwise; unknown
  // presence leaves them as they were.
  if (facts.runtime && facts.runtime->presenceKnown) {
    targetKnown = true;
    targetLive = facts.runtime->present;
  }

  AgentCardActivity card{.state = activity.state,
                         .at = activity.at,
                         .anchorAt = activity.anchorAt ? activity.anchorAt : activity.at,
                         .anchorIsReply = activity.anchorIsReply,
                         .reason = {.stored = activity.reason},
                         .preview = activity.replyPreview};
  // The preview belongs to a finished reply, so it is dropped when the card goes back to working.
  const auto becomeWorking = [&](CardReason reason) {
    card.state = SessionActivityState::working;
    card.reason = std::move(reason);
    card.preview.reset();
  };
  // A working card turns to stopped when its terminal is at a login shell or known to be gone, no
  // background work is live, and its last activity is older than kCardStoppedAfter. An unknown
  // target is not taken for a dead one. Without any time, within gives false and the card stops at
  // once.
  if (card.state == SessionActivityState::working && (facts.loginShell || (targetKnown && !targetLive)) &&
      !ref.backgroundLive && !within(card.at, kCardStoppedAfter, now)) {
    card.state = SessionActivityState::completed;
    card.reason = {.kind = CardReasonKind::stopped};
    card.preview.reset();
  }
  // A send counts until newer activity appears: with a pulse at 10:00, activity at 9:59 gives
  // queuing, while activity at 10:01 leaves the card completed. A card just marked stopped can be
  // revived here too.
  if (card.state == SessionActivityState::completed && facts.sendPulseAt && now - *facts.sendPulseAt < kCardStoppedAfter &&
      (!card.at || *card.at <= *facts.sendPulseAt)) {
    becomeWorking({.kind = CardReasonKind::queuing});
  }
  // Each step tests for completed again, so the first that applies wins: queuing, then live
  // background work, then counted tasks.
  if (card.state == SessionActivityState::completed && ref.backgroundLive) {
    becomeWorking({.kind = CardReasonKind::runningBackground});
  }
  if (card.state == SessionActivityState::completed && targetLive && ref.runningTaskCount > 0) {
    becomeWorking({.kind = CardReasonKind::backgroundTasks, .taskCount = ref.runningTaskCount});
  }
  card.recent = within(card.anchorAt, kCardRecentWithin, now) || within(card.at, kCardRecentWithin, now);
  // Has to follow the steps above, which settle the reason. The state is not tested, so a working
  // card can carry true as well.
  card.repliedRecently = card.reason.kind != CardReasonKind::stopped && within(card.at, kCardRecentWithin, now);
  return card;
}

std::optional<AgentPromptMenu> agentCardPrompt(const AgentCardFacts& facts, Instant now) {
  return runtimePromptWithinLease(now, facts.hostConnected, facts.promptMenu, facts.runtime, facts.answered);
}

CardIconLook agentCardIconLook(SessionActivityState state, std::optional<Instant> at, bool needsInput, bool stopped,
                               Instant now) {
  // A waiting prompt outranks every state, including an error.
  if (needsInput) return {.needsInput = true};
  switch (state) {
    case SessionActivityState::error:
      return {.filter = isStaleSessionError(at, now) ? CardIconFilter::faded : CardIconFilter::greyscale};
    case SessionActivityState::working:
      return {.rotating = true};
    case SessionActivityState::completed:
      break;
  }
  // Unlike within, a missing time counts as recent here, so a completed card without one stays
  // plain unless it stopped.
  const bool plain = !stopped && (!at || now - *at <= kCardRecentWithin);
  return {.filter = plain ? CardIconFilter::none : CardIconFilter::faded};
}

AgentCardStatus resolveAgentCardStatus(const AgentCardFacts& facts, Instant now) {
  AgentCardStatus status{.activity = resolveAgentCardActivity(facts, now), .prompt = agentCardPrompt(facts, now)};
  const AgentCardActivity& activity = status.activity;
  const bool stopped = activity.reason.kind == CardReasonKind::stopped;
  status.icon = agentCardIconLook(activity.state, activity.at, status.prompt.has_value(), stopped, now);
  switch (activity.state) {
    case SessionActivityState::error: {
      const bool stale = isStaleSessionError(activity.at, now);
      status.first = {.kind = StatusLineKind::error,
                      .tone = stale ? StatusTone::dim : StatusTone::error,
                      .age = relativeTime(activity.at, now),
                      .reason = activity.reason};
      break;
    }
    case SessionActivityState::working:
      // A recent card leads with its age line and puts the reason below on one line. An older one
      // gives the reason first place and two lines, and falls back to the age line when there is
      // no reason.
      if (activity.recent) {
        status.first = askedOrReplied(activity, now);
        if (reasonPresent(activity.reason)) status.second = reasonLine(activity, 1);
      } else if (reasonPresent(activity.reason)) {
        status.first = reasonLine(activity, 2);
      } else {
        status.first = askedOrReplied(activity, now);
      }
      break;
    case SessionActivityState::completed:
      status.first = {.kind = stopped ? StatusLineKind::stopped : StatusLineKind::replied,
                      .tone = stopped || !activity.repliedRecently ? StatusTone::dim : StatusTone::success,
                      .age = relativeTime(activity.at, now)};
      // A stopped card gets no preview, since its repliedRecently is false.
      if (activity.repliedRecently && activity.preview && !isBlank(*activity.preview)) {
        status.second = StatusLine{.kind = StatusLineKind::replyPreview, .maxLines = 2, .text = *activity.preview};
      }
      break;
  }
  // Done after the switch, so the question replaces a reason or preview on the second line while
  // the first line stays. A prompt without a question still gets the line, with empty text.
  if (status.prompt) {
    status.second = StatusLine{.kind = StatusLineKind::needsInput,
                               .tone = StatusTone::primary,
                               .maxLines = 2,
                               .text = std::string(trimWhiteSpace(status.prompt->question.value_or("")))};
  }
  return status;
}

AgentCardTitle agentCardTitle(const AgentSessionRef& ref) {
  // The title is tested for blankness but returned untrimmed.
  if (ref.title && !isBlank(*ref.title)) return {.text = *ref.title};
  return {.text = canonicalAgentTmuxName(ref), .fallback = true};
}

bool openTabOutOfStep(const OpenTabTerminal& tab, AgentTmuxTargetStatus status,
                      const std::optional<std::string>& targetName, const std::optional<std::string>& ownerId) {
  if (status == AgentTmuxTargetStatus::live && targetName) {
    // A tab without an attach command also differs from the expected one, so it is out of step
    // with a live target.
    if (tab.attachCommand != attachExistingShellCommand(*targetName)) return true;
  } else if (status == AgentTmuxTargetStatus::dead) {
    // A dead target leaves nothing to attach to, so a tab still holding an attach command is out
    // of step.
    if (tab.attachCommand) return true;
  }
  // Reached also for a live target without a name and for other statuses, where the owner alone
  // decides. Two absent owners are equal.
  return tab.liveTerminalOwnerId != ownerId;
}

}  // namespace vessa
