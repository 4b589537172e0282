#pragma once

// The one-line notice under a project's agent list that the last refresh
// failed although the host is connected, with a retry.

#include <functional>
#include <optional>

#include "core/providers/provider_container.h"
#include "domain/session_list/project_key.h"
#include "state/session_list/session_list_transport.h"

namespace vessa {

enum class RefreshToastNotice { failed };

// A finished refresh left a failure while the host is connected; a host
// that is not connected (or a dead link) has its own hints.
bool refreshFailureNoticeApplies(const SessionListTransport& transport);

struct RefreshToastShape {
  // Shown at full opacity, taking taps.
  bool applies = false;
  // What is drawn, also while fading out.
  std::optional<RefreshToastNotice> drawn;
  bool operator==(const RefreshToastShape&) const = default;
};

// The toast after `transport`; `lastShown` is kept so a notice that goes
// away fades out with its text.
RefreshToastShape foldRefreshToast(std::optional<RefreshToastNotice>& lastShown, const SessionListTransport& transport);

// Reloads the project's listing and asks for a manual refresh at once; a
// failure shows again in the transport state.
void retrySessionRefresh(ProviderContainer& container, const ProjectKey& key);

// The toast's state for one project at a time. Main loop only.
class SessionRefreshToastModel {
 public:
  using Changed = std::function<void()>;
  SessionRefreshToastModel(ProviderContainer& container, ProjectKey key, Changed changed);

  // Another project forgets the notice of the previous one.
  void setProject(ProjectKey key);
  const ProjectKey& project() const { return key_; }
  const RefreshToastShape& shape() const { return shape_; }
  // Only while the notice applies; a fading notice takes no taps.
  bool retry();

 private:
  void watch();
  void show(const SessionListTransport& transport);

  ProviderContainer& container_;
  ProjectKey key_;
  Changed changed_;
  std::optional<RefreshToastNotice> lastShown_;
  RefreshToastShape shape_;
  ProviderSubscription transport_;
};

}  // namespace vessa
