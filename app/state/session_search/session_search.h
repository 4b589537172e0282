#pragma once

// What the session search field, the list and the frame share: each
// project's query, whether a search field has the focus, and the search of a
// project's transcripts on its host.

#include <map>
#include <memory>
#include <string>

#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/session_list/project_key.h"
#include "domain/session_search/session_search.h"

namespace vessa {

// A project without an entry has the empty query.
class SessionSearchQueryNotifier : public Notifier<std::map<ProjectKey, std::string>> {
 public:
  std::map<ProjectKey, std::string> build() override { return {}; }
  // Trimmed; a blank text removes the project's entry.
  void set(const ProjectKey& key, std::string_view text);
};
extern const NotifierProvider<SessionSearchQueryNotifier> sessionSearchQueryProvider;

class SessionSearchFocusNotifier : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void set(bool focused) {
    if (focused != state()) setState(focused);
  }
};
extern const NotifierProvider<SessionSearchFocusNotifier> sessionSearchFocusProvider;

struct SessionSearchRequest {
  ProjectKey project;
  std::string query;

  bool operator==(const SessionSearchRequest&) const = default;
  std::size_t hash() const {
    std::size_t seed = project.hash();
    hashCombine(seed, std::hash<std::string>()(query));
    return seed;
  }
};

inline constexpr Duration kSessionSearchConnectWait = seconds(35);
inline constexpr Duration kSessionSearchLimit = seconds(45);

// Runs again when the projects change. Fails with HostNotConnectedError
// without a link after the wait, with a time-out after 45 s, and when the
// host's output stops before its final marker.
Task<SessionSearchResults> searchSessions(Ref ref, const SessionSearchRequest& request);
extern const ProviderFamily<FutureProvider<SessionSearchResults>, SessionSearchRequest> sessionSearchRequestResultsProvider;

}  // namespace vessa
