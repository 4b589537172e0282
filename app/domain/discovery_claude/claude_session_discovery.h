#pragma once

// Claude Code sessions of one project on a host: a cheap listing that stats
// the transcripts, and a bounded fetch of the changed ones (head, title
// lines, tail and recent exchange lines) turned into session refs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/session_activity.h"
#include "domain/discovery/session_index.h"

namespace vessa {

// What the fetch script reads of one transcript.
struct ClaudeFetchTarget {
  std::string path;
  std::int64_t size = 0;
  // Not indexed yet and untouched for over 7 days: a light fetch.
  bool isOld = false;
  // Known to be spawned: no entry-point probe.
  bool spawnedByAgent = false;
  // A title is known and the file grew little: no title grep.
  bool skipTitleScan = false;

  bool operator==(const ClaudeFetchTarget&) const = default;
};

// "/home/u/my.app" is "-home-u-my-app".
std::string claudeProjectDirName(std::string_view projectPath);
// A find over "$base" printing the project's Claude folders: its own and
// those of sessions started in its sub-folders ("/a/app/x" is "-a-app-x"),
// except the folders of the other projects among `knownProjectPaths`, nested
// or beside it, whose names begin the same ("/a/app-old" is "-a-app-old").
std::string claudeProjectDirectoriesFindCommand(std::string_view projectPath,
                                                const std::vector<std::string>& knownProjectPaths);
// `sinceSeconds` keeps only files modified at or after it.
std::string claudeListingCommand(std::string_view projectPath, const std::vector<std::string>& knownProjectPaths,
                                 const std::vector<AgentCliProfile>& profiles,
                                 std::optional<std::int64_t> sinceSeconds = std::nullopt);
// None when the listing did not finish.
std::optional<std::vector<ListedFile>> parseClaudeListing(std::string_view output);

// The fetch of a pending transcript, light or lean by what the index already
// holds of it (`entry`, none when not indexed yet).
ClaudeFetchTarget claudeFetchTargetFor(const PendingFetch& fetch, const SessionIndexEntry* entry, std::int64_t nowMs);
// Empty for no targets.
std::string claudeFetchSessionsCommand(const std::vector<ClaudeFetchTarget>& targets, bool exchangeProbe = true);
// One ref per well-formed file section; `now` judges staleness.
std::vector<AgentSessionRef> parseClaudeDiscovery(std::string_view output, Instant now);

// Working with no line for over 15 minutes reads completed.
SessionActivity demoteStaleWorking(const SessionActivity& activity, std::optional<Instant> tailLastTimestamp,
                                   Instant now);
// Entries the chat model does not classify count as work for 15 minutes.
SessionActivity reclassifyUnclassifiedTail(const SessionActivity& activity, std::optional<Instant> tailLastTimestamp,
                                           std::optional<Instant> lastPromptAt, std::optional<Instant> lastReplyAt,
                                           Instant now);

}  // namespace vessa
