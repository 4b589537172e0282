#pragma once

// The restart and the disk unlock of a Mac account host, apart from the
// widgets: whether each is offered, the password question, one run of each
// at a time, and what the user is told of the outcome. Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "domain/host_setup/authenticated_restart_script.h"
#include "domain/hosts/account_host.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AccountMachineConnector;
class AppLocalizations;
class HostConnection;
class SshHandle;

// What the password dialog says and offers.
struct MacPasswordPrompt {
  std::string title;
  std::string description;
  std::string actionLabel;
  KitIcon icon = KitIcon::lockOpen;
  bool operator==(const MacPasswordPrompt&) const = default;
};

// The unlock's question, which is also the dialog's default one.
MacPasswordPrompt macUnlockPrompt(const AppLocalizations& texts);
MacPasswordPrompt macRestartPrompt(const AppLocalizations& texts);

struct DisplayMacActionsDeps {
  std::string hostId;
  std::shared_ptr<const AppLocalizations> texts;
  // The connection's handle now; none while it is not connected.
  std::function<std::shared_ptr<SshHandle>()> currentHandle;
  // The connection's connector when it is an account machine connector.
  std::function<std::shared_ptr<AccountMachineConnector>()> accountConnector;
  // The account's devices; empty while they load or failed to.
  std::function<std::vector<AccountHost>()> accountHosts;
  // The user the host's configuration logs in as.
  std::function<std::string()> userName;
  // Asks the connection to try again at once, as the user would.
  std::function<void()> retryNow;
  // The password dialog: the text entered, none when dismissed. The text
  // is moved out of the dialog's one buffer, never copied.
  std::function<Task<std::optional<std::string>>(MacPasswordPrompt)> requestPassword;
  std::function<void(std::string)> warn;
  std::function<void(std::string)> confirm;
  // `restarting` or `unlocking` changed, or what the offers follow.
  std::function<void()> changed;
  // Where the restart finds sudo on the host.
  RestartCommandTools restartTools;
};

class DisplayMacActions {
 public:
  explicit DisplayMacActions(DisplayMacActionsDeps deps);
  ~DisplayMacActions();
  DisplayMacActions(const DisplayMacActions&) = delete;
  DisplayMacActions& operator=(const DisplayMacActions&) = delete;

  // Takes the handle, connector, user and retry from `connection` and the
  // devices from the account, and reports `changed` when either moves, since
  // both offers follow them.
  void watchConnection(ProviderContainer& container, std::shared_ptr<HostConnection> connection);

  // A connected handle, and a connector that can name the Mac's unlock
  // target (a Mac with remote login that reported its pre-boot key).
  bool canRestartMac() const;
  // An account machine connector, and this host's account device is a Mac
  // whose disk can be unlocked over SSH.
  bool unlockOffered() const;
  bool restarting() const { return restarting_; }
  bool unlocking() const { return unlocking_; }

  // Each ignores a press while its dialog is open or its run goes on; an
  // object gone before the end drops the outcome.
  Future<void> restartMac();
  Future<void> unlockFileVault();

 private:
  static Task<void> runRestart(WeakRef<DisplayMacActions> weak, std::shared_ptr<SshHandle> handle);
  static Task<void> runUnlock(WeakRef<DisplayMacActions> weak, std::shared_ptr<AccountMachineConnector> connector);
  bool loginItemOff() const;
  void notifyChanged();

  DisplayMacActionsDeps deps_;
  std::vector<ProviderSubscription> subscriptions_;
  ListenerRegistration connectionListener_;
  bool restartAsking_ = false;
  bool unlockAsking_ = false;
  bool restarting_ = false;
  bool unlocking_ = false;
  WeakRefFactory<DisplayMacActions> weak_{this};
};

}  // namespace vessa
