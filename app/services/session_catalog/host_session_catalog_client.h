#pragma once

// A device's way into a host's session catalog: the endpoint file is read
// over the host's link, each request goes through a forward of its own to the
// loopback port it names. Every call yields nothing on any failure; nothing
// is thrown.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/task.h"
#include "domain/session_catalog/host_catalog_protocol.h"

namespace vessa {

class SshHandle;

class HostSessionCatalogClient {
 public:
  // The limit of the endpoint read, of opening the forward and of the reply.
  static constexpr Duration kStepLimit = seconds(3);
  static constexpr std::size_t kLookupMaxIds = 200;
  static constexpr std::int64_t kDeltaLimit = 2000;

  // `hostKey` (the host's id) keys the endpoint and the probe that all
  // clients of the process share.
  HostSessionCatalogClient(std::shared_ptr<SshHandle> handle, std::string hostKey);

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

  // Forgets every cached endpoint and running probe of the process.
  static void resetSharedState();

 private:
  std::shared_ptr<SshHandle> handle_;
  std::string hostKey_;
};

}  // namespace vessa
