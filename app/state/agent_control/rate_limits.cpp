#include "state/agent_control/rate_limits.h"

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/io/sh_command.h"
#include "core/async/timer.h"
#include "domain/agent_control/rate_limit_commands.h"
#include "state/connection/host_handle.h"
#include "state/agent_control/vendor_endpoints_provider.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {
namespace {

// Holds the handle until its run ends, also when a sibling run failed first.
Task<std::string> runOn(std::shared_ptr<SshHandle> handle, std::string script) {
  co_return co_await handle->run(shCommand(script));
}

}  // namespace

std::optional<HostUsageLimits> RateLimitsCache::lastFor(const std::string& hostId) const {
  auto found = byHost_.find(hostId);
  if (found == byHost_.end()) return std::nullopt;
  return found->second;
}

void RateLimitsCache::put(const std::string& hostId, HostUsageLimits limits) {
  byHost_.insert_or_assign(hostId, std::move(limits));
}

Task<HostUsageLimits> readHostUsageLimits(Ref ref, const std::string& hostId) {
  auto link = std::make_shared<KeepAliveLink>(ref.keepAlive());
  auto release = std::make_shared<Timer>(Timer::oneShot(seconds(60), [link] { link->close(); }));
  ref.onDispose([release] { release->cancel(); });
  auto cache = ref.read(rateLimitsCacheProvider);
  auto handle = co_await currentHostHandle(ref.watch(connectionManagerProvider), hostId);
  if (!handle) throw StateError(hostNotConnectedText());

  const UsageEndpoints endpoints = ref.read(vendorEndpointsProvider)->usage;
  auto claudeRun = runOn(handle, claudeUsageCommand(endpoints)).start();
  auto zaiRun = runOn(handle, zaiUsageCommand(endpoints)).start();
  auto codexRun = runOn(handle, codexRateLimitScanCommand()).start();
  auto claudeOutput = co_await claudeRun;
  auto zaiOutput = co_await zaiRun;
  auto codexOutput = co_await codexRun;

  auto claude = parseClaudeUsage(claudeOutput);
  auto zai = parseZaiUsage(zaiOutput);
  HostUsageLimits limits{std::move(claude.snapshot), std::move(claude.error),
                         parseCodexRateLimits(codexOutput, EventLoop::current().clock().now()),
                         std::move(zai.snapshot), std::move(zai.error)};
  cache->put(hostId, limits);
  co_return limits;
}

const Provider<RateLimitsCache> rateLimitsCacheProvider("rateLimitsCache",
                                                               [](Ref) { return std::make_shared<RateLimitsCache>(); });
const ProviderFamily<FutureProvider<HostUsageLimits>, std::string> rateLimitsProvider(
    "rateLimits", readHostUsageLimits, {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
