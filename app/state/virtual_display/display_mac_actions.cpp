/*
 * Runs the two actions that need the Mac's password, an authenticated restart and a disk unlock,
 * and tells when each can be offered. Both go the same way: a plain method checks the
 * preconditions and raises an "asking" flag, then a coroutine shows the dialog, swaps that flag
 * for a "running" one, makes the call and reports the outcome. The coroutines hold only a weak
 * reference to the object and look it up again after every wait. watchConnection supplies the
 * callbacks that read the live connection.
 */
#include "state/virtual_display/display_mac_actions.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "services/authenticated_restart/authenticated_restart.h"
#include "services/connection/account_machine_connector.h"
#include "services/connection/host_connection.h"
#include "services/connection/preboot_unlock.h"
#include "services/ssh/ssh_handle.h"
#include "state/hosts/account_hosts_provider.h"

namespace vessa {
namespace {

// The answer of the dialog, overwritten on every way out of the run: what
// the call took was moved, but a short text stays behind in the string's
// own inline buffer.
struct WipedAnswer {
  std::optional<std::string> text;
  WipedAnswer() = default;
  WipedAnswer(const WipedAnswer&) = delete;
  WipedAnswer& operator=(const WipedAnswer&) = delete;
  ~WipedAnswer() {
    // Moving the string out leaves the optional engaged, so this still reaches the moved-from
    // string and whatever its buffer holds.
    if (text) wipeSecret(*text);
  }
  // An empty password counts the same as a dismissed dialog.
  bool usable() const { return text && !text->empty(); }
};

// True only for an explicit boolean false: {"login_item": false} qualifies, while a missing state,
// a missing key, null or the string "false" does not.
bool reportsFalse(const std::optional<Json>& state, const char* key) {
  if (!state || !state->is_object()) return false;
  const auto found = state->find(key);
  return found != state->end() && found->is_boolean() && !found->get<bool>();
}

}  // namespace

MacPasswordPrompt macUnlockPrompt(const AppLocalizations& texts) {
  return MacPasswordPrompt{std::string(texts.displayUnlockMac()), std::string(texts.displayEnterMacPasswordGoes()),
                           std::string(texts.displayUnlock()), KitIcon::lockOpen};
}

MacPasswordPrompt macRestartPrompt(const AppLocalizations& texts) {
  return MacPasswordPrompt{std::string(texts.displayRestartReconnect()),
                           std::string(texts.displayRestartMacWithoutLosing()),
                           std::string(texts.displayRestartReconnect()), KitIcon::restartAlt};
}

DisplayMacActions::DisplayMacActions(DisplayMacActionsDeps deps) : deps_(std::move(deps)) {}

// Makes the weak references held by waiting coroutines come back null, so they end quietly when
// they resume.
DisplayMacActions::~DisplayMacActions() { weak_.invalidate(); }

// The connection must not be null, and the container must outlive these callbacks because one
// keeps a reference to it. The connection itself is held weakly, so the callbacks do not prolong
// its life; once it is gone they return null or empty, or do nothing.
void DisplayMacActions::watchConnection(ProviderContainer& container, std::shared_ptr<HostConnection> connection) {
  auto& deps = deps_;
  std::weak_ptr<HostConnection> weak = connection;
  deps.currentHandle = [weak]() -> std::shared_ptr<SshHandle> {
    const auto connection = weak.lock();
    return connection ? connection->currentHandle() : nullptr;
  };
  deps.accountConnector = [weak]() -> std::shared_ptr<AccountMachineConnector> {
    const auto connection = weak.lock();
    if (!connection) return nullptr;
    // Another kind of connector turns into null here, which makes both canRestartMac and
    // unlockOffered answer false.
    return std::dynamic_pointer_cast<AccountMachineConnector>(connection->connector());
  };
  deps.accountHosts = [&container]() -> std::vector<AccountHost> {
    const auto hosts = container.read(accountHostsProvider);
    const auto* list = hosts.valueOrNull();
    return list ? *list : std::vector<AccountHost>{};
  };
  deps.userName = [weak]() -> std::string {
    const auto connection = weak.lock();
    return connection ? connection->config().username : std::string();
  };
  deps.retryNow = [weak] {
    if (const auto connection = weak.lock()) connection->retryNow("user");
  };
  // Both the host list and the connection state feed the answers below, so a change in either is
  // passed on as a cue to ask again.
  subscriptions_.push_back(container.listen(accountHostsProvider, [this](const auto&, const auto&) { notifyChanged(); }));
  connectionListener_ = connection->state().addListener([this] { notifyChanged(); });
}


// Needs a live handle of one of two kinds and an account connector with an unlock target. A
// callback that was not set counts as a missing value.
bool DisplayMacActions::canRestartMac() const {
  const auto handle = deps_.currentHandle ? deps_.currentHandle() : nullptr;
  if (!handle) return false;
  if (handle->kind() != SshHandleKind::session && handle->kind() != SshHandleKind::local) return false;
  const auto connector = deps_.accountConnector ? deps_.accountConnector() : nullptr;
  return connector && connector->hasFileVaultUnlockTarget();
}

// Goes by the account's record of this host, not by an open SSH handle. A host absent from the
// list is not offered the unlock.
bool DisplayMacActions::unlockOffered() const {
  const auto connector = deps_.accountConnector ? deps_.accountConnector() : nullptr;
  if (!connector || !deps_.accountHosts) return false;
  const auto hosts = deps_.accountHosts();
  return std::any_of(hosts.begin(), hosts.end(), [this](const AccountHost& host) {
    return host.id == deps_.hostId && supportsFileVaultSshUnlock(host);
  });
}

bool DisplayMacActions::loginItemOff() const {
  if (!deps_.accountHosts) return false;
  const auto hosts = deps_.accountHosts();
  // Only a host that says it will not start at login is stopped; one that
  // says nothing may well come back.
  return std::any_of(hosts.begin(), hosts.end(), [this](const AccountHost& host) {
    return host.id == deps_.hostId && reportsFalse(host.setupState, "login_item");
  });
}

void DisplayMacActions::notifyChanged() {
  if (deps_.changed) deps_.changed();
}

Future<void> DisplayMacActions::restartMac() {
  // Two flags cover the whole run, one while the dialog is open and one during the restart, so a
  // second press at either stage gets an already finished future.
  if (restarting_ || restartAsking_ || !deps_.requestPassword) return Future<void>::fromValue();
  auto handle = deps_.currentHandle ? deps_.currentHandle() : nullptr;
  if (!handle) return Future<void>::fromValue();
  if (loginItemOff()) {
    if (deps_.warn) deps_.warn(std::string(deps_.texts->displayRestartNeedsStartAtLogin()));
    return Future<void>::fromValue();
  }
  // Raised before the task starts: if the task got as far as lowering it at once, raising it
  // afterwards would block every later restart.
  restartAsking_ = true;
  return runRestart(weak_.weakRef(), std::move(handle)).start();
}

// Takes a weak reference in place of this, as the object may be destroyed while the dialog or the
// restart is pending. The handle is the one current at the press, kept alive by the shared pointer
// for the whole run.
Task<void> DisplayMacActions::runRestart(WeakRef<DisplayMacActions> weak, std::shared_ptr<SshHandle> handle) {
  WipedAnswer password;
  try {
    auto asking = weak->deps_.requestPassword(macRestartPrompt(*weak->deps_.texts));
    password.text = co_await std::move(asking);
  } catch (...) {
    // A dialog that could not be shown counts as dismissed.
    logFailure("display", "Mac password dialog", std::current_exception());
  }
  auto* self = weak.get();
  if (self == nullptr) co_return;
  // Lowered before the answer is looked at, so a dismissed or failed dialog also lets the user try
  // again.
  self->restartAsking_ = false;
  if (!password.usable()) co_return;
  self->restarting_ = true;
  self->notifyChanged();
  bool accepted = true;
  try {
    auto userName = self->deps_.userName ? self->deps_.userName() : std::string();
    auto restarting =
        authenticatedRestart(std::move(handle), std::move(*password.text), std::move(userName), self->deps_.restartTools);
    co_await std::move(restarting);
  } catch (...) {
    // The one warning covers every cause; the error never holds the password.
    logFailure("display", "Mac restart", std::current_exception());
    accepted = false;
  }
  // The pointer from before the wait may be stale, so it is fetched anew before any member is
  // touched.
  self = weak.get();
  if (self == nullptr) co_return;
  self->restarting_ = false;
  self->notifyChanged();
  const auto& texts = *self->deps_.texts;
  if (accepted) {
    if (self->deps_.confirm) self->deps_.confirm(std::string(texts.displayRestartAuthorizedWaitingMac()));
  } else if (self->deps_.warn) {
    self->deps_.warn(std::string(texts.displayCouldnTAuthorizeRestart()));
  }
}

// Requires a connector but no SSH handle, so it can be started without an open session. Its flags
// are separate from the restart's, and neither action blocks the other.
Future<void> DisplayMacActions::unlockFileVault() {
  if (unlocking_ || unlockAsking_ || !deps_.requestPassword) return Future<void>::fromValue();
  auto connector = deps_.accountConnector ? deps_.accountConnector() : nullptr;
  if (!connector) return Future<void>::fromValue();
  unlockAsking_ = true;
  return runUnlock(weak_.weakRef(), std::move(connector)).start();
}

// Follows runRestart's pattern. Holding the connector by shared pointer keeps it alive through the
// dialog and the unlock, even if the connection lets go of it.
Task<void> DisplayMacActions::runUnlock(WeakRef<DisplayMacActions> weak,
                                        std::shared_ptr<AccountMachineConnector> connector) {
  WipedAnswer password;
  try {
    auto asking = weak->deps_.requestPassword(macUnlockPrompt(*weak->deps_.texts));
    password.text = co_await std::move(asking);
  } catch (...) {
    // A dialog that could not be shown counts as dismissed.
    logFailure("display", "Mac password dialog", std::current_exception());
  }
  auto* self = weak.get();
  if (self == nullptr) co_return;
  self->unlockAsking_ = false;
  if (!password.usable()) co_return;
  self->unlocking_ = true;
  self->notifyChanged();
  bool unlocked = true;
  try {
    auto unlocking = connector->unlockFileVault(std::move(*password.text));
    co_await std::move(unlocking);
  } catch (...) {
    logFailure("display", "Mac disk unlock", std::current_exception());
    unlocked = false;
  }
  self = weak.get();
  if (self == nullptr) co_return;
  const auto& texts = *self->deps_.texts;
  if (unlocked) {
    // A reconnect is requested only after a successful unlock; a failed one leaves the connection
    // alone and just warns.
    if (self->deps_.retryNow) self->deps_.retryNow();
    if (self->deps_.confirm) self->deps_.confirm(std::string(texts.displayMacUnlockedWaitingStartup()));
  } else if (self->deps_.warn) {
    self->deps_.warn(std::string(texts.displayCouldnTUnlockMac()));
  }
  self->unlocking_ = false;
  self->notifyChanged();
}

}  // namespace vessa
