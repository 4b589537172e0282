#pragma once

// What each host says about screen access (broker, grants, skill files),
// and the screen access sheet's rules and toggle. GTK-free.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/virtual_display/host_screen_access.h"

namespace vessa {

class AppLocalizations;
class SnackBarSlot;
class SshHandle;

// The last probe of one host, or none. The first watcher probes the host
// once its link is up, so a chat's footer can offer the screen entry; a
// probe that found the broker is kept for the whole run, so a chat opened
// again shows it at once. Refresh probes again and publishes a result;
// without a link nothing changes.
class HostScreenAccessStatusNotifier : public AsyncNotifier<std::optional<HostScreenAccessProbe>> {
 public:
  explicit HostScreenAccessStatusNotifier(std::string hostId) : hostId_(std::move(hostId)) {}
  Task<std::optional<HostScreenAccessProbe>> build() override;
  Task<std::optional<HostScreenAccessProbe>> refresh();

 private:
  std::string hostId_;
};
extern const ProviderFamily<AsyncNotifierProvider<HostScreenAccessStatusNotifier>, std::string>
    hostScreenAccessStatusProvider;
// The probe the provider holds now: none while the first probe runs.
std::optional<HostScreenAccessProbe> publishedProbe(const AsyncValue<std::optional<HostScreenAccessProbe>>& value);

// The grant name a session may carry: its name when valid, else none.
std::optional<std::string> screenAccessGrantName(const std::optional<std::string>& sessionName);

struct ScreenAccessSheetInputs {
  std::string hostId;
  std::optional<std::string> sessionId;
  std::optional<std::string> sessionToken;
  std::optional<std::string> sessionName;
  std::optional<std::string> agentLabel;
};

// The two rows of the sheet as they read now.
struct ScreenAccessSheetView {
  bool screenRecordingAllowed = false;
  std::string permissionStatus;
  std::string permissionDetail;
  std::string accessDescription;
  std::optional<std::string> accessNote;
  bool switchOn = false;
  bool switchEnabled = false;
  bool busy = false;
};

class ScreenAccessSheetModel {
 public:
  using HandleSource = std::function<Task<std::shared_ptr<SshHandle>>()>;
  // `setDefault` stores the host's default; `refresh` probes the host again.
  ScreenAccessSheetModel(std::shared_ptr<const AppLocalizations> texts, ScreenAccessSheetInputs inputs,
                         HandleSource handles, std::function<Task<void>(bool)> setDefault,
                         std::function<Task<void>()> refresh, SnackBarSlot& bars);
  ~ScreenAccessSheetModel();

  ScreenAccessSheetView view(const std::optional<HostScreenAccessProbe>& probe, bool hostDefault,
                             const std::optional<std::string>& hostName) const;
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
  void close() {
    closed_ = true;
    weak_.invalidate();
  }
  // Stores the default, then writes or removes the session's grant and the
  // skill; the switch then shows what the host reports.
  Task<void> toggle(bool enabled);

  bool canGrant() const { return inputs_.sessionToken || grantName_; }

 private:
  std::shared_ptr<const AppLocalizations> texts_;
  ScreenAccessSheetInputs inputs_;
  std::optional<std::string> grantName_;
  HandleSource handles_;
  std::function<Task<void>(bool)> setDefault_;
  std::function<Task<void>()> refresh_;
  SnackBarSlot& bars_;
  std::function<void()> onChanged_;
  bool busy_ = false;
  bool closed_ = false;
  WeakRefFactory<ScreenAccessSheetModel> weak_{this};
};

}  // namespace vessa
