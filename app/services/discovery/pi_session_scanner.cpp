/*
 * Lists and fetches Pi sessions on a host, each with one script sent through the SSH handle and
 * parsed on the shared worker pool. Two narrower calls build on these: one turns an unfinished
 * listing into an exception, the other fetches a single file and picks its session out of the
 * answer.
 */
#include "services/discovery/pi_session_scanner.h"

#include "core/base/errors.h"
#include "core/io/sh_command.h"
#include "core/async/worker_pool.h"
#include "domain/discovery_pi/pi_session_discovery.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

Task<std::optional<std::vector<ListedFile>>> listPiSessions(SshHandle& handle, PiListingRequest request) {
  const std::string script =
      piListingCommand(request.excludedPaths, request.profiles, request.projectPath, request.sinceEpochS);
  std::string output = co_await handle.run(shCommand(script));
  // The parser needs the project and excluded paths again, so the request is moved in once the
  // command has been built.
  auto parse = [output = std::move(output), request = std::move(request)] {
    return parsePiListing(output, request.projectPath, request.excludedPaths);
  };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

Task<std::vector<AgentSessionRef>> fetchPiSessions(SshHandle& handle, std::vector<ListedFile> entries,
                                                   bool exchangeProbe) {
  if (entries.empty()) co_return std::vector<AgentSessionRef>{};
  const std::string script = piFetchSessionsCommand(entries, exchangeProbe);
  std::string output = co_await handle.run(shCommand(script));
  auto parse = [output = std::move(output)] { return parsePiFetchedSessions(output); };
  co_return co_await WorkerPool::shared().run(std::move(parse));
}

Task<std::vector<ListedFile>> listPiSessionFiles(SshHandle& handle, std::string projectPath,
                                                 std::vector<std::string> excludedPaths,
                                                 std::vector<AgentCliProfile> profiles) {
  // sinceEpochS stays unset, so this listing passes no time limit.
  PiListingRequest request{.projectPath = std::move(projectPath),
                           .excludedPaths = std::move(excludedPaths),
                           .profiles = std::move(profiles)};
  auto files = co_await listPiSessions(handle, std::move(request));
  // An empty list passes through as a valid answer; only a missing one throws.
  if (!files) throw StateError("pi listing incomplete (no sentinel)");
  co_return std::move(*files);
}

Task<std::optional<AgentSessionRef>> fetchPiSession(SshHandle& handle, ListedFile file) {
  // A copy, because path and flavour are still needed for the match below.
  std::vector<ListedFile> entries{file};
  const auto sessions = co_await fetchPiSessions(handle, std::move(entries));
  // The fetch script takes an entry without a flavour for Pi.
  const PiFlavor flavor = file.piFlavor.value_or(PiFlavor::pi);
  for (const AgentSessionRef& session : sessions) {
    // The path alone is not enough, as the flavour must agree too. An unset flavour counts as Pi
    // on both sides, so a file without one matches a session marked Pi, but not one of another
    // flavour.
    if (session.filePath == file.path && session.piFlavor.value_or(PiFlavor::pi) == flavor) co_return session;
  }
  // Reached for an unfinished fetch as well, since that gives an empty list.
  co_return std::nullopt;
}

}  // namespace vessa
