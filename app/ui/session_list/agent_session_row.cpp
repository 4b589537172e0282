/*
 * Keeps one agent session's card in step with the providers it draws from, and opens or deselects
 * the session on a tap. The constructor builds the card and then subscribes; each change repaints
 * the card and checks whether the session's open tab still matches its tmux target. Painting
 * gathers the facts afresh from the providers, so the row caches no session state of its own.
 * Opening goes through `openSession`, both for a tap and for the deferred reopening of a tab that
 * fell out of step. Work that may finish after the row is gone holds a weak reference to it.
 */
#include "ui/session_list/agent_session_row.h"

#include <glibmm/main.h>

#include "core/async/event_loop.h"
#include "domain/observation/agent_tmux_routing.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_control/send_outbox.h"
#include "state/connection/connection_nudges.h"
#include "state/discovery/live_session_activity.h"
#include "state/session_cards/catalog_session_card_data.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/session_cards/session_card_texts.h"
#include "state/observation/answered_prompt_suppression_provider.h"
#include "state/starred_sessions/starred_sessions.h"
#include "state/session_search/chat_search_maps.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/session_list/session_actions_flow.h"
#include "ui/session_list/session_actions.h"
#include "ui/session_list/session_cards.h"
#include "ui/session_list/session_opening.h"

namespace vessa::ui {

// `context` is kept by reference and must outlive the row.
AgentSessionRow::AgentSessionRow(FrameContext& context, AgentRowInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), inputs_(std::move(inputs)) {
  // Must be set before `watch`, which uses it in the selection key; `keepOpenTabInStep` also
  // compares it with the current tab's id.
  tabId_ = agentSessionTabId(inputs_.sessionKey.hostId, inputs_.ref);
  card_ = Gtk::make_managed<SessionCardView>(
      context_.theme, [this](bool inGrid) { return paintFor(inGrid); }, [this] { tap(); }, [this] { openActions(); });
  card_->setHiddenTooltip(std::string(context_.l10n.l10n()->sessionHiddenMarker()));
  pack_start(*card_, Gtk::PACK_EXPAND_WIDGET);
  // Comes last because it refreshes the card at once, so the card must exist.
  watch();
}

AgentSessionRow::~AgentSessionRow() = default;

// Collects what the action sheet needs at this moment and starts it as a task. The tmux session
// stays empty when the target has no name or the project has no session by that name; the sheet
// opens either way.
void AgentSessionRow::openActions() {
  auto& container = context_.container;
  const AgentSessionRef ref = shownRef();
  const ProjectConfig& project = inputs_.entry.project;
  // The tmux session that serves the agent, when it is live there.
  std::optional<TmuxSession> tmux;
  const auto target = container.read(sessionListAgentTargetProvider({inputs_.catalogKey, {ref.agent, ref.id}}));
  if (target->targetName) {
    const auto found = container.read(projectTmuxSessionProvider({project.hostId, *target->targetName, project.path}));
    // The provider's value is itself an optional: the first star reaches the optional, the second
    // the session in it.
    if (*found) tmux = **found;
  }
  const std::string title = card_->card().title;
  // The sheet runs on without the row, so it is given a check that turns false once the row is
  // destroyed, rather than a pointer to it.
  spawn(toTask(showSessionActions(context_, [weak = weak_.weakRef()] { return static_cast<bool>(weak); },
                                  project.hostId, std::move(tmux),
                                  title, agentSessionRoleKey(project.hostId, project.id, project.path, ref, title),
                                  ref)),
        "agent session actions");
}

void AgentSessionRow::watch() {
  auto& container = context_.container;
  // Ignores the old and new values and reads everything again, so one handler serves all the
  // subscriptions below. A provider that `paintFor` or `facts` newly depends on needs a
  // subscription here too, or its changes will not start a refresh.
  const auto refresh = [this](const auto&, const auto&) {
    card_->refresh();
    keepOpenTabInStep();
  };
  const AgentSessionKey& key = inputs_.sessionKey;
  subscriptions_.push_back(container.listen(catalogSessionCardDataProvider(key), refresh));
  subscriptions_.push_back(container.listen(
      sessionListRowSelectedProvider({inputs_.ref.id, "agent", inputs_.entry.project.id, tabId_}), refresh));
  subscriptions_.push_back(container.listen(
      sessionListAgentTargetProvider({inputs_.catalogKey, {inputs_.ref.agent, inputs_.ref.id}}), refresh));
  subscriptions_.push_back(container.listen(hostConnPhaseProvider(key.hostId), refresh));
  subscriptions_.push_back(container.listen(answeredPromptSuppressionProvider, refresh));
  subscriptions_.push_back(container.listen(agentSendPulseProvider, refresh));
  subscriptions_.push_back(container.listen(liveSessionActivityProvider, refresh));
  subscriptions_.push_back(container.listen(starredSessionsProvider, refresh));
  subscriptions_.push_back(container.listen(devicePreferencesProvider, refresh));
  subscriptions_.push_back(container.listen(projectCatalogSessionStructureProvider(inputs_.catalogKey), refresh));
  subscriptions_.push_back(container.listen(agentCliProfilesProvider(key.hostId), refresh));
  subscriptions_.push_back(container.listen(currentTabProvider, refresh));
  // The first paint and the first check of the open tab; the subscriptions cover what changes
  // afterwards.
  card_->refresh();
  keepOpenTabInStep();
}

// Prefers the catalog's reference, which may carry newer details than the one the row was built
// with, and falls back to the latter while the catalog has no data for the key. Both the pointer
// and the optional behind it are checked.
AgentSessionRef AgentSessionRow::shownRef() const {
  const auto data = context_.container.read(catalogSessionCardDataProvider(inputs_.sessionKey));
  return data && *data ? (*data)->ref : inputs_.ref;
}

// True for a target known to be dead; an unknown one does not count.
bool AgentSessionRow::presenceDead() const {
  const auto target = context_.container.read(
      sessionListAgentTargetProvider({inputs_.catalogKey, {inputs_.ref.agent, inputs_.ref.id}}));
  return target->status == AgentTmuxTargetStatus::dead;
}

AgentCardFacts AgentSessionRow::facts() const {
  auto& container = context_.container;
  const AgentSessionKey& key = inputs_.sessionKey;
  const auto data = container.read(catalogSessionCardDataProvider(key));
  const auto target = container.read(sessionListAgentTargetProvider({inputs_.catalogKey, {inputs_.ref.agent, inputs_.ref.id}}));
  // Two flags keep three cases apart: unknown gives false and false, dead gives true and false,
  // live gives true and true.
  AgentCardFacts facts{.ref = shownRef(),
                       .targetKnown = target->status != AgentTmuxTargetStatus::unknown,
                       .targetLive = target->status == AgentTmuxTargetStatus::live};
  // Without catalog data the runtime and the prompt menu keep their defaults, and the card is
  // still drawn from the other facts.
  if (data && *data) {
    facts.runtime = (*data)->runtime;
    facts.promptMenu = decodeAgentPromptMenu((*data)->runtime.promptJson);
  }
  const auto live = container.read(liveSessionActivityProvider);
  if (const auto found = live->find(key); found != live->end()) facts.liveActivity = found->second;
  const auto pulses = container.read(agentSendPulseProvider);
  if (const auto found = pulses->find(key); found != pulses->end()) facts.sendPulseAt = found->second;
  const auto answered = container.read(answeredPromptSuppressionProvider);
  if (const auto found = answered->find(key); found != answered->end()) facts.answered = found->second;
  const auto phase = container.read(hostConnPhaseProvider(key.hostId));
  facts.hostConnected = *phase == ConnPhase::connected;
  // A login shell in a tmux session bound to this agent means the agent
  // has left it.
  const auto structure = container.read(projectCatalogSessionStructureProvider(inputs_.catalogKey));
  // Maps tmux session names to the agent session each belongs to. Several names may belong to this
  // one, and a single login shell among them is enough to set the flag.
  for (const auto& [name, owner] : structure->tmuxKeysByName) {
    if (!(owner == key)) continue;
    const auto tmux = container.read(projectTmuxSessionProvider({key.hostId, name, inputs_.catalogKey.projectPath}));
    // The name may be bound while no such session is there now, hence the check before the pane is
    // read.
    if (*tmux && tmuxPaneIsLoginShell((*tmux)->paneCommand)) facts.loginShell = true;
  }
  return facts;
}

// The target names the owner by key only, so the reference is looked up among the project's
// sessions. Empty when nobody owns the terminal and also when the owner is not in that map.
std::optional<AgentSessionRef> AgentSessionRow::liveTerminalOwner() const {
  auto& container = context_.container;
  const auto target =
      container.read(sessionListAgentTargetProvider({inputs_.catalogKey, {inputs_.ref.agent, inputs_.ref.id}}));
  if (!target->liveTerminalOwner) return std::nullopt;
  const auto refs = container.read(projectSessionRefByKeyProvider(inputs_.catalogKey));
  const auto found = refs->find(*target->liveTerminalOwner);
  if (found == refs->end()) return std::nullopt;
  return found->second;
}

// `select` is handed on to the opening. `targetWhateverStatus` passes the target's name even when
// it is not live: a tap leaves it false, the reopening of a tab sets it.
void AgentSessionRow::openSession(bool select, bool targetWhateverStatus) {
  auto& container = context_.container;
  const auto target =
      container.read(sessionListAgentTargetProvider({inputs_.catalogKey, {inputs_.ref.agent, inputs_.ref.id}}));
  // A dead agent has nothing to attach to, so its session opens as chat.
  const bool terminalMode =
      !presenceDead() && container.read(devicePreferencesProvider)->detailViewMode == DetailViewMode::terminal;
  OpenAgentSessionArgs args{.attachNow = terminalMode,
                            .liveTerminalOwner = liveTerminalOwner(),
                            .liveTerminalSessionName = target->liveTerminalOwnerTargetName,
                            .select = select,
                            .terminalTargetAuthoritative = target->status != AgentTmuxTargetStatus::unknown};
  // With a dead target named "work", a tap passes no name, while a reopening passes "work". A live
  // target passes its name in both cases.
  const auto targetName = targetWhateverStatus || target->status == AgentTmuxTargetStatus::live
                              ? target->targetName
                              : std::optional<std::string>();
  spawn(openAgentSession(container, inputs_.entry, targetName, shownRef(), std::move(args)), "open agent session");
}

// Reopens the session when its tab is the current one and its terminal no longer fits the target.
// It runs on each refresh, so the cheap ways out come first: a reopening already waiting, a row
// not selected, another tab in front.
void AgentSessionRow::keepOpenTabInStep() {
  auto& container = context_.container;
  if (reopenScheduled_) return;
  if (!*container.read(sessionListRowSelectedProvider({inputs_.ref.id, "agent", inputs_.entry.project.id, tabId_}))) {
    return;
  }
  const auto current = container.read(currentTabProvider);
  if (!*current || (**current)->id != tabId_) return;
  // Three stars for three layers: the provider's value, the optional in it, and the pointer to the
  // tab.
  const OpenTab& tab = ***current;
  const auto target =
      container.read(sessionListAgentTargetProvider({inputs_.catalogKey, {inputs_.ref.agent, inputs_.ref.id}}));
  const auto owner = liveTerminalOwner();
  // What the tab is attached to now, set against what the target asks for below. A tab without a
  // controller counts as having no attach command.
  const OpenTabTerminal terminal{
      .attachCommand = tab.controller ? tab.controller->attachCommand().value() : std::nullopt,
      .liveTerminalOwnerId = tab.liveTerminalOwner ? std::optional(tab.liveTerminalOwner->id) : std::nullopt};
  if (!openTabOutOfStep(terminal, target->status, target->targetName,
                        owner ? std::optional(owner->id) : std::nullopt)) {
    return;
  }
  // After the frame, so the list's own changes of this frame are in.
  reopenScheduled_ = true;
  // The row may be destroyed before the idle call runs, as when the list is rebuilt, so the
  // callback holds a weak reference and does nothing then.
  Glib::signal_idle().connect_once([weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    // Cleared before the opening, so a change that the opening itself brings about can schedule
    // another check. Until then, several refreshes in one frame lead to a single reopening, which
    // reads the target anew.
    self->reopenScheduled_ = false;
    self->openSession(false, true);
  });
}

// Called by the card when it needs its paint. The facts are gathered once, and the brand, marks,
// title and search hit use the reference in them, so they agree with one another; the selection
// stays keyed by the id the row was built with.
SessionCardPaint AgentSessionRow::paintFor(bool inGrid) {
  auto& container = context_.container;
  const auto texts = context_.l10n.l10n();
  const AgentCardFacts cardFacts = facts();
  const AgentSessionRef& ref = cardFacts.ref;
  AgentCardLook look{.selected = *container.read(sessionListRowSelectedProvider(
                         {inputs_.ref.id, "agent", inputs_.entry.project.id, tabId_})),
                     .inGrid = inGrid,
                     .brand = brandIconChoice(ref.agent, std::nullopt, ref.model, ref.piFlavor),
                     .agentLabel = agentBrandLabel(ref.agent, ref.model, ref.piFlavor, texts.get())};
  look.marks = sessionCardMarks(container.read(starredSessionsProvider), inputs_.entry.project.id, "agent", ref.id,
                                inputs_.roleFilter.value_or(SessionListRole::none));
  const auto profiles = container.read(agentCliProfilesProvider(inputs_.sessionKey.hostId));
  // No profile tag is set while the host's profiles have no value yet; their arrival refreshes the
  // row.
  if (const auto* list = profiles.valueOrNull()) {
    look.marks.profileTag = nonDefaultProfileLabel(*list, ref.agent, ref.filePath);
  }
  if (inputs_.searchResults) {
    if (const auto hit = sessionSearchHitFor(*inputs_.searchResults, ref)) look.snippet = hit->snippet;
  }
  // The status depends on the current time, taken from the event loop's clock and passed in rather
  // than read by the resolver.
  return agentCardPaint(*texts, resolveAgentCardStatus(cardFacts, EventLoop::current().clock().now()), agentCardTitle(ref), look);
}

void AgentSessionRow::tap() {
  auto& container = context_.container;
  const bool selected = *container.read(
      sessionListRowSelectedProvider({inputs_.ref.id, "agent", inputs_.entry.project.id, tabId_}));
  // A tap on the selected row does not open it again. Where the list's user gave a callback, that
  // alone runs; otherwise the project's tab is deselected.
  if (selected) {
    if (inputs_.onSessionOpened) {
      inputs_.onSessionOpened();
    } else {
      spawn(container.read(tabsProvider.notifier())->deselect(inputs_.entry.project.id), "deselect session row");
    }
    return;
  }
  const AgentSessionRef ref = shownRef();
  if (inputs_.searchResults) {
    // A hit of size 0 has no extent to jump to, so the session opens without a jump.
    if (const auto hit = sessionSearchHitFor(*inputs_.searchResults, ref); hit && hit->size > 0) {
      // Stored before the opening starts, so the jump is already there when the session's view
      // looks for it.
      container.read(sessionSearchJumpProvider.notifier())
          ->set(inputs_.sessionKey, {.lineOffset = hit->lineOffset,
                                     .offset = hit->offset,
                                     .query = inputs_.query,
                                     .size = hit->size,
                                     .snippet = hit->snippet});
    }
  }
  openSession(true, false);
  // `openSession` only spawns its task, so the callback must not count on the session being fully
  // open.
  if (inputs_.onSessionOpened) inputs_.onSessionOpened();
}

}  // namespace vessa::ui
