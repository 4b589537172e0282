#pragma once

// The steps other desktops list: welcome, keeping the app running, the
// screen permissions, the SSH service and tmux together, and the summary
// with the phone's pairing code. Each is rebuilt from its inputs.

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "domain/host_setup/setup_checks.h"
#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa {
class ProviderContainer;
}

namespace vessa::ui {

class AddPhoneSection;

class WelcomeStep : public Gtk::Box {
 public:
  explicit WelcomeStep(const SetupStepContext& context);
};

class ConnectStep : public Gtk::Box {
 public:
  ConnectStep(const SetupStepContext& context, std::optional<SetupCheck> remoteLogin, std::optional<SetupCheck> tmux,
              bool installingTmux, bool autoInstallAttempted, std::function<void()> install);
};

class DoneStep : public Gtk::Box {
 public:
  DoneStep(const SetupStepContext& context, ProviderContainer& container, std::vector<SetupCheck> checks,
           bool importRecentProjects, std::function<void(bool)> onImportChanged);
  ~DoneStep() override;
  AddPhoneSection& addPhone() { return *addPhone_; }

 private:
  std::unique_ptr<AddPhoneSection> addPhone_;
};

class KeepAvailableStep : public Gtk::Box {
 public:
  KeepAvailableStep(const SetupStepContext& context, std::optional<SetupCheck> loginItem,
                    std::optional<bool> keepInMenuBar, std::function<void(bool)> onLoginItem,
                    std::function<void(bool)> onKeepInMenuBar);
};

class PermissionsStep : public Gtk::Box {
 public:
  PermissionsStep(const SetupStepContext& context, ProviderContainer& container,
                  std::optional<SetupCheck> screenRecording, std::optional<SetupCheck> accessibility,
                  std::optional<SetupCheck> fullDiskAccess, bool offerRelaunch,
                  std::function<void()> openRemoteLoginSettings);
};

// A card with the import switch of the done step.
class AddRecentProjectsRow : public Gtk::EventBox {
 public:
  AddRecentProjectsRow(const SetupStepContext& context, bool value, std::function<void(bool)> onChanged);
};

}  // namespace vessa::ui
