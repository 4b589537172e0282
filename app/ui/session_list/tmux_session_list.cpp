/*
 * Keeps a grid of tmux session rows in step with several providers. Each listener ends in
 * refresh(), which ignores the reported value, reads all inputs again, builds a new list model and
 * compares it with the previous one by row key. Rows that stay the same keep their widgets,
 * changed ones are refilled in their slots, and the grid gets the full row list each time. Taps
 * and the new-session prompt start coroutines.
 */
#include "ui/session_list/tmux_session_list.h"

#include <map>
#include <utility>

#include "core/base/log.h"
#include "state/auth/project_scope.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/session_list/tmux_selection_restore.h"
#include "state/starred_sessions/starred_sessions.h"
#include "state/terminal/open_tabs.h"
#include "ui/launcher/pinned_new_session_chip.h"
#include "ui/session_list/session_grid.h"
#include "ui/session_list/session_list_regions.h"
#include "ui/session_list/session_opening.h"
#include "ui/session_list/session_row_slot.h"
#include "ui/session_list/session_actions.h"
#include "ui/session_list/session_rows.h"

namespace vessa::ui {

TmuxSessionList::TmuxSessionList(FrameContext& context, ProjectEntry entry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), entry_(std::move(entry)) {
  // The order matters: the pinned chip is built around the grid, and restore_ has to exist before
  // a listener can run refresh().
  grid_ = std::make_unique<SessionGrid>(context_);
  pinned_ = std::make_unique<PinnedNewSessionChip>(*grid_, grid_->list(), [this] { onCreateNew(); }, context_.theme,
                                                   context_.l10n);
  pack_start(*pinned_, Gtk::PACK_EXPAND_WIDGET);
  auto& container = context_.container;
  const auto& project = entry_.project;
  restore_ = std::make_unique<TmuxSelectionRestore>(
      project.hostId, project.id, project.path, [&container](const TmuxSelectionRestoreTarget& target) {
        return attachSession(container, target.hostId, target.projectId, target.name,
                             {.tmuxSessionId = target.tmuxSessionId,
                              .dir = target.projectPath,
                              .projectPath = target.projectPath,
                              .select = false})
            .start();
      });
  // The parameters are generic because the same handler serves providers of different types.
  const auto changed = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(container.listen(selectedTabIdProvider, changed));
  subscriptions_.push_back(container.listen(projectNavSelectionProvider(project.id), changed));
  subscriptions_.push_back(container.listen(hostUnsortedTmuxSessionsProvider(project.hostId), changed));
  subscriptions_.push_back(container.listen(hiddenSessionsRevealProvider, changed));
  subscriptions_.push_back(container.listen(projectScopeProfileIdProvider, [this](const auto&, const auto& profile) {
    // Starred ids are kept per profile and project. Assigning the new subscription replaces the
    // one for the former profile, and the refresh then reads the ids of the new one.
    roles_ = context_.container.listen(projectStarredSessionIdsProvider({*profile, entry_.project.id}),
                                       [this](const auto&, const auto&) { refresh(); });
    refresh();
  }, true));
}

// Defined here, where the types the header only declares are complete.
TmuxSessionList::~TmuxSessionList() = default;

void TmuxSessionList::refresh() {
  auto& container = context_.container;
  const auto& project = entry_.project;
  TmuxListInputs inputs{.hostId = project.hostId};
  inputs.selection = *container.read(projectNavSelectionProvider(project.id));
  inputs.selectedTabId = *container.read(selectedTabIdProvider);
  const auto profile = *container.read(projectScopeProfileIdProvider);
  // There may be no value yet. The roles then stay empty, as do the sessions below, and the list
  // is built from what is known.
  if (const auto* roles = container.read(projectStarredSessionIdsProvider({profile, project.id})).valueOrNull()) {
    inputs.roles = *roles;
  }
  inputs.revealHidden = *container.read(hiddenSessionsRevealProvider);
  if (const auto* sessions = container.read(hostUnsortedTmuxSessionsProvider(project.hostId)).valueOrNull()) {
    inputs.sessions = *sessions;
  }
  inputs.creating = creating_;
  restore_->reconcile(inputs.selection, inputs.sessions, inputs.selectedTabId);
  // The old model is kept to the end of the method because the map below points into its rows.
  const TmuxListModel previous = std::exchange(model_, buildTmuxListModel(inputs));
  const std::string filter = inputs.selection.filter;
  // Compared separately because the new-session card needs the new filter even when its row
  // compares equal.
  const bool filterChanged = filter != shownFilter_;
  shownFilter_ = filter;

  const auto texts = context_.l10n.l10n();
  std::map<std::string, const TmuxListRow*> before;
  for (const auto& row : previous.rows) before[row.key] = &row;
  std::vector<SessionListRow> rows;
  for (const auto& row : model_.rows) {
    std::function<Gtk::Widget*()> build;
    switch (row.kind) {
      case TmuxListRowKind::newSession:
        // The builders may run after this loop has ended, so they hold copies of what they need
        // from the row. The next refresh replaces model_ and its rows.
        build = [this, selected = row.selected, filter] {
          return makeNewSessionCard(context_, newSessionInputs(selected, filter));
        };
        break;
      case TmuxListRowKind::filterHint: {
        const std::string text = model_.roleFilter == SessionListRole::followUp ? std::string(texts->sessionNoFollowUpSessionsYet())
                                                                                : std::string(texts->sessionNoStarredSessionsYet());
        build = [this, text] { return makeListHint(context_, text); };
        break;
      }
      case TmuxListRowKind::pinnedHeader:
        build = [this, count = model_.pinnedCount] {
          return makePinnedSectionHeader(context_, {.shown = count, .total = count, .collapsed = false});
        };
        break;
      case TmuxListRowKind::session:
        build = [this, session = *row.session, selected = row.selected] {
          return makeTmuxSessionCard(context_, {.session = session,
                                                .projectId = entry_.project.id,
                                                .selected = selected,
                                                .onTap = [this, session, selected] { onTap(session, selected); },
                                                .onActions = [this, session](std::function<bool()> mounted) {
                                                  openTmuxSessionActions(context_, entry_.project, session,
                                                                         std::move(mounted));
                                                }});
        };
        break;
    }
    // The list keeps a built row under its key: a changed one is redrawn in
    // its slot, the new-session card in place so its toggles blend.
    const auto old = before.find(row.key);
    // A key that was not there before does not count as changed. With rows a and b before, and b
    // (now selected) and c after, b is refilled, c is built through its slot, and a is simply left
    // out.
    const bool changed = old != before.end() && !(*old->second == row);
    if (row.kind == TmuxListRowKind::newSession && (changed || filterChanged)) {
      const auto slot = slots_.find(row.key);
      // A card that has not been built yet needs no update, as its builder already carries the new
      // inputs.
      if (slot != slots_.end()) {
        if (auto* card = dynamic_cast<NewSessionCard*>(slot->second->content())) {
          card->update(newSessionInputs(row.selected, filter));
        }
      }
    } else if (changed) {
      SessionRowSlot::refill(slots_, row.key, build);
    }
    rows.push_back({.key = row.key, .build = SessionRowSlot::slotted(slots_, row.key, build), .gridEligible = row.gridEligible});
  }
  std::optional<std::string> anchor;
  // The anchor is handed over as a key, the same name the grid's rows carry, and stays empty when
  // the model has none.
  if (model_.anchorIndex) anchor = model_.rows[*model_.anchorIndex].key;
  grid_->setRows(std::move(rows), anchor);
}

// The toggles start from the filter captured here. A card left with old inputs would toggle from
// an old filter, so refresh() renews them when the filter changes.
NewSessionCardInputs TmuxSessionList::newSessionInputs(bool selected, const std::string& filter) {
  auto& container = context_.container;
  const std::string projectId = entry_.project.id;
  return {.selected = selected,
          .filter = filter,
          .onTap = [this] { onCreateNew(); },
          .onToggleStarred = [&container, projectId, filter] {
            toggleSessionListFilter(container, projectId, filter, "starred");
          },
          .onToggleFollowUp = [&container, projectId, filter] {
            toggleSessionListFilter(container, projectId, filter, "followUp");
          }};
}

void TmuxSessionList::onTap(const TmuxSession& session, bool selected) {
  auto& container = context_.container;
  // A tap on the selected session deselects it. The flag dates from when the card was built, and a
  // change of selection refills the card.
  if (selected) {
    spawn(container.read(tabsProvider.notifier())->deselect(), "tmux list deselect");
    return;
  }
  const auto& project = entry_.project;
  // An empty path is passed on as no path at all.
  const auto path = project.path.empty() ? std::nullopt : std::optional(project.path);
  spawn(attachSession(container, project.hostId, project.id, session.name,
                      {.tmuxSessionId = session.id, .projectPath = path}),
        "tmux list attach");
}

void TmuxSessionList::onCreateNew() {
  // Set before the refresh so the model is built with it while the prompt is open.
  creating_ = true;
  refresh();
  // The list and its weak reference are parameters, not captures: parameters are copied into the
  // coroutine's frame, while captures would go with the lambda at the first suspension.
  spawn([](TmuxSessionList* self, WeakRef<TmuxSessionList> weak) -> Task<void> {
    std::exception_ptr failure;
    try {
      std::function<bool()> mounted = [weak] { return static_cast<bool>(weak); };
      co_await promptNewSession(self->context_, self->entry_, std::move(mounted));
    } catch (...) {
      // The failure is put aside so that creating_ is reset after an error too, then thrown on to
      // the spawned task.
      failure = std::current_exception();
    }
    // The list may have been destroyed during the prompt, so self is used only while the weak
    // reference holds.
    if (weak) {
      self->creating_ = false;
      self->refresh();
    }
    if (failure) std::rethrow_exception(failure);
  }(this, weak_.weakRef()), "tmux list new session");
}

}  // namespace vessa::ui
