#pragma once

// The setup assistant overlay without its widgets: the step list and the
// current step, the automatic tmux installation, the action row of each
// step, and finishing, with or without importing recent projects.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "domain/host_setup/setup_assistant_steps.h"
#include "domain/host_setup/setup_checks.h"

namespace vessa {

class AppLocalizations;
class OverlayContext;
class SnackBarSlot;

enum class SetupAssistantAction { back, advance, finishFromDone, openRemoteLoginSettings };

struct SetupAssistantButton {
  SetupAssistantAction action = SetupAssistantAction::advance;
  std::string label;
  bool primary = false;
  bool enabled = true;
  bool operator==(const SetupAssistantButton&) const = default;
};

struct SetupAssistantActionRow {
  // On the left, on every step but the first.
  std::optional<SetupAssistantButton> back;
  // On the right, left to right.
  std::vector<SetupAssistantButton> actions;
  bool operator==(const SetupAssistantActionRow&) const = default;
};

// The buttons under step `step` (0-based) of `count`, of kind `kind`, for
// the current checks.
SetupAssistantActionRow setupAssistantActionRow(SetupAssistantStep kind, int step, int count,
                                                const std::vector<SetupCheck>& checks, const AppLocalizations& texts);

// "Step 2 of 5", the same in every language.
std::string setupAssistantStepLabel(int step, int count);

class SetupAssistantModel {
 public:
  // `dialogs` shows the question before finishing without the import; the
  // bars go to the window's snack bar slot.
  SetupAssistantModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                      std::vector<SetupAssistantStep> steps = setupAssistantStepsFor(),
                      std::shared_ptr<OverlayContext> dialogs = nullptr);
  // Polling goes back to the background interval.
  ~SetupAssistantModel();
  SetupAssistantModel(const SetupAssistantModel&) = delete;
  SetupAssistantModel& operator=(const SetupAssistantModel&) = delete;

  // Once the overlay drew: fast polling, the request consumed, and tmux
  // installed when it is missing.
  void onFirstFrame();
  // Called after each change of anything below.
  void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  const std::vector<SetupAssistantStep>& steps() const { return steps_; }
  int step() const { return step_; }
  SetupAssistantStep currentStep() const { return steps_.at(static_cast<std::size_t>(step_)); }
  bool isLastStep() const { return step_ >= static_cast<int>(steps_.size()) - 1; }
  std::string stepLabel() const { return setupAssistantStepLabel(step_, static_cast<int>(steps_.size())); }
  SetupAssistantActionRow actionRow() const;

  const std::vector<SetupCheck>& checks() const;
  std::optional<SetupCheck> check(std::string_view id) const;
  bool installingTmux() const { return installingTmux_; }
  bool autoInstallAttempted() const { return autoInstallAttempted_; }
  bool importRecentProjects() const { return importRecentProjects_; }
  bool screenRecordingGranted() const { return screenRecordingGranted_; }
  // The stored keep-in-menu-bar choice, none while it loads.
  std::optional<bool> keepInMenuBar() const;

  void next();
  void back();
  void advance();
  void run(SetupAssistantAction action);
  void setImportRecentProjects(bool import);

  void installTmux();
  void toggleAutostart(bool enabled);
  void toggleLoginItem(bool enabled);
  void toggleKeepInMenuBar(bool keep);
  void openRemoteLoginSettingsWithFeedback();

  // Records the completion with the checks that pass, which closes the
  // assistant. The button does not wait for it.
  Task<void> finish();
  // The done step's button: asks first when the import is switched off.
  Task<void> finishFromDone();

 private:
  void changed();
  void onChecksChanged(const std::vector<SetupCheck>* previous, const std::vector<SetupCheck>& next);
  void maybeAutoInstallTmux(const std::vector<SetupCheck>& checks);
  void showError(std::string message);
  void showWarning(std::string message);
  std::string localHostLabel() const;

  static Task<void> installTmuxRun(WeakRef<SetupAssistantModel> weak);
  static Task<void> toggleAutostartRun(WeakRef<SetupAssistantModel> weak, bool enabled);
  static Task<void> toggleLoginItemRun(WeakRef<SetupAssistantModel> weak, bool enabled);
  static Task<void> openRemoteLoginRun(WeakRef<SetupAssistantModel> weak);
  static Task<std::optional<std::string>> ensureLocalGeneral(WeakRef<SetupAssistantModel> weak,
                                                             ProviderContainer& container);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::vector<SetupAssistantStep> steps_;
  std::shared_ptr<OverlayContext> dialogs_;
  std::shared_ptr<SnackBarSlot> bars_;
  int step_ = 0;
  bool installingTmux_ = false;
  bool autoInstallAttempted_ = false;
  bool importRecentProjects_ = true;
  bool screenRecordingGranted_ = false;
  bool polling_ = false;
  std::function<void()> changed_;
  ProviderSubscription checks_;
  ProviderSubscription requested_;
  ProviderSubscription keepInMenuBar_;
  WeakRefFactory<SetupAssistantModel> weak_{this};
};

}  // namespace vessa
