#pragma once

// What the Windows host step shows and does: the probe's answer read into
// the explanation, the details and the buttons, and the probe and the four
// actions run one at a time.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/text/json.h"

namespace vessa {

class ProviderContainer;

// The probe's answer, as far as the step uses it; every key is optional
// and one of the wrong type counts as absent.
struct WindowsHostProbe {
  std::vector<std::string> distributions;
  std::optional<std::string> distribution;
  std::optional<std::string> linuxState;
  std::optional<std::string> architecture;
  std::optional<std::string> wslVersion;
  std::optional<std::string> linuxError;
  std::optional<std::string> linuxUser;
  bool configured = false;
  bool sshRunning = false;
  bool shellReady = false;
  bool operator==(const WindowsHostProbe&) const = default;
};

WindowsHostProbe readWindowsHostProbe(const Json& answer);

enum class WindowsHostButtonKind { setUpLinux, repairLinux, prepareLinux, enableHost, disableHost, checkAgain };

struct WindowsHostButton {
  WindowsHostButtonKind kind;
  std::string label;
  bool filled = false;
  bool enabled = true;
  bool operator==(const WindowsHostButton&) const = default;
};

// The expandable section's body, top to bottom.
struct WindowsHostSectionView {
  // No chooser while empty.
  std::vector<std::string> distributions;
  std::optional<std::string> chosenDistribution;
  bool controlsEnabled = true;
  std::string explanation;
  std::optional<std::string> working;
  std::optional<std::string> environment;
  std::optional<std::string> linuxError;
  std::optional<std::string> linuxUser;
  std::optional<std::string> sshService;
  std::optional<std::string> error;
  std::vector<WindowsHostButton> buttons;
  std::optional<std::string> restartNote;
  bool operator==(const WindowsHostSectionView&) const = default;
};

WindowsHostSectionView windowsHostSectionView(const std::optional<WindowsHostProbe>& probe,
                                              const std::optional<std::string>& error, bool busy);

// The explanation for a `linuxState` word; anything unknown is still checking.
std::string windowsHostExplanation(const std::optional<std::string>& linuxState);

// The action word a button runs; none for "Check again", which probes.
std::optional<std::string> windowsHostAction(WindowsHostButtonKind kind);

// What the step runs. Tests hand in their own.
struct WindowsHostOperations {
  std::function<Task<Json>(std::optional<std::string> distribution)> probe;
  std::function<Task<void>(std::string action, std::optional<std::string> distribution,
                           std::optional<std::string> linuxUser)>
      configure;
  // After any action: the project agent is built again, so a new host
  // shows up in the projects.
  std::function<void()> rebuildProjectAgent;
  // After "Enable": the account's data pulled now.
  std::function<Task<void>()> syncNow;
};

// The platform's probe and actions, the project agent and the downlink
// sync of `container`.
WindowsHostOperations windowsHostOperations(ProviderContainer& container);

// The step's state for as long as it is shown. Main loop only; work that
// ends after the model is gone changes nothing.
class WindowsHostStepModel {
 public:
  WindowsHostStepModel(WindowsHostOperations operations, std::function<void()> changed);

  // The first expansion probes; later ones, and collapsing, do nothing.
  void expand();
  void chooseDistribution(std::string distribution);
  void press(WindowsHostButtonKind kind);

  Task<void> refresh(std::optional<std::string> distribution = std::nullopt);
  Task<void> configure(std::string action);

  WindowsHostSectionView view() const { return windowsHostSectionView(probe_, error_, busy_); }
  const std::optional<WindowsHostProbe>& probe() const { return probe_; }
  const std::optional<std::string>& error() const { return error_; }
  bool busy() const { return busy_; }
  bool probed() const { return probed_; }

 private:
  void notify();

  WindowsHostOperations operations_;
  std::function<void()> changed_;
  std::optional<WindowsHostProbe> probe_;
  std::optional<std::string> error_;
  bool busy_ = false;
  bool probed_ = false;
  WeakRefFactory<WindowsHostStepModel> weak_{this};
};

}  // namespace vessa
