// The launcher pane's launch, its preview and its failure.

#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/agent_control/launch_commands.h"
#include "domain/settings/device_prefs.h"
#include "l10n/gen/app_localizations.h"
#include "state/composer/composer_draft_store.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/launcher/launch_dispatch.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/launcher/new_session_return.h"
#include "state/launcher/new_session_return_grace.h"
#include "state/launcher_pane/launcher_pane_model.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/last_real_session.h"
#include "state/navigation/nav_context.h"
#include "state/projects/ideas_store.h"
#include "state/session_list_pane/session_list_pane_state.h"
#include "state/settings/device_preferences.h"
#include "state/theme/platform_brightness.h"

namespace vessa {
namespace {

constexpr const char* kLaunchLogArea = "launcher";

}  // namespace

// The coroutine gets a weak reference and the container instead of this, so a launch under way can
// finish after the pane is destroyed.
Future<void> NewSessionLauncherPaneModel::launch() { return runLaunch(weak_.weakRef(), container_).start(); }

bool NewSessionLauncherPaneModel::newSessionDraftInProgress() const { return reachingEntry().has_value(); }

std::optional<std::string> NewSessionLauncherPaneModel::commandPreview(const std::string& prompt,
                                                                       const std::string& sessionId,
                                                                       bool includeSessionId) const {
  const auto brightness = appBrightnessForThemeMode(container_.read(devicePreferencesProvider)->themeMode,
                                                    *container_.read(platformBrightnessProvider));
  return launchCommandPreview(brightness, snapshot(), kind(), piFlavor(), prompt, sessionId, includeSessionId);
}

void NewSessionLauncherPaneModel::refreshLaunchPreview() {
  std::optional<std::string> preview;
  // A preview appears only in the terminal-first view, while a launch is allowed, the saved
  // defaults are loaded, the draft terminal holds no typed or committed command and no launch is
  // in progress. Otherwise the empty optional replaces an older preview.
  const bool shows = terminalFirst() && launchEnabled() && *container_.read(newSessionDefaultsLoadedProvider) &&
                     !draftCommitted_ && isBlank(draftInput_) && !newSessionDraftInProgress();
  if (shows) preview = commandPreview(composedPrompt(), draftSessionId(), false);
  launchPreview_.setValue(std::move(preview));
}

void NewSessionLauncherPaneModel::showLaunchFailure(const std::string& command) {
  auto slot = container_.read(snackBarSlotProvider);
  const std::string label(texts_->bootstrapCopyCommand());
  const std::string copied(texts_->bootstrapCommandCopied());
  SnackBarOptions options;
  options.actionLabel = label;
  // The callback captures copies and not this, because the snack bar can still be pressed after
  // the pane has gone.
  options.onAction = [slot, copy = hooks_.copyToClipboard, command, copied] {
    if (copy) copy(command);
    AppSnackBars::showCopied(*slot, copied, command);
  };
  AppSnackBars::showError(*slot, std::string(texts_->sessionCouldNotStartCopyHint()), std::move(options));
}

Task<void> NewSessionLauncherPaneModel::runLaunch(WeakRef<NewSessionLauncherPaneModel> self,
                                                  ProviderContainer& container) {
  if (!self || !self->launchEnabled()) co_return;
  container.read(launchedThisRunProvider.notifier())->set();
  // Everything needed after the first wait is copied out of the pane here, while it is known to
  // exist; project refers to the local entry, not to the pane's.
  auto* pane = self.get();
  const auto texts = pane->texts_;
  const std::string prompt = pane->composedPrompt();
  const ProjectEntry entry = pane->entry_;
  const std::string draftKey = pane->draftKey_;
  const NewSessionDefaults snapshot = pane->snapshot();
  const auto defaultsNotifier = container.read(newSessionDefaultsProvider.notifier());
  // A copy is required: draftSessionId returns a reference to a member that
  // regenerateDraftSessionIds overwrites.
  const std::string sessionId = pane->draftSessionId();
  const bool hasPrompt = !isBlank(prompt);
  const auto drafts = pane->drafts_;
  const auto ideas = pane->ideas_;
  const auto returnNotifier = pane->returnNotifier_;
  const auto& project = entry.project;

  // Set before the first wait: the send action, Enter in the terminal and a
  // second press all find it.
  pane->launching_ = true;
  pane->rebuild();
  pane->releaseDraftTerminal(true);
  // The field is emptied at once and the text lives on in prompt, from which a failed launch can
  // bring it back.
  if (hasPrompt) {
    pane->clearPromptSilently();
    spawn(drafts->clear(draftKey), "clear the launched draft");
  }
  // Read before clearPendingPromotionIdea, since the id is needed after a successful launch to
  // delete the idea.
  const auto ideaId = pane->pendingPromotionIdeaId();
  pane->promptBeforeIdea_.reset();
  pane->clearPendingPromotionIdea();

  std::optional<LastRealSession> lastReal;
  const auto lastReals = container.read(lastRealSessionProvider);
  if (const auto found = lastReals->find(project.id); found != lastReals->end()) lastReal = found->second;
  // An empty id counts as no selection, and then a new draft is recorded below to get one.
  std::optional<std::string> launchId = container.read(navFinalProvider)->selectedSessionId;
  if (launchId && launchId->empty()) launchId.reset();
  // The raw pointer could dangle after a wait, so from here on the pane is reached only through
  // self, tested again after waiting.
  pane = nullptr;

  std::exception_ptr failure;
  try {
    if (!launchId) {
      auto writer = container.read(activeNavigationWriterProvider);
      launchId = co_await writer->recordNewSessionDraft(project.id);
    }
    co_await launchNewSession(container, entry, snapshot, prompt, *launchId, *texts, sessionId);
    defaultsNotifier->markKindUsed(snapshot.kind);
    // The ids have now been used by this launch; fresh ones keep the next launch from reusing
    // them.
    if (self) {
      self->regenerateDraftSessionIds();
      self->refreshLaunchPreview();
    }
    returnNotifier->setComposerHasInput(false);
    if (lastReal) returnNotifier->arm(project.id, *lastReal);
    if (ideaId) spawn(ideas->deleteIdea(*ideaId), "delete the idea that became a session");
  } catch (...) {
    // A catch handler cannot contain co_await, so the exception is stored and the recovery, which
    // waits, runs after the block.
    failure = std::current_exception();
  }

  bool handled = false;
  if (failure) {
    logFailure(kLaunchLogArea, "launching a session in " + project.id, failure);
    const auto navigation = container.read(navFinalProvider);
    bool restore = shouldRestoreNewSessionPrompt(launchId, self ? navigation.get() : nullptr, project.id);
    // The navigation may not show yet that the failed launch took its draft.
    if (self && keepsLauncherAfterFailedLaunch(launchId, navigation.get(), project.id)) {
      try {
        // Once a draft is recorded again the launcher has a place for the prompt, so it is
        // restored even if the check above said no.
        co_await container.read(activeNavigationWriterProvider)->recordNewSessionDraft(project.id);
        restore = true;
      } catch (const AppError& error) {
        logFailure(kLaunchLogArea, "keeping the launcher after a failed launch", error.what());
      }
    }
    if (hasPrompt && restore) {
      drafts->schedule(draftKey, prompt, project.hostId, project.id);
      co_await drafts->flush();
      // Text or attachments added during the launch win over the old prompt, which then stays only
      // in the draft store.
      if (self && self->prompt_.text().empty() && self->attachments_.isEmpty()) self->applyComposedPrompt(prompt);
    }
    if (self) {
      const auto brightness = appBrightnessForThemeMode(container.read(devicePreferencesProvider)->themeMode,
                                                        *container.read(platformBrightnessProvider));
      // Built from the values captured at launch and with the session id, so the copied command
      // matches the failed attempt even when the choices have changed since.
      if (auto command =
              launchCommandPreview(brightness, snapshot, snapshot.kind, snapshot.piFlavor, prompt, sessionId, true)) {
        self->showLaunchFailure(*command);
        handled = true;
      }
    }
  }
  if (self) {
    self->launching_ = false;
    self->rebuild();
  }
  // The snack bar already reports the failure when handled is true; with the pane gone or no
  // command to show, the caller gets the exception instead.
  if (failure && !handled) std::rethrow_exception(failure);
}

}  // namespace vessa
