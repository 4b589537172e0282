/*
 * Shows and runs the settings for hidden sessions and for closing finished ones. State flows one
 * way: provider changes and a minute timer call `refresh`, which derives a model and writes it to
 * the widgets, while the switches and buttons start tasks that change the providers or the
 * database. Those tasks can outlast the view, so they carry a weak reference to it and check that
 * after a wait before they use the view or the frame context again. `checking_` is the one piece
 * of state the view adds to the model's inputs.
 */
#include "ui/settings/sessions_detail.h"

#include <exception>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/host_sessions/session_reaper.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "ui/devices/hidden_reveal_sheet.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/overlays/confirmation_dialog.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

// How often the clean-up text is worked out again, as it depends on the current time.
constexpr auto kAgeTick = std::chrono::seconds(60);
constexpr int kRowPadding = 16;

// A label and its button at the end, as one row of the section.
Gtk::Box* actionRow(Gtk::Label& label, AppActionButton& button) {
  // The label takes the spare width and wraps, so a long text grows downwards and the button keeps
  // its size at the end.
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_start(kRowPadding);
  row->set_margin_end(kRowPadding);
  row->set_margin_top(4);
  row->set_margin_bottom(8);
  label.set_xalign(0);
  label.set_line_wrap(true);
  label.set_valign(Gtk::ALIGN_CENTER);
  button.set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(label, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(button, Gtk::PACK_SHRINK);
  return row;
}

}  // namespace

SessionsDetail::SessionsDetail(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), texts_(context.l10n.l10n()) {
  set_name("sessions-detail");
  setAccessibleId(*this, "sessions-detail");
  const auto theme = context_.theme();
  const auto& colors = theme.colorScheme;

  auto* hiddenHeading = settingsHeading(theme, std::string(texts_->profileHiddenSessions()));
  revealRow_ = Gtk::make_managed<SettingsSwitchRow>(
      theme, std::string(texts_->profileShowHiddenSessions()), std::string(texts_->profileShowHiddenSessionsHint()),
      SettingsSwitchRow::Layout{}, [this](bool on) { revealToggled(on); });
  revealRow_->toggle().set_name("sessions-show-hidden");
  hiddenCount_ = Gtk::make_managed<Gtk::Label>();
  hiddenCount_->set_name("sessions-hidden-count");
  styleLabel(*hiddenCount_, theme, SettingsText::body, colors.onSurface);
  unhideAll_ = Gtk::make_managed<AppActionButton>(std::string(texts_->profileUnhideAll()), ActionStyle::normal,
                                                  context_.theme, KitIcon::visibility);
  unhideAll_->set_name("sessions-unhide-all");
  // Kept as a member, unlike the clean-up row, because `refresh` shows and hides it.
  hiddenRow_ = actionRow(*hiddenCount_, *unhideAll_);

  auto* cleanupHeading = settingsHeading(theme, std::string(texts_->profileCleanup()));
  autoCleanupRow_ = Gtk::make_managed<SettingsSwitchRow>(
      theme, std::string(texts_->profileCloseFinishedSessionsAutomatically()),
      std::string(texts_->profileAfterHoursAwayAgent()), SettingsSwitchRow::Layout{},
      [this](bool on) { autoCleanupToggled(on); });
  autoCleanupRow_->toggle().set_name("sessions-auto-cleanup");
  lastCleanup_ = Gtk::make_managed<Gtk::Label>();
  lastCleanup_->set_name("sessions-last-cleanup");
  styleLabel(*lastCleanup_, theme, SettingsText::body, colors.onSurfaceVariant);
  cleanUp_ = Gtk::make_managed<AppActionButton>(std::string(texts_->profileCleanUpNow()), ActionStyle::normal,
                                                context_.theme, KitIcon::cleaningServices);
  cleanUp_->set_name("sessions-clean-up-now");
  auto* cleanupRow = actionRow(*lastCleanup_, *cleanUp_);

  list_ = Gtk::make_managed<CenteredList>(
      std::vector<Gtk::Widget*>{hiddenHeading, revealRow_, hiddenRow_, cleanupHeading, autoCleanupRow_, cleanupRow},
      CenteredList::Options{.padding = 0, .maxWidth = 720, .spacing = 0});
  list_->column().set_margin_top(8);
  list_->column().set_margin_bottom(24);
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // The count row shows only while hidden sessions do, whatever shows the pane.
  hiddenRow_->set_no_show_all(true);

  unhideAll_->signal_clicked().connect([this] { unhideAllPressed(); });
  cleanUp_->signal_clicked().connect([this] { cleanUpPressed(); });

  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watches_.push_back(context_.container.listen(hiddenSessionsRevealProvider, refreshed));
  watches_.push_back(context_.container.listen(hiddenSessionCountProvider, refreshed));
  watches_.push_back(context_.container.listen(devicePreferencesProvider, refreshed));
  watches_.push_back(context_.container.listen(sessionReaperProvider, refreshed));
  // Time passing changes the model without any provider announcing it, so the timer asks for the
  // refresh.
  ageTick_ = Timer::periodic(kAgeTick, [this] { refresh(); });
  // Fills in the count, the clean-up text and the switch states, which the construction above
  // leaves unset.
  refresh();
}

SessionsDetail::~SessionsDetail() {
  // Invalidated first, so a task that resumes later finds no view. The timer and the
  // subscriptions, whose callbacks use `this`, end before the widgets go.
  weak_.invalidate();
  ageTick_.cancel();
  watches_.clear();
}

Gtk::Switch& SessionsDetail::revealSwitch() { return revealRow_->toggle(); }
Gtk::Switch& SessionsDetail::autoCleanupSwitch() { return autoCleanupRow_->toggle(); }

// Reads all the inputs anew each time and sets each widget from the resulting model, so callers
// need not say what changed. It also puts back a switch the user has moved when the stored state
// did not follow.
void SessionsDetail::refresh() {
  auto& container = context_.container;
  SessionsDetailInputs inputs;
  inputs.hiddenRevealed = *container.read(hiddenSessionsRevealProvider);
  const auto* count = container.read(hiddenSessionCountProvider).valueOrNull();
  // A count that is not available is treated as no hidden sessions.
  inputs.hiddenCount = count != nullptr ? *count : 0;
  inputs.autoCleanupEnabled = container.read(devicePreferencesProvider)->sessionAutoCleanupEnabled;
  inputs.reap = *container.read(sessionReaperProvider);
  inputs.checking = checking_;
  // Taken from the event loop's clock, so the age shown follows the same clock as the loop's other
  // work.
  inputs.now = EventLoop::current().clock().now();
  model_ = sessionsDetailModel(*texts_, inputs);

  revealRow_->setState(model_.revealSwitchOn, true);
  autoCleanupRow_->setState(model_.autoCleanupSwitchOn, true);
  hiddenRow_->set_visible(model_.hiddenCountShown);
  hiddenCount_->set_text(model_.hiddenCountText);
  unhideAll_->set_sensitive(model_.unhideAllEnabled);
  lastCleanup_->set_text(model_.lastCleanupText);
  cleanUp_->setLabel(model_.cleanUpLabel);
  cleanUp_->set_sensitive(model_.cleanUpEnabled);
}

void SessionsDetail::revealToggled(bool on) {
  if (!on) {
    // Hiding the sessions again needs no verification and takes effect at once.
    context_.container.read(hiddenSessionsRevealProvider.notifier())->set(false);
    refresh();
    return;
  }
  // The switch stays off until the verification passes.
  refresh();
  spawn(revealAfterVerification(weak_.weakRef(), context_), "hidden sessions reveal");
}

Task<void> SessionsDetail::revealAfterVerification(WeakRef<SessionsDetail> shown, FrameContext& context) {
  const bool proven = co_await showHiddenRevealVerification(context.overlay, context.container, context.l10n);
  // A failed or abandoned verification leaves the sessions hidden, and so does a passed one if the
  // view has gone meanwhile.
  if (!proven || !shown) co_return;
  // The view is not refreshed from here; its listener on this provider turns the switch on.
  context.container.read(hiddenSessionsRevealProvider.notifier())->set(true);
}

void SessionsDetail::autoCleanupToggled(bool on) {
  // The lambda captures nothing on purpose: captures live in the lambda object, which is gone when
  // this function returns, while parameters are kept in the coroutine's frame across the wait.
  auto save = [](WeakRef<SessionsDetail> shown, std::shared_ptr<DevicePreferencesNotifier> preferences,
                 bool enabled) -> Task<void> {
    std::exception_ptr failure;
    try {
      co_await preferences->setSessionAutoCleanupEnabled(enabled);
    } catch (...) {
      // Kept so that the logging and the refresh happen after the handler has ended.
      failure = std::current_exception();
    }
    if (!failure) co_return;
    // The switch goes back to what is stored.
    logFailure("sessions settings", "the automatic clean-up setting was not saved", failure);
    // The failure is logged even if the view has closed; only the refresh needs it.
    if (auto* view = shown.get()) view->refresh();
  };
  spawn(save(weak_.weakRef(), context_.container.read(devicePreferencesProvider.notifier()), on),
        "automatic clean-up switch");
}

void SessionsDetail::unhideAllPressed() {
  // Checks the model as well as relying on the button being insensitive, so the rule also holds
  // for a press that arrives another way.
  if (!model_.unhideAllEnabled) return;
  const auto* count = context_.container.read(hiddenSessionCountProvider).valueOrNull();
  // This count only words the question. The number reported at the end is the one the database
  // returns, which can differ if sessions changed while the dialog was open.
  spawn(unhideAll(weak_.weakRef(), context_, count != nullptr ? *count : 0), "unhide all sessions");
}

Task<void> SessionsDetail::unhideAll(WeakRef<SessionsDetail> shown, FrameContext& context, std::int64_t count) {
  auto profileId = *context.container.read(projectScopeProfileIdProvider);
  // Without a profile there is no scope to unhide in, so the task ends before asking anything.
  if (!profileId) co_return;
  const auto texts = context.l10n.l10n();
  const auto answer = co_await context.overlay.show(confirmationDialog(
      context, std::string(texts->profileUnhideAll()), texts->profileUnhideAllConfirm(count),
      std::string(texts->profileUnhideAll()), false));
  // An answer other than the confirming one, such as a dismissal, changes nothing.
  if (answer != overlayConfirmed || !shown) co_return;
  auto database = context.container.read(databaseProvider);
  std::int64_t changed = 0;
  try {
    changed = co_await database->unhideAllSessions(std::move(*profileId));
  } catch (const AppError& error) {
    logFailure("sessions settings", "unhiding every hidden session", error.what());
    co_return;
  }
  // The sessions are already unhidden at this point; a closed view only means the message is left
  // out.
  if (!shown) co_return;
  AppSnackBars::showSuccess(*context.container.read(snackBarSlotProvider), texts->profileUnhidAllSessions(changed));
}

void SessionsDetail::cleanUpPressed() {
  if (checking_) return;
  // Set before the refresh, so the button shows the check at once, and before the task starts, so
  // a second press returns early. It covers the search for candidates, not the dialog that
  // follows.
  checking_ = true;
  refresh();
  spawn(cleanUpNow(weak_.weakRef(), context_), "clean up sessions now");
}

Task<void> SessionsDetail::cleanUpNow(WeakRef<SessionsDetail> shown, FrameContext& context) {
  const auto reaper = context.container.read(sessionReaperProvider.notifier());
  // Stays empty if the search fails, so a failure and an empty result take the same path below.
  std::vector<std::string> candidates;
  try {
    candidates = co_await reaper->preview();
  } catch (...) {
    // Nothing to offer is all the user needs to hear of it.
    logFailure("sessions settings", "looking for finished sessions", std::current_exception());
  }
  auto* view = shown.get();
  if (view == nullptr) co_return;
  // Reached after success and failure alike, because the handler above does not return. Were it
  // left set, every later press would be ignored.
  view->checking_ = false;
  view->refresh();
  const auto texts = context.l10n.l10n();
  if (candidates.empty()) {
    AppSnackBars::showInfo(*context.container.read(snackBarSlotProvider),
                           std::string(texts->profileNoFinishedSessionsClean()));
    co_return;
  }
  const auto answer = co_await context.overlay.show(confirmationDialog(
      context, std::string(texts->profileCleanUpSessions()),
      texts->profileCloseFinishedSessionsReopen(static_cast<std::int64_t>(candidates.size())),
      std::string(texts->profileCleanUp()), true));
  // Nothing has been closed up to here, so declining or closing the view has no effect on the
  // sessions.
  if (answer != overlayConfirmed || !shown) co_return;
  try {
    // The reaper makes its own selection at this moment, so what it closes can differ from the
    // number in the question.
    co_await reaper->reapNow(seconds(0));
  } catch (const AppError& error) {
    logFailure("sessions settings", "closing finished sessions", error.what());
    co_return;
  }
  if (!shown) co_return;
  // Read from the reaper's state after the run, not from the candidates, so the message tells what
  // was closed; a missing count reads as 0.
  const int closed = context.container.read(sessionReaperProvider)->lastReapedCount.value_or(0);
  AppSnackBars::showSuccess(*context.container.read(snackBarSlotProvider), texts->profileClosedSessions(closed));
}

}  // namespace vessa::ui
