#pragma once

// The buttons of the secure storage and SSH steps. Owned by the step's view:
// work that ends after the step was left shows nothing.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"

namespace vessa {

class SnackBarSlot;

// Awaits a setup action; its failure, logged, or null.
Task<std::exception_ptr> setupActionFailure(Task<void> action, std::string what);

class CheckStepActions {
 public:
  // `changed` is called when the busy state changes.
  CheckStepActions(ProviderContainer& container, std::function<void()> changed = {});
  ~CheckStepActions();
  CheckStepActions(const CheckStepActions&) = delete;
  CheckStepActions& operator=(const CheckStepActions&) = delete;

  // Neither refreshes the checks: the assistant's polling shows the result.
  void prepareKeyring();
  void openKeyringSettings();
  // Once at a time; busy while it runs.
  void enableSsh();
  bool enablingSsh() const { return enablingSsh_; }

 private:
  static Task<void> prepareKeyringRun(WeakRef<CheckStepActions> weak);
  static Task<void> openKeyringSettingsRun(WeakRef<CheckStepActions> weak);
  static Task<void> enableSshRun(WeakRef<CheckStepActions> weak);

  ProviderContainer& container_;
  std::shared_ptr<SnackBarSlot> bars_;
  std::function<void()> changed_;
  bool enablingSsh_ = false;
  WeakRefFactory<CheckStepActions> weak_{this};
};

}  // namespace vessa
