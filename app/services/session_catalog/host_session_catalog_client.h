#pragma once

// A device's way into a host's session catalog: the endpoint file is read
// over the host's link, each request goes through a forward of its own to the
// loopback port it names. Every call yields nothing on any failure; nothing
// is thrown.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/session_catalog/host_catalog_protocol.h"
#include "domain/session_catalog/host_session_catalog_endpoint.h"

namespace vessa {

class SshHandle;

// What the catalog clients of one owner share, per host key: the endpoint
// last read and the read still running, so that calls at once read the file
// once. Main loop only.
class HostCatalogEndpoints {
 public:
  using Probe = std::optional<HostSessionCatalogEndpoint>;

  std::optional<HostSessionCatalogEndpoint> cached(const std::string& hostKey) const;
  void remember(const std::string& hostKey, Probe endpoint);
  // Only while `stale` is still the one cached: another call may have cached
  // a newer endpoint meanwhile.
  void forgetIfStill(const std::string& hostKey, const HostSessionCatalogEndpoint& stale);
  // The read running over the same link, else a new one from `start`.
  Future<Probe> probeOnce(const std::shared_ptr<SshHandle>& handle, const std::string& hostKey,
                          const std::function<Future<Probe>()>& start);

 private:
  struct RunningProbe {
    // Only calls through the same link join it; weak, so a new link at the
    // address of a gone one is not taken for it.
    std::weak_ptr<SshHandle> handle;
    Future<Probe> result;
    std::uint64_t id = 0;
  };

  std::unordered_map<std::string, HostSessionCatalogEndpoint> endpoints_;
  std::unordered_map<std::string, RunningProbe> probes_;
  std::uint64_t lastProbe_ = 0;
  // Last: a read that ends after the owner is gone finds nothing to clear.
  WeakRefFactory<HostCatalogEndpoints> weakRefs_{this};
};

class HostSessionCatalogClient {
 public:
  // The limit of the endpoint read, of opening the forward and of the reply.
  static constexpr Duration kStepLimit = seconds(3);
  static constexpr std::size_t kLookupMaxIds = 200;
  static constexpr std::int64_t kDeltaLimit = 2000;

  // `hostKey` (the host's id) keys the endpoint and the probe in
  // `endpoints`, which every client of the owner shares.
  HostSessionCatalogClient(std::shared_ptr<SshHandle> handle, std::string hostKey,
                           std::shared_ptr<HostCatalogEndpoints> endpoints);

  Task<std::optional<SessionCatalogPage>> page(std::string projectPath, std::int64_t limit,
                                               std::optional<SessionCatalogCursor> after = {}) const;
  // The project's live sessions among `ids`: empty ids dropped, each once, the
  // first 200; no request when none is left.
  Task<std::optional<SessionCatalogPage>> lookup(std::string projectPath, std::vector<std::string> ids) const;
  Task<std::optional<SessionCatalogDelta>> delta(std::optional<SessionCatalogDeltaCursor> after,
                                                 std::int64_t afterRevision) const;
  // The touched entry; none also when the catalog has no such live session.
  Task<std::optional<SessionCatalogEntry>> touchPrompt(CatalogTouchRequest touch) const;
  Task<std::optional<ProjectCatalogSnapshot>> projects() const;

 private:
  std::shared_ptr<SshHandle> handle_;
  std::string hostKey_;
  std::shared_ptr<HostCatalogEndpoints> endpoints_;
};

}  // namespace vessa
