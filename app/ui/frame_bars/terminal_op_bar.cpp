/*
 * Builds the operation bar's widgets once and afterwards updates them in place. setFrameState and
 * the watched providers lead to refresh, which gathers the frame state and provider values, has
 * terminalOpBarModel turn them into model_ and applies that to the buttons. A click finds its item
 * in model_ by the button's key and passes the item's action to run, which calls an operation set
 * by the owner or writes through a provider. The key is what ties a button to its item, so both
 * sides must use the same strings.
 */
#include "ui/frame_bars/terminal_op_bar.h"

#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/host_setup/app_update_notice.h"
#include "state/launcher/new_session_return.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/last_real_session.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "ui/frame_bars/nav_sync_button.h"
#include "ui/frame_bars/razu_focus_button.h"
#include "ui/frame_bars/tooltip_flash.h"
#include "ui/host_setup/release_notes_entry.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/op_bar_group.h"
#include "ui/session_list/session_search_field.h"

namespace vessa::ui {
namespace {

constexpr int kGap = 10;

// Being a widget of its own, a gap can be hidden together with its neighbour, as the one after the
// update button is.
Gtk::Box* gap() {
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_size_request(kGap, -1);
  return space;
}

// Starts the write without making the caller wait. The future is a coroutine parameter and not a
// capture, because parameters are kept in the coroutine's frame, while the temporary lambda and
// its captures would be gone when the coroutine resumes.
void write(Future<void> done, const char* what) {
  spawn([](Future<void> written) -> Task<void> { co_await written; }(std::move(done)), what);
}

// Waits for the deselection to finish before it records the draft. The project id is taken by
// value because the coroutine may still run after model_ has been replaced; the container is a
// reference and must outlive the coroutine.
Task<void> startNewSession(ProviderContainer& container, std::string projectId) {
  co_await container.read(tabsProvider.notifier())->deselect();
  co_await container.read(activeNavigationWriterProvider)->recordNewSessionDraft(std::move(projectId));
}

void apply(AppActionButton& button, const TerminalOpBarItem& item) {
  button.setLabel(item.label);
  button.setTooltip(item.tooltip);
  button.setIcon(item.icon);
  // An item without an action keeps its place in the bar but cannot be clicked.
  button.set_sensitive(item.action.has_value());
  button.setActive(item.highlighted);
  button.setRunning(item.dot);
  button.setDimmed(item.dimmed);
  // Keyboard and screen reader users hear what the button does.
  button.get_accessible()->set_name(item.tooltip);
}

// None, for a missing entry or an empty path, makes refresh take the search field away.
std::optional<ProjectKey> searchProjectOf(const std::optional<ProjectEntry>& entry) {
  if (!entry || entry->project.path.empty()) return std::nullopt;
  return ProjectKey{entry->project.hostId, entry->project.path};
}

}  // namespace

// The order of the pack_start calls is the order on the bar: update, places, sessions, views,
// search, sync. Buttons from makeButton start without text or icon and get both from the refresh
// at the end.
TerminalOpBarButtons::TerminalOpBarButtons(FrameContext& context, RazuFocusButton& focusButton)
    : context_(context), focusButton_(focusButton) {
  set_name("terminal-op-bar");
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  set_shadow_type(Gtk::SHADOW_NONE);
  set_propagate_natural_height(true);
  row_.set_halign(Gtk::ALIGN_CENTER);
  row_.set_valign(Gtk::ALIGN_CENTER);
  const auto theme = context_.theme;

  update_ = Gtk::make_managed<AppActionButton>("", ActionStyle::primary, theme, KitIcon::systemUpdate, false);
  update_->set_name("app-update-entry");
  // Registered by hand so that button() finds it too. Its click runs showUpdate directly, which is
  // why the lists of items in makeButton and refresh leave it out.
  buttons_.emplace_back("app-update-entry", update_);
  update_->signal_clicked().connect([this] { run(TerminalOpBarAction::showUpdate); });
  updateGap_ = gap();
  row_.pack_start(*update_, Gtk::PACK_SHRINK);
  row_.pack_start(*updateGap_, Gtk::PACK_SHRINK);

  auto* places = Gtk::make_managed<OpBarGroup>(theme);
  for (const char* key : {"project-files-entry", "web-browse-entry", "virtual-display-entry"}) {
    makeButton(*places, key);
  }
  row_.pack_start(*places, Gtk::PACK_SHRINK);
  row_.pack_start(*gap(), Gtk::PACK_SHRINK);

  auto* sessions = Gtk::make_managed<OpBarGroup>(theme);
  auto& newSession = makeButton(*sessions, "new-session-entry");
  for (const char* key : {"agent-extensions-entry", "rate-limit-entry"}) makeButton(*sessions, key);
  row_.pack_start(*sessions, Gtk::PACK_SHRINK);
  row_.pack_start(*gap(), Gtk::PACK_SHRINK);
  // The button and the flash get the same key, which lets the flash show the button's own tooltip.
  // The hint is consumed in the callback, which runs only after the tooltip was shown, so a flash
  // that could not appear uses up none.
  TooltipKey flashKey;
  newSession.setTooltipKey(flashKey);
  flash_ = std::make_unique<TooltipFlash>(newSession, flashKey, [this] {
    write(context_.container.read(devicePreferencesProvider.notifier())->consumeBackToSessionHint(),
          "back to session hint shown");
  });

  auto* views = Gtk::make_managed<OpBarGroup>(theme);
  views->append(focusButton_);
  for (const char* key : {"detail-view-mode-toggle", "chat-bubble-view-toggle"}) makeButton(*views, key);
  row_.pack_start(*views, Gtk::PACK_SHRINK);

  // Stays in the row even when empty. refresh puts the field in together with a gap of its own, so
  // no double gap is left when there is no field.
  searchSlot_ = Gtk::make_managed<Gtk::Box>();
  row_.pack_start(*searchSlot_, Gtk::PACK_SHRINK);

  row_.pack_start(*gap(), Gtk::PACK_SHRINK);
  auto* sync = Gtk::make_managed<OpBarGroup>(theme);
  navSync_ = Gtk::make_managed<NavSyncButton>(context_.container, context_.l10n, theme);
  sync->append(*navSync_);
  sync->append(*Gtk::make_managed<ReleaseNotesEntry>(context_));
  row_.pack_start(*sync, Gtk::PACK_SHRINK);

  add(row_);
  show_all();
  // Set after the show_all above, which has to reach the button's inner widgets once. From here on
  // a show_all from outside cannot bring back the button or its gap while there is no update.
  update_->set_no_show_all(true);
  updateGap_->set_no_show_all(true);

  // The values passed to the listener are ignored, since refresh reads the providers itself.
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watched_.push_back(context_.container.listen(devicePreferencesProvider, refreshed));
  watched_.push_back(context_.container.listen(chatBubbleViewProvider, refreshed));
  watched_.push_back(context_.container.listen(appUpdateNoticeProvider, refreshed));
  watched_.push_back(context_.container.listen(backToSessionHintsLeftProvider, refreshed));
  watched_.push_back(context_.container.listen(newSessionReturnProvider, refreshed));
  watched_.push_back(context_.container.listen(lastRealSessionProvider, refreshed));
  watched_.push_back(context_.container.listen(detailViewOverrideProvider, refreshed));
  // Has to come last: refresh uses the buttons, the search slot and flash_ made above.
  refresh();
}

TerminalOpBarButtons::~TerminalOpBarButtons() {
  // The listeners call refresh on this object and the flash refers to the new session button, so
  // both end while the widgets still exist.
  watched_.clear();
  flash_.reset();
}

AppActionButton& TerminalOpBarButtons::makeButton(OpBarGroup& group, const std::string& key) {
  auto* button = Gtk::make_managed<AppActionButton>("", ActionStyle::bare, context_.theme, std::nullopt, true);
  button->set_name(key);
  buttons_.emplace_back(key, button);
  // The item is looked up at click time and not captured, because each refresh replaces model_ and
  // may give the same key another action. An item that has no action by then does nothing.
  button->signal_clicked().connect([this, key] {
    for (const auto* item : {&model_.places[0], &model_.places[1], &model_.places[2], &model_.newSession,
                             &model_.agentTools[0], &model_.agentTools[1], &model_.viewSwitch, &model_.bubbleSwitch}) {
      if (item->key == key && item->action) return run(*item->action);
    }
  });
  group.append(*button);
  return *button;
}

AppActionButton* TerminalOpBarButtons::button(const std::string& key) const {
  for (const auto& [name, button] : buttons_) {
    if (name == key) return button;
  }
  return nullptr;
}

void TerminalOpBarButtons::setFrameState(TerminalOpBarFrameState state) {
  frame_ = std::move(state);
  refresh();
}

void TerminalOpBarButtons::refresh() {
  auto& container = context_.container;
  const auto prefs = container.read(devicePreferencesProvider);
  TerminalOpBarInputs inputs;
  if (frame_.entry) {
    const auto& project = frame_.entry->project;
    inputs.project = TerminalOpBarProject{project.id, project.hostId, project.path};
  }
  // The outer optional may be unset and the pointer inside it may be null; only a real tab fills
  // inputs.tab.
  if (frame_.tab && *frame_.tab) {
    const auto& tab = **frame_.tab;
    const auto overrides = container.read(detailViewOverrideProvider);
    inputs.tab = TerminalOpBarTab{tab.hostId, tab.path, tab.projectId, tab.agentSession.has_value(),
                                  resolveDetailView(tab, prefs->detailViewMode, *overrides, TmuxPresence::unknown)};
  }
  inputs.newSessionOpen = frame_.newSessionOpen;
  inputs.displayOpen = frame_.displayOpen;
  inputs.foreignDisplayHostName = frame_.foreignDisplayHostName;
  inputs.viewModePreference = prefs->detailViewMode;
  inputs.bubbleView = *container.read(chatBubbleViewProvider);
  inputs.hasLandingAddress = frame_.hasLandingAddress;
  inputs.filesParked = frame_.filesParked;
  inputs.updateNotice = container.read(appUpdateNoticeProvider)->has_value();
  inputs.hintsLeft = *container.read(backToSessionHintsLeftProvider);
  const std::optional<std::string> projectId =
      frame_.entry ? std::optional(frame_.entry->project.id) : std::optional<std::string>();
  if (projectId) {
    const auto last = container.read(lastRealSessionProvider);
    // The last session counts only for the project of the current entry; without an entry, or with
    // no session noted for it, inputs.lastSession stays as it was made.
    if (auto found = last->find(*projectId); found != last->end()) inputs.lastSession = found->second;
  }
  inputs.returnTarget = newSessionReturnTarget(*container.read(newSessionReturnProvider), projectId,
                                               EventLoop::current().clock().now());
  model_ = terminalOpBarModel(inputs, *context_.l10n.l10n());

  // Without an update the button keeps its old text, which is not seen because the button and its
  // gap are hidden next.
  if (model_.update) apply(*update_, *model_.update);
  update_->set_visible(model_.update.has_value());
  updateGap_->set_visible(model_.update.has_value());
  for (const auto* item : {&model_.places[0], &model_.places[1], &model_.places[2], &model_.newSession,
                           &model_.agentTools[0], &model_.agentTools[1], &model_.viewSwitch, &model_.bubbleSwitch}) {
    if (auto* shown = button(item->key)) apply(*shown, *item);
  }
  focusButton_.set_visible(frame_.razuFocus.has_value());
  // A hidden focus button keeps its last state until the frame gives a focus again.
  if (frame_.razuFocus) focusButton_.setState(*frame_.razuFocus, frame_.sessionSelected);

  const auto searchProject = searchProjectOf(frame_.entry);
  if (searchProject) {
    // The field is made for the first project and kept for later ones. Going from project A to B
    // only calls setProject; going to no project removes the field, and the next project gets a
    // new one.
    if (!searchField_) {
      searchField_ = Gtk::make_managed<SessionSearchField>(context_.container, context_.l10n, context_.theme,
                                                           *searchProject);
      searchSlot_->pack_start(*gap(), Gtk::PACK_SHRINK);
      searchSlot_->pack_start(*searchField_, Gtk::PACK_SHRINK);
      searchSlot_->show_all();
    } else {
      searchField_->setProject(*searchProject);
    }
  } else if (searchField_) {
    // Removes both the gap and the field. They are managed, so this ends them, and searchField_
    // must be cleared or the next refresh would call into a destroyed widget.
    for (auto* child : searchSlot_->get_children()) searchSlot_->remove(*child);
    searchField_ = nullptr;
  }
  // Passed on at every refresh. The flash reacts only to a turn from false to true, so repeated
  // refreshes do not show it again.
  flash_->setShow(model_.flashNewSessionTooltip);
}

void TerminalOpBarButtons::openFiles() {
  // An empty host id or path counts as unknown too, while the project id only has to be present.
  if (!model_.hostId || model_.hostId->empty() || !model_.path || model_.path->empty() || !model_.projectId) return;
  if (operations_.presentProjectFilesSheet) {
    operations_.presentProjectFilesSheet(*model_.hostId, *model_.projectId, *model_.path);
  }
}

// Works from model_ and frame_ as the last refresh left them. Actions that lack what they need,
// such as a project id, end without doing anything.
void TerminalOpBarButtons::run(TerminalOpBarAction action) {
  auto& container = context_.container;
  // Operations that take a plain string get an empty one when the host is unknown; openWebBrowser
  // gets the optional itself and can tell the difference.
  const std::string hostId = model_.hostId.value_or("");
  switch (action) {
    case TerminalOpBarAction::showUpdate:
      // Read again at the click, so a notice that has gone since the last refresh opens nothing.
      if (auto notice = *container.read(appUpdateNoticeProvider); notice && operations_.showAppUpdateSheet) {
        operations_.showAppUpdateSheet(*notice);
      }
      break;
    case TerminalOpBarAction::openFiles:
      openFiles();
      break;
    case TerminalOpBarAction::openBrowser:
      if (operations_.openWebBrowser) operations_.openWebBrowser(model_.hostId);
      break;
    case TerminalOpBarAction::closeDisplay:
      if (operations_.closeVirtualDisplay) operations_.closeVirtualDisplay();
      break;
    case TerminalOpBarAction::showAppsAndDisplays:
      if (operations_.showMacAppsSheet) operations_.showMacAppsSheet(hostId);
      break;
    case TerminalOpBarAction::startNewSession:
      if (model_.projectId) spawn(startNewSession(container, *model_.projectId), "new session draft");
      break;
    case TerminalOpBarAction::returnToSession:
      if (model_.projectId && model_.backTarget) {
        container.read(newSessionReturnProvider.notifier())->clear();
        spawn(container.read(activeNavigationWriterProvider)
                  ->record(*model_.projectId, model_.backTarget->kind, model_.backTarget->id),
              "back to the session");
      }
      break;
    case TerminalOpBarAction::showExtensions:
      if (operations_.showAgentExtensionsSheet) operations_.showAgentExtensionsSheet(hostId, model_.path.value_or(""));
      break;
    case TerminalOpBarAction::showUsage:
      if (operations_.showRateLimitSheet) operations_.showRateLimitSheet(hostId);
      break;
    case TerminalOpBarAction::switchView: {
      // Switches from the mode in effect, not from the stored preference, because an override can
      // make the two differ.
      const DetailViewMode mode = switchedViewMode(model_.effectiveMode);
      write(container.read(devicePreferencesProvider.notifier())->setDetailViewMode(mode), "detail view mode");
      if (frame_.tab && *frame_.tab && (*frame_.tab)->agentSession) {
        const auto& session = *(*frame_.tab)->agentSession;
        // resolveDetailView looks at the overrides as well as the preference, so for an open agent
        // session the choice is recorded in both places.
        container.read(detailViewOverrideProvider.notifier())->record(session.agent, session.id, mode);
      }
      break;
    }
    case TerminalOpBarAction::switchBubbleView:
      // Inverts the provider's current value. The listener on chatBubbleViewProvider then brings
      // the button up to date.
      write(container.read(devicePreferencesProvider.notifier())->setChatBubbleView(!*container.read(chatBubbleViewProvider)),
            "bubble view");
      break;
  }
}

}  // namespace vessa::ui
