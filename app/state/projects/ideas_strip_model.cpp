/*
 * Turns a project's stored ideas into the cards and summary row of a strip, and carries out what
 * the user picks on a card. A provider change or the timer calls refresh(), which reads the inputs
 * afresh, has ideasStripLayout() build a layout from them and tells listeners when it differs from
 * the last one. The layout functions work from their arguments alone, so they can be run without a
 * model or providers. Taps look their card up in the current layout. The action dialogs run as a
 * coroutine on copies and a weak reference, because the layout or the model may be gone before the
 * user answers.
 */
#include "state/projects/ideas_strip_model.h"

#include <algorithm>
#include <exception>
#include <set>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/chat/pasted_images.h"
#include "domain/host_sessions/session_list_role.h"
#include "domain/kit/relative_time.h"
#include "l10n/gen/app_localizations.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/ideas_store.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

// Compared with the stored localSyncError, so both spellings must stay equal or the local-only
// mark disappears from the cards.
constexpr std::string_view kSyncLimitError = "sync_limit";
constexpr std::string_view kThisComputer = "local";

// openActions() is a plain function and still has to return a task when the card is gone.
Task<void> nothingToAsk() { co_return; }

// Worded as the session list words a row's age; its texts sit above this
// feature, so the two catalogue lines are repeated here.
std::string ageText(const AppLocalizations& texts, std::string_view age) {
  if (age.empty()) return {};
  if (age == "now") return std::string(texts.sessionJustNow());
  return texts.sessionAgo(age);
}

// The caller passes `pinned`, since idea.pinnedAt alone doesn't decide it: a row pinned beyond the
// cap has a pin time and is still drawn as unpinned.
IdeaCard cardOf(const AppLocalizations& texts, const IdeasStripInputs& inputs, const IdeaRow& idea, bool pinned) {
  IdeaCard card{.idea = idea};
  card.key = "idea-" + idea.id;
  card.hostName = ideaHostName(idea, inputs.hosts, inputs.installationId);
  card.locked = !idea.body.has_value();
  card.pinned = pinned;
  card.creatingSession = inputs.creatingSessionIdeaId && *inputs.creatingSessionIdeaId == idea.id;
  if (card.locked) {
    card.text = texts.sessionConnectUnlock(card.hostName);
  } else {
    card.text = markPastedImagePaths(*idea.body);
    // Trimming is only for the test; a body with visible text keeps its own leading and trailing
    // white space on the card.
    if (trimWhiteSpace(card.text).empty()) card.text = std::string(texts.sessionUntitledIdea());
  }
  const std::string age = ageText(texts, relativeTime(idea.updatedAt, inputs.now));
  card.detail = idea.localSyncError == kSyncLimitError ? texts.sessionLocalOnly(age) : age;
  card.maxLines = card.creatingSession ? kCreatingIdeaCardLines : kIdeaCardLines;
  return card;
}

}  // namespace

std::string ideaHostName(const IdeaRow& idea, const std::vector<HostConfig>& hosts, const std::string& installationId) {
  // Rows carry the installation id while the host list calls this computer "local". With
  // installation id "abc", key machine "abc" looks up the host "local", and key machine "h7" looks
  // up "h7".
  const std::string wanted = idea.keyMachineId == installationId ? std::string(kThisComputer) : idea.keyMachineId;
  for (const auto& host : hosts) {
    if (host.id == wanted) return host.name;
  }
  // Returns the row's own id, not the translated one, so an unlisted local host shows the
  // installation id rather than "local".
  return idea.keyMachineId;
}

IdeasStripLayout ideasStripLayout(const AppLocalizations& texts, const IdeasStripInputs& inputs) {
  IdeasStripLayout layout;
  if (inputs.ideas.empty()) return layout;
  std::vector<const IdeaRow*> withPin;
  for (const auto& idea : inputs.ideas) {
    // These pointers lead into inputs.ideas, which must stay unchanged until the layout is built.
    if (idea.pinnedAt) withPin.push_back(&idea);
  }
  // The first getter dereferences pinnedAt, so the list may hold only rows that have a pin time.
  const std::vector<const IdeaRow*> capped = capPinnedSessions(
      withPin, [](const IdeaRow* idea) { return *idea->pinnedAt; }, [](const IdeaRow* idea) { return idea->id; });
  std::set<std::string> pinnedIds;
  std::vector<IdeaRow> pinned;
  for (const auto* idea : capped) {
    pinnedIds.insert(idea->id);
    pinned.push_back(*idea);
  }
  // Stable, so rows with the same edit time keep the order the cap gave them.
  std::stable_sort(pinned.begin(), pinned.end(),
                   [](const IdeaRow& a, const IdeaRow& b) { return a.updatedAt < b.updatedAt; });

  // Counts all ideas, but only the pins that survived the cap. With 14 ideas, 12 of them pinned,
  // and a cap of ten, the row holds 14 and 10, and the other four become plain cards.
  layout.summary = IdeasSummaryRow{static_cast<int>(inputs.ideas.size()), static_cast<int>(pinned.size()),
                                   inputs.collapsed, ""};
  layout.summary->text = pinned.empty() ? texts.sessionIdeasSummary(layout.summary->ideas)
                                        : texts.sessionIdeasSummaryPinned(layout.summary->ideas, layout.summary->pinned);
  // Leaves after the summary is complete: a collapsed strip still shows its counts but has no
  // cards, so card() finds nothing in it.
  if (inputs.collapsed) return layout;
  // The input is newest first, hence the reverse walk. Testing pinnedIds instead of pinnedAt keeps
  // pins beyond the cap from dropping out of both groups.
  for (auto idea = inputs.ideas.rbegin(); idea != inputs.ideas.rend(); ++idea) {
    if (!pinnedIds.contains(idea->id)) layout.others.push_back(cardOf(texts, inputs, *idea, false));
  }
  for (const auto& idea : pinned) layout.pinned.push_back(cardOf(texts, inputs, idea, true));
  return layout;
}

IdeaActionsSheet ideaActionsSheet(const AppLocalizations& texts, const IdeaCard& card) {
  IdeaActionsSheet sheet;
  sheet.title = std::string(texts.sessionIdeaActions());
  sheet.description = card.text;
  if (!card.locked) {
    // Both labels answer "pin"; runActions() takes the direction from the card's pinned flag.
    sheet.actions.push_back(
        {std::string(card.pinned ? texts.sessionUnpinIdea() : texts.sessionPinIdea()), "pin", false});
  }
  sheet.actions.push_back({std::string(texts.sessionDeleteIdeaAction()), "delete", true});
  return sheet;
}

IdeaDeleteQuestion ideaDeleteQuestion(const AppLocalizations& texts, const IdeaRow& idea) {
  // A missing title and one of white space alone both end up empty here and get the general
  // wording.
  const std::string title(idea.title ? trimWhiteSpace(*idea.title) : std::string_view());
  return {std::string(texts.sessionDeleteIdea()),
          title.empty() ? std::string(texts.sessionCannotUndoneOtherDevices()) : texts.sessionNNthisCannotUndone(title),
          std::string(texts.commonDelete())};
}

IdeasStripModel::IdeasStripModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                 std::string projectId, UseIdea useIdea)
    : container_(container), texts_(std::move(texts)), projectId_(std::move(projectId)), useIdea_(std::move(useIdea)) {
  // The callbacks hold a bare `this`, so the subscriptions and the timer are members and go away
  // with the model.
  auto changed = [this](const auto&, const auto&) { refresh(); };
  watching_.push_back(container_.listen(projectIdeasProvider(projectId_), changed));
  watching_.push_back(container_.listen(creatingSessionIdeaProvider(projectId_), changed));
  watching_.push_back(container_.listen(hostsProvider, changed));
  watching_.push_back(container_.listen(installationIdProvider, changed));
  watching_.push_back(container_.listen(ideasCollapsedProvider, changed));
  ages_ = Timer::periodic(kIdeaAgesRefresh, [this] { refresh(); });
  refresh();
}

IdeasStripModel::~IdeasStripModel() = default;

void IdeasStripModel::refresh() {
  IdeasStripInputs inputs;
  // A provider without a value leaves the default in place. Without a list of ideas the strip is
  // therefore empty, and a later change of the provider fills it.
  if (const auto* ideas = container_.read(projectIdeasProvider(projectId_)).valueOrNull()) inputs.ideas = *ideas;
  if (const auto* creating = container_.read(creatingSessionIdeaProvider(projectId_)).valueOrNull()) {
    inputs.creatingSessionIdeaId = *creating;
  }
  if (const auto* hosts = container_.read(hostsProvider).valueOrNull()) inputs.hosts = *hosts;
  if (const auto* id = container_.read(installationIdProvider).valueOrNull()) inputs.installationId = *id;
  inputs.collapsed = *container_.read(ideasCollapsedProvider);
  inputs.now = EventLoop::current().clock().now();
  IdeasStripLayout next = ideasStripLayout(*texts_, inputs);
  // A timer tick that alters no age text ends here, so listeners aren't made to redraw every 30
  // seconds for nothing.
  if (next == layout_) return;
  // Replaced before listeners are told, so they read the new layout. Pointers obtained from card()
  // are invalid from here on.
  layout_ = std::move(next);
  notifyListeners();
}

const IdeaCard* IdeasStripModel::card(const std::string& ideaId) const {
  for (const auto* group : {&layout_.others, &layout_.pinned}) {
    for (const auto& card : *group) {
      if (card.idea.id == ideaId) return &card;
    }
  }
  return nullptr;
}

void IdeasStripModel::use(const std::string& ideaId) {
  const IdeaCard* shown = card(ideaId);
  if (shown == nullptr || shown->locked || !useIdea_) return;
  // The callback may change what the strip shows; it gets its own copy.
  const IdeaRow idea = shown->idea;
  useIdea_(idea);
}

Future<void> IdeasStripModel::toggleCollapsed() {
  // Goes by what is on screen, so a tap reverses what the user sees; the preference decides only
  // when there is no summary row. The layout itself follows through the listener on the
  // preference.
  const bool collapsed = layout_.summary ? layout_.summary->collapsed : *container_.read(ideasCollapsedProvider);
  return container_.read(devicePreferencesProvider.notifier())->setIdeasCollapsed(!collapsed);
}

Task<void> IdeasStripModel::openActions(std::string ideaId, std::shared_ptr<OverlayContext> overlays) {
  const IdeaCard* shown = card(ideaId);
  if (shown == nullptr) return nothingToAsk();
  // The card is copied now, because a refresh while the sheet is open would invalidate the
  // pointer.
  return runActions(weak_.weakRef(), *shown, std::move(overlays));
}

Task<void> IdeasStripModel::runActions(WeakRef<IdeasStripModel> model, IdeaCard card,
                                       std::shared_ptr<OverlayContext> overlays) {
  if (!model || !overlays || !overlays->mounted()) co_return;
  // Everything needed from the model is fetched before the first wait; afterwards the model is
  // only tested for being alive.
  ProviderContainer& container = model->container_;
  const std::shared_ptr<const AppLocalizations> texts = model->texts_;
  const std::shared_ptr<IdeasStore> store = container.read(ideasStoreProvider);
  const std::shared_ptr<SnackBarSlot> bars = container.read(snackBarSlotProvider);
  const auto sheet = ideaActionsSheet(*texts, card);
  OverlayRequest request;
  request.title = sheet.title;
  request.description = sheet.description;
  request.actionsAlignment = ActionsAlignment::center;
  for (const auto& action : sheet.actions) {
    request.actions.push_back(
        {action.label, action.destructive ? ActionStyle::destructive : ActionStyle::normal, action.answer});
  }
  const OverlayResult chosen = co_await overlays->showOverlay(std::move(request));
  // A sheet closed without a choice has no value.
  if (!model || !overlays->mounted() || !chosen.value) co_return;

  if (*chosen.value == "pin") {
    // The sheet offers no pin for a locked card; this keeps the same rule where the answer is
    // acted on.
    if (card.locked) co_return;
    // Reverses the state shown when the sheet opened, even if the idea was pinned or unpinned
    // elsewhere meanwhile.
    const SetIdeaPinnedResult result = co_await store->setPinned(card.idea.id, !card.pinned);
    if (result == SetIdeaPinnedResult::limitReached && model) {
      AppSnackBars::showWarning(*bars, texts->sessionPinnedIdeasLimit(IdeaQueries::kPinnedIdeaLimit));
    }
    co_return;
  }
  if (*chosen.value != "delete") co_return;
  const auto question = ideaDeleteQuestion(*texts, card.idea);
  OverlayRequest confirm;
  confirm.title = question.title;
  confirm.description = question.text;
  confirm.actions.push_back({std::string(texts->commonCancel()), ActionStyle::normal, "", true});
  confirm.actions.push_back({question.confirm, ActionStyle::primary, "confirm"});
  const OverlayResult confirmed = co_await overlays->showOverlay(std::move(confirm));
  // A question closed without an answer has no value, which compares unequal to "confirm", so
  // nothing is deleted.
  if (!model || !overlays->mounted() || confirmed.value != "confirm") co_return;
  try {
    co_await store->deleteIdea(card.idea.id);
  } catch (const std::exception& error) {
    logLine(std::string("an idea was not deleted: ") + error.what());
    // The slot is held by a shared pointer, so the error can be reported even if the strip went
    // away during the deletion.
    AppSnackBars::showError(*bars, std::string(texts->sessionCouldNotDeleteIdea()));
  }
}

}  // namespace vessa
