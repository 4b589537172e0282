/*
 * Checks the wording of load progress and large-file hints, and the table of cases that decides
 * whether an editor moves on to a newly committed hash.
 */
#include "domain/file_preview/editor_load_policy.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(EditorLoadPolicy, progress_labels_and_large_file_hints_read_their_sizes) {
  EXPECT_EQ(editorLoadProgressLabel(0, 0), "0 B");
  // A total of 0 or -1 leaves only the loaded size; 1536 / 1024 gives the 1.5.
  EXPECT_EQ(editorLoadProgressLabel(1536, -1), "1.5 KB");
  EXPECT_EQ(editorLoadProgressLabel(1572864, 25165824), "1.5 MB of 24 MB");
  // One byte short of 64 * 1024 * 1024 still prints as 64 MB, so this pair shows that the memory
  // warning depends on the exact byte count and not on the rounded size.
  EXPECT_EQ(editorLargeFileHint(67108863),
            "This file is 64 MB. Opening it here can take a while on a slow connection.");
  EXPECT_EQ(editorLargeFileHint(67108864),
            "This file is 64 MB. Opening it here can take a while, and a file this large may not fit in memory "
            "on this device.");
}

TEST(EditorLoadPolicy, rebases_only_to_a_new_committed_hash_in_a_writable_view) {
  struct Case {
    const char* what;
    std::optional<std::string> rebasedTo, committed, baseline;
    bool readOnly;
    bool expected;
  };
  const Case cases[] = {
      {"a new commit", std::nullopt, "c", "b", false, true},
      {"a read-only view", std::nullopt, "c", "b", true, false},
      {"no committed hash", std::nullopt, std::nullopt, "b", false, false},
      {"the commit is the baseline", std::nullopt, "b", "b", false, false},
      {"already rebased to it", "c", "c", "b", false, false},
      {"rebased to an older one", "a", "c", "b", false, true},
      {"no baseline yet", std::nullopt, "c", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editorShouldRebaseToCommitted(c.rebasedTo, c.committed, c.baseline, c.readOnly), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vessa
