/*
 * Checks when two sets of link callbacks count as the same. Lambdas cannot be compared with one
 * another, so the decision rests on the owner's identity and on which openers are set.
 */
#include "state/timeline/file_path_link_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

// Each call creates new closures, so two results with one identity are like a rebind by the same
// owner. Without withTask, openTask stays empty.
FilePathLinkCallbacks bound(std::string identity, bool withTask = true) {
  FilePathLinkCallbacks callbacks;
  callbacks.openPath = [](const std::string&, std::optional<int>, const FilePathOpenOptions&) {};
  if (withTask) callbacks.openTask = [](const std::string&) {};
  callbacks.openWebLink = [](const std::string&) {};
  callbacks.identity = std::move(identity);
  return callbacks;
}

TEST(FilePathLinkScopeCallbacks, a_rebind_by_the_same_owner_is_no_change_and_anything_else_is) {
  struct Case {
    std::string what;
    FilePathLinkCallbacks before;
    FilePathLinkCallbacks after;
    bool same;
  };
  // With openers set, an empty identity makes even alike sets differ, as nothing tells who bound
  // them. Two sets without openers are still the same.
  const std::vector<Case> cases = {
      {"same owner bound again", bound("timeline-1"), bound("timeline-1"), true},
      {"another owner", bound("timeline-1"), bound("timeline-2"), false},
      {"an opener dropped", bound("timeline-1"), bound("timeline-1", false), false},
      {"no identity to tell", bound(""), bound(""), false},
      {"none set either side", FilePathLinkCallbacks{}, FilePathLinkCallbacks{}, true},
      {"openers appear", FilePathLinkCallbacks{}, bound("timeline-1"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameFilePathLinkCallbacks(c.before, c.after), c.same) << c.what;
}

}  // namespace
}  // namespace vessa
