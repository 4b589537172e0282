#include "state/setup_assistant/check_step_actions.h"

#include <exception>
#include <string>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/providers.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/setup_assistant/check_step_models.h"

namespace vessa {

CheckStepActions::CheckStepActions(ProviderContainer& container, std::function<void()> changed)
    : container_(container), bars_(container.read(snackBarSlotProvider)), changed_(std::move(changed)) {}

CheckStepActions::~CheckStepActions() { weak_.invalidate(); }

void CheckStepActions::prepareKeyring() { spawn(prepareKeyringRun(weak_.weakRef()), "prepare the desktop keyring"); }

void CheckStepActions::openKeyringSettings() {
  spawn(openKeyringSettingsRun(weak_.weakRef()), "open the passwords and keys manager");
}

void CheckStepActions::enableSsh() {
  if (enablingSsh_) return;
  enablingSsh_ = true;
  if (changed_) changed_();
  spawn(enableSshRun(weak_.weakRef()), "enable the SSH server");
}

Task<std::exception_ptr> setupActionFailure(Task<void> action, std::string what) {
  try {
    co_await std::move(action);
  } catch (...) {
    const auto failure = std::current_exception();
    logFailure("setup assistant", what, failure);
    co_return failure;
  }
  co_return nullptr;
}

Task<void> CheckStepActions::prepareKeyringRun(WeakRef<CheckStepActions> weak) {
  if (!weak) co_return;
  const auto actions = weak->container_.read(hostSetupActionsProvider);
  const auto failure = co_await setupActionFailure(actions->prepareKeyring(), "prepare the desktop keyring");
  if (auto* self = weak.get(); self && failure) {
    AppSnackBars::showError(*self->bars_, secureStoragePrepareFailedLead + errorMessage(failure));
  }
}

Task<void> CheckStepActions::openKeyringSettingsRun(WeakRef<CheckStepActions> weak) {
  if (!weak) co_return;
  const auto actions = weak->container_.read(hostSetupActionsProvider);
  const auto failure =
      co_await setupActionFailure(actions->openKeyringSettings(), "open the passwords and keys manager");
  if (auto* self = weak.get(); self && failure) AppSnackBars::showError(*self->bars_, errorMessage(failure));
}

Task<void> CheckStepActions::enableSshRun(WeakRef<CheckStepActions> weak) {
  if (!weak) co_return;
  const auto actions = weak->container_.read(hostSetupActionsProvider);
  const auto failure = co_await setupActionFailure(actions->openRemoteLoginSettings(), "enable the SSH server");
  auto* self = weak.get();
  if (self == nullptr) co_return;
  if (failure) AppSnackBars::showError(*self->bars_, errorMessage(failure));
  self->enablingSsh_ = false;
  if (self->changed_) self->changed_();
}

}  // namespace vessa
