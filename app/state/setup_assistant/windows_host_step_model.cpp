/*
 * Reads the host probe's JSON into a struct, derives the whole section view from it, and runs
 * probes and setup actions as coroutines. A press becomes either an action word for configure() or
 * a new probe, and a successful configure() ends in refresh() so that the view shows the host as
 * the action left it. Both coroutines raise busy_ before their first suspension, and
 * chooseDistribution() and press() ignore input while it is set. After a suspension they test a
 * weak reference before touching members, since the model may be gone by then.
 */
#include "state/setup_assistant/windows_host_step_model.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/projects/project_agent.h"
#include "state/sync/downlink_sync.h"

namespace vessa {

namespace {

// A missing key and a value of another type both give nullopt instead of an exception, so one odd
// field does not spoil the rest of the answer.
std::optional<std::string> probeText(const Json& answer, const char* key) {
  const auto found = answer.find(key);
  if (found == answer.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Only a JSON true counts: the number 1 or the string "true" reads as false.
bool probeFlag(const Json& answer, const char* key) {
  const auto found = answer.find(key);
  return found != answer.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> presentText(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

WindowsHostProbe readWindowsHostProbe(const Json& answer) {
  WindowsHostProbe probe;
  if (!answer.is_object()) return probe;
  if (const auto found = answer.find("distributions"); found != answer.end() && found->is_array()) {
    // Entries that are not strings are dropped one by one, and the rest keep their order.
    for (const auto& name : *found) {
      if (name.is_string()) probe.distributions.push_back(name.get<std::string>());
    }
  }
  probe.distribution = probeText(answer, "distribution");
  probe.linuxState = probeText(answer, "linuxState");
  probe.architecture = probeText(answer, "architecture");
  if (const auto found = answer.find("wslVersion"); found != answer.end() && !found->is_null()) {
    // The version may arrive as text or as a number. Text is taken directly, because serializing
    // it would put JSON quotes into the label.
    probe.wslVersion = found->is_string() ? found->get<std::string>() : toJsonText(*found);
  }
  probe.linuxError = probeText(answer, "linuxError");
  probe.linuxUser = probeText(answer, "linuxUser");
  probe.configured = probeFlag(answer, "configured");
  probe.sshRunning = probeFlag(answer, "sshRunning");
  probe.shellReady = probeFlag(answer, "shellReady");
  return probe;
}

std::string windowsHostExplanation(const std::optional<std::string>& linuxState) {
  const std::string state = linuxState.value_or("");
  if (state == "missing") {
    return "Vessa Link will download and install WSL 2 and Ubuntu, then prepare your Linux user and tools "
           "automatically.";
  }
  if (state == "selectDistribution") return "Choose an existing Linux environment to reuse.";
  if (state == "requiresWsl2") {
    return "This environment uses WSL 1. Current coding agents require WSL 2. Choose a WSL 2 environment or let "
           "Vessa Link install a separate one. Existing Linux data will not be converted.";
  }
  if (state == "unsupportedArchitecture") {
    return "This Linux architecture is not supported. Choose an x64 or ARM64 environment.";
  }
  if (state == "virtualizationUnavailable") {
    return "Windows cannot start the virtual machine required by WSL 2. Select Repair Windows Linux support to "
           "restore required Windows components, then restart if requested. In a virtual machine, enable nested "
           "virtualization in the VM settings if available; some VM backends do not provide it. On a physical PC, "
           "virtualization must be enabled in firmware settings. You can still connect to another computer.";
  }
  if (state == "wslUnavailable") {
    return "WSL 2 could not start. Restart Windows if setup requested it, then select Check again. The Windows "
           "error below may identify another cause. You can still connect to another computer.";
  }
  if (state == "initializationRequired") {
    return "Vessa Link will prepare a Linux user and install the required tools automatically.";
  }
  if (state == "ready") return "Linux is ready. Enable host access to install the bundled tmux tools and finish setup.";
  return "Checking the Linux environment...";
}

// These words are passed on to the configure operation, and configure() itself compares against
// "Enable", so a renamed word must change in both places. Installing and repairing share one word.
// An empty result tells press() to probe instead.
std::optional<std::string> windowsHostAction(WindowsHostButtonKind kind) {
  switch (kind) {
    case WindowsHostButtonKind::setUpLinux:
    case WindowsHostButtonKind::repairLinux:
      return "InstallWsl";
    case WindowsHostButtonKind::prepareLinux:
      return "InitializeWsl";
    case WindowsHostButtonKind::enableHost:
      return "Enable";
    case WindowsHostButtonKind::disableHost:
      return "Disable";
    case WindowsHostButtonKind::checkAgain:
      break;
  }
  return std::nullopt;
}

// Depends on its arguments alone. Before the first answer an empty probe fills in for the details,
// while `answer` itself is still consulted where "not known yet" must differ from "nothing found".
WindowsHostSectionView windowsHostSectionView(const std::optional<WindowsHostProbe>& answer,
                                              const std::optional<std::string>& error, bool busy) {
  const WindowsHostProbe probe = answer.value_or(WindowsHostProbe{});
  const std::string state = probe.linuxState.value_or("");
  WindowsHostSectionView view;
  view.distributions = probe.distributions;
  // A choice is shown only if the list contains it: with "Ubuntu" listed and "Debian" reported,
  // chosenDistribution stays unset.
  if (probe.distribution && std::find(probe.distributions.begin(), probe.distributions.end(),
                                      *probe.distribution) != probe.distributions.end()) {
    view.chosenDistribution = probe.distribution;
  }
  view.controlsEnabled = !busy;
  view.explanation = windowsHostExplanation(probe.linuxState);
  if (busy) view.working = "Working on the Linux environment. Downloads and installation can take several minutes.";
  // The architecture decides whether this line appears; version "2" with "x64" gives "WSL 2 ·
  // x64".
  if (probe.architecture && !probe.architecture->empty()) {
    view.environment = "WSL " + probe.wslVersion.value_or("") + " · " + *probe.architecture;
  }
  view.linuxError = presentText(probe.linuxError);
  if (auto user = presentText(probe.linuxUser)) view.linuxUser = "Linux user: " + *user;
  if (probe.configured) {
    view.sshService = probe.sshRunning ? "Windows SSH service is running. Remote host verification is still required."
                                       : "Windows SSH service is stopped.";
  }
  view.error = error;

  const bool noDistributions = probe.distributions.empty();
  // Buttons appear in the order of these calls. While work runs they keep their places and are
  // merely disabled, "Check again" included.
  const auto add = [&](WindowsHostButtonKind kind, std::string label, bool filled, bool enabled = true) {
    view.buttons.push_back({kind, std::move(label), filled, enabled && !busy});
  };
  // Without the test on `answer`, the empty list before the first probe would already offer an
  // installation.
  if (answer && (noDistributions || state == "requiresWsl2")) {
    add(WindowsHostButtonKind::setUpLinux, "Set up Linux automatically", true);
  }
  if (state == "virtualizationUnavailable") add(WindowsHostButtonKind::repairLinux, "Repair Windows Linux support", true);
  // An existing distribution is prepared; with none listed, the set-up button above covers these
  // states. Preparation needs a distribution to act on, so without a reported one the button shows
  // but is disabled.
  if (!noDistributions && (state == "initializationRequired" || state == "wslUnavailable")) {
    add(WindowsHostButtonKind::prepareLinux, "Prepare Linux automatically", true, probe.distribution.has_value());
  }
  if (probe.shellReady) add(WindowsHostButtonKind::enableHost, "Enable host access", true);
  if (probe.configured) add(WindowsHostButtonKind::disableHost, "Disable host access", false);
  add(WindowsHostButtonKind::checkAgain, "Check again", false);
  if (noDistributions) view.restartNote = "Windows may require a restart after installation. Reopen Vessa Link to continue setup.";
  return view;
}

// The two lambdas keep a reference to the container and look their providers up when called, so
// the container must outlive the returned operations.
WindowsHostOperations windowsHostOperations(ProviderContainer& container) {
  const HostSetupActions& actions = *container.read(hostSetupActionsProvider);
  WindowsHostOperations operations;
  operations.probe = actions.probeWindowsHost;
  operations.configure = actions.configureWindowsHost;
  operations.rebuildProjectAgent = [&container] { container.invalidate(projectAgentProvider); };
  operations.syncNow = [&container]() -> Task<void> {
    co_await container.read(downlinkSyncProvider)->request(DownlinkReason::manual);
  };
  return operations;
}

WindowsHostStepModel::WindowsHostStepModel(WindowsHostOperations operations, std::function<void()> changed)
    : operations_(std::move(operations)), changed_(std::move(changed)) {}

void WindowsHostStepModel::notify() {
  if (changed_) changed_();
}

void WindowsHostStepModel::expand() {
  if (probed_) return;
  // Set before the probe starts, so expanding again during it starts no second one. It stays set
  // after a failure, and a retry then goes through "Check again".
  probed_ = true;
  spawn(refresh(), "windows host probe");
}

// The name goes to the probe and is not stored here; the shown choice changes once an answer
// reports it.
void WindowsHostStepModel::chooseDistribution(std::string distribution) {
  if (busy_) return;
  spawn(refresh(std::move(distribution)), "windows host probe");
}

void WindowsHostStepModel::press(WindowsHostButtonKind kind) {
  if (busy_) return;
  if (auto action = windowsHostAction(kind)) {
    spawn(configure(std::move(*action)), "windows host action");
  } else {
    spawn(refresh(), "windows host probe");
  }
}

Task<void> WindowsHostStepModel::refresh(std::optional<std::string> distribution) {
  const auto alive = weak_.weakRef();
  busy_ = true;
  error_.reset();
  notify();
  // Copies, so the work keeps its functions when the model goes first.
  const auto probe = operations_.probe;
  // Keeping the exception lets success and failure share one liveness check and one reset of
  // busy_. A failed probe leaves the previous probe_ in place, shown together with the new error.
  std::exception_ptr failure;
  try {
    const Json answer = co_await probe(std::move(distribution));
    if (!alive) co_return;
    probe_ = readWindowsHostProbe(answer);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) error_ = errorMessage(failure);
  busy_ = false;
  notify();
}

Task<void> WindowsHostStepModel::configure(std::string action) {
  const auto alive = weak_.weakRef();
  busy_ = true;
  error_.reset();
  notify();
  // The action targets what the last answer reported, so a distribution picked by the user counts
  // only after its probe has come back. Without an answer both values are empty.
  const std::optional<std::string> distribution = probe_ ? probe_->distribution : std::nullopt;
  const std::optional<std::string> linuxUser = probe_ ? probe_->linuxUser : std::nullopt;
  const auto run = operations_.configure;
  // A coroutine lambda's captures live in the function object, not in the coroutine frame, so this
  // copy has to last until the sync has finished.
  const auto syncNow = operations_.syncNow;
  std::exception_ptr failure;
  try {
    co_await run(action, distribution, linuxUser);
    if (!alive) co_return;
    // Reached only when the action succeeded. This operation and syncNow may be left empty and are
    // then skipped.
    if (operations_.rebuildProjectAgent) operations_.rebuildProjectAgent();
    if (action == "Enable" && syncNow) co_await syncNow();
    if (!alive) co_return;
    // refresh() clears the busy flag and records a failed probe itself, so the successful path has
    // nothing left to reset. The flag stays raised from the action through to this probe's end.
    co_await refresh();
  } catch (...) {
    failure = std::current_exception();
  }
  // An action, rebuild or sync that threw did not get as far as refresh(), so the flag and the
  // message are settled here.
  if (!alive || !failure) co_return;
  error_ = errorMessage(failure);
  busy_ = false;
  notify();
}

}  // namespace vessa
