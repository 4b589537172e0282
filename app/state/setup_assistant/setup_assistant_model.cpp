#include "state/setup_assistant/setup_assistant_model.h"

#include <algorithm>
#include <exception>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/providers.h"
#include "l10n/gen/app_localizations.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/setup_assistant/check_step_actions.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/host_setup/setup_assistant.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/general_project.h"
#include "state/projects/recent_projects_import.h"

namespace vessa {
namespace {

constexpr char kLocalHostId[] = "local";
constexpr char kSkipAnswer[] = "skip";
constexpr char kImportAnswer[] = "import";

SetupAssistantButton advanceButton(bool last, const AppLocalizations& texts, bool enabled = true) {
  return {SetupAssistantAction::advance, std::string(last ? texts.setupDone() : texts.setupContinue()), true, enabled};
}

SetupAssistantButton skipButton(const AppLocalizations& texts) {
  return {SetupAssistantAction::advance, std::string(texts.setupSkipNow()), false, true};
}

Task<void> markCompletedWith(std::shared_ptr<const HostSetupController> controller, std::vector<SetupCheck> checks) {
  co_await controller->markCompleted(std::move(checks));
}

}  // namespace

SetupAssistantActionRow setupAssistantActionRow(SetupAssistantStep kind, int step, int count,
                                                const std::vector<SetupCheck>& checks, const AppLocalizations& texts) {
  using Status = SetupCheckStatus;
  SetupAssistantActionRow row;
  if (step > 0) row.back = SetupAssistantButton{SetupAssistantAction::back, std::string(texts.setupBack()), false, true};
  const bool last = step >= count - 1;
  switch (kind) {
    case SetupAssistantStep::welcome:
    case SetupAssistantStep::keepAvailable:
    case SetupAssistantStep::permissions:
    case SetupAssistantStep::secureStorage:
    case SetupAssistantStep::autostart:
    case SetupAssistantStep::tmux:
    case SetupAssistantStep::windowsHost:
      row.actions = {advanceButton(last, texts)};
      break;
    case SetupAssistantStep::done:
      row.actions = {{SetupAssistantAction::finishFromDone, std::string(texts.setupDone()), true, true}};
      break;
    case SetupAssistantStep::signIn:
      if (setupCheckStatusOf(checks, setup_check::signedIn) == Status::pass) {
        row.actions = {advanceButton(last, texts)};
      } else {
        row.actions = {skipButton(texts)};
      }
      break;
    case SetupAssistantStep::connect:
    case SetupAssistantStep::remoteLogin:
      switch (setupCheckStatusOf(checks, setup_check::remoteLogin)) {
        case Status::checking:
          row.actions = {advanceButton(last, texts, false)};
          break;
        case Status::pass:
        case Status::unsupported:
          row.actions = {advanceButton(last, texts)};
          break;
        case Status::fail:
          row.actions = {skipButton(texts)};
          if (kind == SetupAssistantStep::connect) {
            row.actions.push_back({SetupAssistantAction::openRemoteLoginSettings,
                                   std::string(texts.setupOpenSharingSettings()), true, true});
          }
          break;
      }
      break;
  }
  return row;
}

std::string setupAssistantStepLabel(int step, int count) {
  return "Step " + std::to_string(step + 1) + " of " + std::to_string(count);
}

SetupAssistantModel::SetupAssistantModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                         std::vector<SetupAssistantStep> steps,
                                         std::shared_ptr<OverlayContext> dialogs)
    : container_(container),
      texts_(std::move(texts)),
      steps_(std::move(steps)),
      dialogs_(std::move(dialogs)),
      bars_(container.read(snackBarSlotProvider)) {
  if (steps_.empty()) throw ArgumentError("the setup assistant needs at least one step");
  const auto requested = container_.read(setupAssistantRequestedCheckProvider);
  step_ = setupAssistantStepIndexFor(requested && *requested ? std::optional<std::string_view>(**requested)
                                                             : std::nullopt,
                                     steps_);
  checks_ = container_.listen(hostSetupChecksProvider,
                              [this](const std::optional<std::shared_ptr<const HostSetupChecks>>& previous,
                                     const std::shared_ptr<const HostSetupChecks>& next) {
                                onChecksChanged(previous && *previous ? &(*previous)->checks : nullptr, next->checks);
                              });
  requested_ = container_.listen(
      setupAssistantRequestedCheckProvider,
      [this](const auto&, const std::shared_ptr<const std::optional<std::string>>& next) {
        if (!next || !*next) return;
        step_ = setupAssistantStepIndexFor(std::string_view(**next), steps_);
        // Cleared after this notification, so every listener hears the id.
        EventLoop::current().postMicrotask([weak = weak_.weakRef()] {
          if (auto* self = weak.get()) self->container_.read(setupAssistantRequestedCheckProvider.notifier())->set(std::nullopt);
        });
        changed();
      });
  if (std::find(steps_.begin(), steps_.end(), SetupAssistantStep::keepAvailable) != steps_.end()) {
    keepInMenuBar_ = container_.listen(keepInMenuBarProvider, [this](const auto&, const auto&) { changed(); });
  }
}

SetupAssistantModel::~SetupAssistantModel() {
  weak_.invalidate();
  checks_.close();
  requested_.close();
  keepInMenuBar_.close();
  if (!polling_) return;
  auto checks = container_.read(hostSetupChecksProvider.notifier());
  checks->stopPolling();
  checks->resumeBackgroundPolling();
}

void SetupAssistantModel::onFirstFrame() {
  if (polling_) return;
  polling_ = true;
  container_.read(hostSetupChecksProvider.notifier())->startPolling();
  container_.read(setupAssistantRequestedCheckProvider.notifier())->set(std::nullopt);
  maybeAutoInstallTmux(checks());
}

void SetupAssistantModel::changed() {
  if (changed_) changed_();
}

const std::vector<SetupCheck>& SetupAssistantModel::checks() const {
  return container_.read(hostSetupChecksProvider)->checks;
}

std::optional<SetupCheck> SetupAssistantModel::check(std::string_view id) const {
  const auto* found = findSetupCheck(checks(), id);
  return found ? std::optional<SetupCheck>(*found) : std::nullopt;
}

std::optional<bool> SetupAssistantModel::keepInMenuBar() const {
  const auto value = container_.read(keepInMenuBarProvider);
  const auto* keep = value.valueOrNull();
  return keep ? std::optional<bool>(*keep) : std::nullopt;
}

SetupAssistantActionRow SetupAssistantModel::actionRow() const {
  return setupAssistantActionRow(currentStep(), step_, static_cast<int>(steps_.size()), checks(), *texts_);
}

void SetupAssistantModel::onChecksChanged(const std::vector<SetupCheck>* previous,
                                          const std::vector<SetupCheck>& next) {
  if (previous != nullptr && !screenRecordingGranted_ &&
      setupCheckStatusOf(*previous, setup_check::screenRecording) == SetupCheckStatus::fail &&
      setupCheckStatusOf(next, setup_check::screenRecording) == SetupCheckStatus::pass) {
    screenRecordingGranted_ = true;
  }
  maybeAutoInstallTmux(next);
  changed();
}

void SetupAssistantModel::maybeAutoInstallTmux(const std::vector<SetupCheck>& checks) {
  if (installingTmux_ || autoInstallAttempted_) return;
  const auto* tmux = findSetupCheck(checks, setup_check::tmux);
  if (tmux == nullptr || tmux->status != SetupCheckStatus::fail) return;
  autoInstallAttempted_ = true;
  installTmux();
}

void SetupAssistantModel::next() {
  if (step_ >= static_cast<int>(steps_.size()) - 1) return;
  ++step_;
  changed();
}

void SetupAssistantModel::back() {
  if (step_ <= 0) return;
  --step_;
  changed();
}

void SetupAssistantModel::advance() {
  if (isLastStep()) {
    spawn(finish(), "finish the setup assistant");
  } else {
    next();
  }
}

void SetupAssistantModel::run(SetupAssistantAction action) {
  switch (action) {
    case SetupAssistantAction::back:
      back();
      break;
    case SetupAssistantAction::advance:
      advance();
      break;
    case SetupAssistantAction::finishFromDone:
      spawn(finishFromDone(), "finish the setup assistant from its done step");
      break;
    case SetupAssistantAction::openRemoteLoginSettings:
      openRemoteLoginSettingsWithFeedback();
      break;
  }
}

void SetupAssistantModel::setImportRecentProjects(bool import) {
  if (importRecentProjects_ == import) return;
  importRecentProjects_ = import;
  changed();
}

void SetupAssistantModel::showError(std::string message) { AppSnackBars::showError(*bars_, std::move(message)); }

void SetupAssistantModel::showWarning(std::string message) { AppSnackBars::showWarning(*bars_, std::move(message)); }

void SetupAssistantModel::installTmux() {
  if (installingTmux_) return;
  installingTmux_ = true;
  changed();
  spawn(installTmuxRun(weak_.weakRef()), "install the bundled tmux");
}

Task<void> SetupAssistantModel::installTmuxRun(WeakRef<SetupAssistantModel> weak) {
  if (!weak) co_return;
  const auto actions = weak->container_.read(hostSetupActionsProvider);
  const auto checks = weak->container_.read(hostSetupChecksProvider.notifier());
  bool installed = false;
  try {
    installed = co_await actions->installTmux();
  } catch (...) {
    // Reported below as the failed setup it is.
    logFailure("setup assistant", "install tmux", std::current_exception());
  }
  auto* self = weak.get();
  if (self == nullptr) co_return;
  self->installingTmux_ = false;
  self->changed();
  if (!installed) {
    self->showError(std::string(self->texts_->setupTmuxSetupFailedTry()));
    co_return;
  }
  co_await checks->refreshAll();
}

void SetupAssistantModel::toggleAutostart(bool enabled) {
  spawn(toggleAutostartRun(weak_.weakRef(), enabled), "turn start at login on or off");
}

Task<void> SetupAssistantModel::toggleAutostartRun(WeakRef<SetupAssistantModel> weak, bool enabled) {
  if (!weak) co_return;
  const auto actions = weak->container_.read(hostSetupActionsProvider);
  const auto checks = weak->container_.read(hostSetupChecksProvider.notifier());
  bool failed = false;
  try {
    co_await actions->setAutostartEnabled(enabled);
  } catch (...) {
    logFailure("setup assistant", "set start at login", std::current_exception());
    failed = true;
  }
  if (auto* self = weak.get(); failed && self != nullptr) {
    self->showError(std::string(self->texts_->setupCouldnTUpdateStartAtLogin()));
  }
  // The switch then shows what the system really holds, also when the
  // checks come back unchanged.
  co_await checks->refreshAll();
  if (auto* self = weak.get()) self->changed();
}

void SetupAssistantModel::toggleLoginItem(bool enabled) {
  spawn(toggleLoginItemRun(weak_.weakRef(), enabled), "turn the login item on or off");
}

Task<void> SetupAssistantModel::toggleLoginItemRun(WeakRef<SetupAssistantModel> weak, bool enabled) {
  if (!weak) co_return;
  const auto actions = weak->container_.read(hostSetupActionsProvider);
  const auto checks = weak->container_.read(hostSetupChecksProvider.notifier());
  // A failure ends here, logged by spawn; the checks then stay as they were.
  co_await actions->setLoginItemEnabled(enabled);
  co_await checks->refreshAll();
}

void SetupAssistantModel::toggleKeepInMenuBar(bool keep) {
  auto controller = container_.read(keepInMenuBarControllerProvider);
  spawn([](std::shared_ptr<KeepInMenuBarController> controller, bool keep) -> Task<void> {
    co_await controller->setKeepInMenuBar(keep);
  }(controller, keep), "keep in the menu bar");
}

void SetupAssistantModel::openRemoteLoginSettingsWithFeedback() {
  spawn(openRemoteLoginRun(weak_.weakRef()), "open the remote login settings");
}

Task<void> SetupAssistantModel::openRemoteLoginRun(WeakRef<SetupAssistantModel> weak) {
  if (!weak) co_return;
  const auto actions = weak->container_.read(hostSetupActionsProvider);
  const auto failure =
      co_await setupActionFailure(actions->openRemoteLoginSettings(), "open the remote login settings");
  if (auto* self = weak.get(); self && failure) self->showError(errorMessage(failure));
}

Task<void> SetupAssistantModel::finish() {
  // Copies: finishing removes the overlay, and this model with it.
  return markCompletedWith(container_.read(hostSetupControllerProvider), checks());
}

std::string SetupAssistantModel::localHostLabel() const {
  const auto hosts = container_.read(hostsProvider);
  if (const auto* list = hosts.valueOrNull()) {
    for (const auto& host : *list) {
      if (host.id == kLocalHostId) return host.name;
    }
  }
  return kLocalHostId;
}

Task<std::optional<std::string>> SetupAssistantModel::ensureLocalGeneral(WeakRef<SetupAssistantModel> weak,
                                                                         ProviderContainer& container) {
  std::exception_ptr failure;
  try {
    const auto project = co_await ensureGeneralProject(container, kLocalHostId, true);
    co_return project.id;
  } catch (...) {
    failure = std::current_exception();
  }
  logFailure("setup assistant", "create the General project", failure);
  if (auto* self = weak.get()) {
    const std::string detail =
        errorAs<StateError>(failure) ? generalProjectErrorText(*self->texts_, failure) : describeError(failure);
    self->showWarning(self->texts_->shellGeneralProjectCreateFailed(self->localHostLabel(), detail));
  }
  co_return std::nullopt;
}

Task<void> SetupAssistantModel::finishFromDone() {
  // The container outlives the overlay, which finishing removes; the
  // selection and the import request go through it afterwards.
  auto run = [](WeakRef<SetupAssistantModel> weak, ProviderContainer& container) -> Task<void> {
    auto* self = weak.get();
    if (self == nullptr) co_return;
    if (!self->importRecentProjects_) {
      if (!self->dialogs_) co_return;
      const auto& texts = *self->texts_;
      OverlayRequest request;
      request.asDialog = true;
      request.title = texts.setupSkipImportingProjects();
      request.description = texts.setupSkipImportingProjectsDetail();
      request.actionsAlignment = ActionsAlignment::end;
      request.actions = {{std::string(texts.setupSkipAnyway()), ActionStyle::normal, kSkipAnswer},
                         {std::string(texts.setupImportProjectsRecommended()), ActionStyle::primary, kImportAnswer}};
      const auto dialogs = self->dialogs_;
      const auto answer = co_await dialogs->showOverlay(std::move(request));
      self = weak.get();
      if (self == nullptr || !answer.value) co_return;
      if (*answer.value == kSkipAnswer) {
        const auto project = co_await ensureLocalGeneral(weak, container);
        self = weak.get();
        if (self == nullptr) co_return;
        co_await self->finish();
        if (project) co_await container.read(shellNavProvider.notifier())->selectProject(*project);
        co_return;
      }
      self->setImportRecentProjects(true);
    }
    co_await self->finish();
    container.read(recentProjectsImportRequestProvider.notifier())->request();
  };
  return callKeepingAlive(run, weak_.weakRef(), std::ref(container_));
}

}  // namespace vessa
