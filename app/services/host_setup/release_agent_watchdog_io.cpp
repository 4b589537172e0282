#include "services/host_setup/release_agent_watchdog_io.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/process_runner.h"
#include "core/text/text_trim.h"

namespace vessa {
namespace {

constexpr char sessionScript[] = "scripts/release_agent_session.sh";

// The script is left alone when the wait ends, so the process's own limit
// only has to outlast any session script; GLib timers stop at 49 days.
constexpr Duration scriptLifetime = hours(24 * 40);

}  // namespace

ReleaseAgentWatchdog::ReleaseAgentWatchdog(EnvironmentLookup environment, Duration delay, Duration limit)
    : environment_(std::move(environment)), delay_(delay), limit_(limit) {}

std::optional<std::string> ReleaseAgentWatchdog::findRepository() const {
  std::vector<std::string> candidates;
  if (auto repo = environment_("VESSALINK_RELEASE_REPO"); repo && !repo->empty()) candidates.push_back(*repo);
  if (auto home = environment_("HOME"); home && !home->empty()) candidates.push_back(*home + "/Dev/VessaLink");
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::path(candidate) / sessionScript, error)) return candidate;
  }
  return std::nullopt;
}

Task<void> ReleaseAgentWatchdog::ensureAlive() {
  if (ran_) co_return;
  ran_ = true;
  auto repository = findRepository();
  if (!repository) co_return;
  co_await sleep(delay_);
  ProcessOptions options;
  options.argv = {"/bin/bash", sessionScript, "ensure"};
  options.workingDirectory = *repository;
  options.timeLimit = scriptLifetime;
  try {
    auto result = co_await withTimeout(runProcess(std::move(options)), limit_, "release agent script");
    std::string line = "ReleaseAgent watchdog: exit " + std::to_string(result.exitCode);
    auto output = trimWhiteSpace(result.standardOutput);
    if (!output.empty()) line += " - " + std::string(output);
    logLine(line);
  } catch (const TimeoutError&) {
    logLine("ReleaseAgent watchdog: timed out, leaving the session alone");
  } catch (const std::exception& error) {
    logLine(std::string("ReleaseAgent watchdog: skipped (") + error.what() + ")");
  }
}

Task<void> ensureReleaseAgentAlive() {
  static ReleaseAgentWatchdog watchdog([](const std::string& name) -> std::optional<std::string> {
    const char* value = g_getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
  co_await watchdog.ensureAlive();
}

void startReleaseAgentWatchdog() {
#ifdef VESSA_RELEASE_AGENT_WATCHDOG
  spawn(ensureReleaseAgentAlive(), "release agent watchdog");
#endif
}

}  // namespace vessa
