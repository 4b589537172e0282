#pragma once

// What the links in one chat's timeline look up and open: the sessions and
// Codex jobs the chat started, from its project's session list, and the
// openers of paths, web links, Codex tasks, threads and rollouts. Main loop
// only.

#include <functional>
#include <memory>
#include <string>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/session_list/project_key.h"
#include "l10n/l10n_context.h"
#include "state/chat_links/spawn_lookups.h"
#include "state/timeline/file_path_link_scope.h"

namespace vessa {

struct OpenTab;
class CodexLinkOpener;

class TimelineLinks {
 public:
  // `rebuild` asks for a build when what the chat started changes.
  TimelineLinks(ProviderContainer& container, L10nContext l10n, std::function<void()> rebuild);
  ~TimelineLinks();
  TimelineLinks(const TimelineLinks&) = delete;
  TimelineLinks& operator=(const TimelineLinks&) = delete;

  // The tab, session and host shown now, as the links read them when they
  // open and when the session list changes.
  void setShown(std::shared_ptr<const OpenTab> tab, std::string sessionId, std::string hostId);
  // Follows the session list of the tab's project from now on; without a
  // project there is nothing to look in.
  void follow();

  const SpawnLookupSources& sources() const { return sources_; }
  const SpawnLookups& lookups() const { return lookups_; }

  // Paths open in the project's file dock, web links in the browser, Codex
  // tasks and rollouts as sessions. Needs a tab; bound under one identity
  // per transcript, so a rebuild binds the same openers again.
  FilePathLinkCallbacks openers(const std::string& transcriptPath);
  void openCodexThread(const std::string& threadId);

 private:
  void read();
  ProjectKey projectKey() const;
  CodexLinkOpener& codexLinks();

  ProviderContainer& container_;
  L10nContext l10n_;
  std::function<void()> rebuild_;
  std::shared_ptr<const OpenTab> tab_;
  std::string sessionId_;
  std::string hostId_;
  SpawnLookupSources sources_;
  SpawnLookups lookups_;
  ProviderSubscription spawnedSub_, byAgentSub_, byTaskSub_, codexJobsSub_;
  std::unique_ptr<CodexLinkOpener> codexLinks_;
  WeakRefFactory<TimelineLinks> weakRefs_{this};
};

}  // namespace vessa
