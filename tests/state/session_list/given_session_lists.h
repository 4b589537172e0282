/*
 * Stands in for the real session lists: a test sets a map on the GivenLists notifier, and the
 * family serves each project its entry as a stream.
 */
#pragma once

#include <map>

#include "core/providers/providers.h"
#include "state/session_list/prompt_notifications.h"

namespace vessa::test {

// The session lists a test gives each project; a project given none stays
// loading.
class GivenLists : public Notifier<std::map<ProjectKey, AgentSessionsResult>> {
 public:
  std::map<ProjectKey, AgentSessionsResult> build() override { return {}; }
};
inline const NotifierProvider<GivenLists> givenListsProvider("givenLists");

inline const AgentSessionsFamily givenSessionLists(
    "givenSessionLists",
    [](Ref ref, const ProjectKey& key) {
      // Watching the whole map rebuilds the stream when the map changes, so a list given later
      // ends the loading state.
      const auto lists = ref.watch(givenListsProvider);
      const auto found = lists->find(key);
      // Nothing is ever added to this controller, so its stream yields no value.
      if (found == lists->end()) return StreamController<AgentSessionsResult>().stream();
      return Stream<AgentSessionsResult>::fromValues({found->second});
    },
    {.autoDispose = true});

}  // namespace vessa::test
