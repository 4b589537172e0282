#pragma once

// The steps that each show one host check and its fix: secure storage,
// start at login, the SSH service and tmux. Each draws its model again
// when given new inputs, keeping its own state (the SSH button's busy flag).

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/providers/provider_container.h"
#include "domain/host_setup/setup_checks.h"
#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa {
class CheckStepActions;
}

namespace vessa::ui {

class SecureStorageStep : public Gtk::Box {
 public:
  SecureStorageStep(const SetupStepContext& context, ProviderContainer& container, std::optional<SetupCheck> check);
  ~SecureStorageStep() override;
  void setCheck(std::optional<SetupCheck> check);

 private:
  SetupStepContext context_;
  std::unique_ptr<CheckStepActions> actions_;
};

class AutostartStep : public Gtk::Box {
 public:
  // `onToggle` gets the switch's new value.
  AutostartStep(const SetupStepContext& context, std::optional<SetupCheck> check, std::function<void(bool)> onToggle);
  void setCheck(std::optional<SetupCheck> check);

 private:
  SetupStepContext context_;
  std::function<void(bool)> onToggle_;
};

class RemoteLoginStep : public Gtk::Box {
 public:
  RemoteLoginStep(const SetupStepContext& context, ProviderContainer& container, std::optional<SetupCheck> check);
  ~RemoteLoginStep() override;
  void setCheck(std::optional<SetupCheck> check);

 private:
  void draw();

  SetupStepContext context_;
  std::optional<SetupCheck> check_;
  std::unique_ptr<CheckStepActions> actions_;
};

class TmuxStep : public Gtk::Box {
 public:
  TmuxStep(const SetupStepContext& context, ProviderContainer& container, std::optional<SetupCheck> check,
           bool installing, bool autoInstallAttempted, std::function<void()> install);
  ~TmuxStep() override;
  void setInputs(std::optional<SetupCheck> check, bool installing, bool autoInstallAttempted);

 private:
  void draw();

  SetupStepContext context_;
  ProviderContainer& container_;
  std::optional<SetupCheck> check_;
  bool installing_ = false;
  bool autoInstallAttempted_ = false;
  std::function<void()> install_;
  // This distribution's install command, once known.
  ProviderSubscription command_;
};

}  // namespace vessa::ui
