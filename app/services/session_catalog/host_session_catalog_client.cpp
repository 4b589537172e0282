#include "services/session_catalog/host_session_catalog_client.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/session_catalog/host_session_catalog_endpoint.h"
#include "services/session_catalog/catalog_line_reader.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

using EndpointResult = HostCatalogEndpoints::Probe;

Task<EndpointResult> readEndpoint(std::shared_ptr<SshHandle> handle) {
  try {
    const auto text = co_await withTimeout(handle->run(hostSessionCatalogEndpointReadCommand()),
                                           HostSessionCatalogClient::kStepLimit, "catalog endpoint read");
    co_return HostSessionCatalogEndpoint::tryParse(trimAsciiSpace(text));
  } catch (const AppError&) {
    // An unreachable host and a host without a catalog both mean no catalog now.
    co_return std::nullopt;
  }
}

Task<std::shared_ptr<ForwardChannel>> openForward(std::shared_ptr<SshHandle> handle, int port) {
  auto opening = handle->forward("127.0.0.1", port).start();
  try {
    co_return co_await withTimeout(opening, HostSessionCatalogClient::kStepLimit, "catalog forward");
  } catch (const TimeoutError&) {
    // A forward that opens after all is closed, not left open.
    opening.onCompleteWith([](const Future<std::shared_ptr<ForwardChannel>>& late) {
      if (!late.hasError()) late.value()->close();
    });
    throw;
  }
}

// The reply object, after at most two attempts. A failed forward, a late,
// oversized or malformed reply drops the cached endpoint, so the second
// attempt reads the file again (the host's application may have restarted).
Task<std::optional<Json>> exchange(std::shared_ptr<SshHandle> handle, std::string hostKey,
                                   std::shared_ptr<HostCatalogEndpoints> endpoints, CatalogRequest request) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    EndpointResult endpoint = endpoints->cached(hostKey);
    if (!endpoint) {
      const Future<EndpointResult> probe =
          endpoints->probeOnce(handle, hostKey, [&handle] { return readEndpoint(handle).start(); });
      endpoint = co_await probe;
      endpoints->remember(hostKey, endpoint);
    }
    if (!endpoint) co_return std::nullopt;

    std::shared_ptr<ForwardChannel> channel;
    std::optional<Json> reply;
    try {
      channel = co_await openForward(handle, endpoint->port);
      const auto line = toJsonText(catalogRequestToJson(request, endpoint->token)) + "\n";
      channel->sink().add(Bytes(line.begin(), line.end()));
      const auto replyLine = co_await withTimeout(readCatalogLine(channel->stream(), kCatalogReplyMaxBytes),
                                                  HostSessionCatalogClient::kStepLimit, "catalog reply");
      reply = parseJson(replyLine);
    } catch (const AppError&) {
      reply.reset();
    }
    if (channel) channel->close();
    if (reply) {
      if (!reply->is_object()) co_return std::nullopt;
      co_return reply;
    }
    endpoints->forgetIfStill(hostKey, *endpoint);
  }
  co_return std::nullopt;
}

template <class T>
Task<std::optional<T>> ask(std::shared_ptr<SshHandle> handle, std::string hostKey,
                           std::shared_ptr<HostCatalogEndpoints> endpoints, CatalogRequest request,
                           std::optional<T> (*decode)(const Json&)) {
  const auto reply =
      co_await exchange(std::move(handle), std::move(hostKey), std::move(endpoints), std::move(request));
  if (!reply) co_return std::nullopt;
  co_return decode(*reply);
}

template <class T>
Task<std::optional<T>> nothing() {
  co_return std::nullopt;
}

}  // namespace

std::optional<HostSessionCatalogEndpoint> HostCatalogEndpoints::cached(const std::string& hostKey) const {
  const auto found = endpoints_.find(hostKey);
  if (found == endpoints_.end()) return std::nullopt;
  return found->second;
}

void HostCatalogEndpoints::remember(const std::string& hostKey, Probe endpoint) {
  if (endpoint) {
    endpoints_[hostKey] = std::move(*endpoint);
  } else {
    endpoints_.erase(hostKey);
  }
}

void HostCatalogEndpoints::forgetIfStill(const std::string& hostKey, const HostSessionCatalogEndpoint& stale) {
  if (const auto found = endpoints_.find(hostKey); found != endpoints_.end() && found->second == stale) {
    endpoints_.erase(found);
  }
}

Future<HostCatalogEndpoints::Probe> HostCatalogEndpoints::probeOnce(const std::shared_ptr<SshHandle>& handle,
                                                                    const std::string& hostKey,
                                                                    const std::function<Future<Probe>()>& start) {
  if (const auto found = probes_.find(hostKey); found != probes_.end() && found->second.handle.lock() == handle) {
    return found->second.result;
  }
  const auto id = ++lastProbe_;
  auto result = start();
  probes_[hostKey] = RunningProbe{handle, result, id};
  result.onComplete([self = weakRefs_.weakRef(), hostKey, id] {
    if (!self) return;
    auto& probes = self->probes_;
    if (const auto found = probes.find(hostKey); found != probes.end() && found->second.id == id) probes.erase(found);
  });
  return result;
}

HostSessionCatalogClient::HostSessionCatalogClient(std::shared_ptr<SshHandle> handle, std::string hostKey,
                                                   std::shared_ptr<HostCatalogEndpoints> endpoints)
    : handle_(std::move(handle)), hostKey_(std::move(hostKey)), endpoints_(std::move(endpoints)) {}

Task<std::optional<SessionCatalogPage>> HostSessionCatalogClient::page(std::string projectPath, std::int64_t limit,
                                                                       std::optional<SessionCatalogCursor> after) const {
  return ask<SessionCatalogPage>(handle_, hostKey_, endpoints_,
                                 CatalogPageRequest{std::move(projectPath), limit, std::move(after)},
                                 &sessionCatalogPageFromJson);
}

Task<std::optional<SessionCatalogPage>> HostSessionCatalogClient::lookup(std::string projectPath,
                                                                         std::vector<std::string> ids) const {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (auto& id : ids) {
    if (kept.size() == kLookupMaxIds) break;
    if (id.empty() || !seen.insert(id).second) continue;
    kept.push_back(std::move(id));
  }
  if (kept.empty()) return nothing<SessionCatalogPage>();
  return ask<SessionCatalogPage>(handle_, hostKey_, endpoints_,
                                 CatalogLookupRequest{std::move(projectPath), std::move(kept)},
                                 &sessionCatalogPageFromJson);
}

Task<std::optional<SessionCatalogDelta>> HostSessionCatalogClient::delta(std::optional<SessionCatalogDeltaCursor> after,
                                                                         std::int64_t afterRevision) const {
  return ask<SessionCatalogDelta>(handle_, hostKey_, endpoints_,
                                  CatalogDeltaRequest{afterRevision, std::move(after), kDeltaLimit},
                                  &sessionCatalogDeltaFromJson);
}

Task<std::optional<SessionCatalogEntry>> HostSessionCatalogClient::touchPrompt(CatalogTouchRequest touch) const {
  return ask<SessionCatalogEntry>(handle_, hostKey_, endpoints_, std::move(touch), &sessionCatalogTouchFromJson);
}

Task<std::optional<ProjectCatalogSnapshot>> HostSessionCatalogClient::projects() const {
  return ask<ProjectCatalogSnapshot>(handle_, hostKey_, endpoints_, CatalogProjectsRequest{},
                                     &projectCatalogSnapshotFromJson);
}

}  // namespace vessa
