/*
 * Words the load progress and the large-file warning from byte counts, and decides when an editor
 * should move its base to the host's committed content.
 */
#include "domain/file_preview/editor_load_policy.h"

#include "domain/files/human_bytes.h"

namespace vessa {

std::string editorLoadProgressLabel(std::int64_t loaded, std::int64_t total) {
  if (total < 1) return humanBytes(loaded);
  return humanBytes(loaded) + " of " + humanBytes(total);
}

std::string editorLargeFileHint(std::int64_t size) {
  const std::string lead = "This file is " + humanBytes(size) + ". Opening it here can take a while";
  // The limit itself takes the memory warning: exactly 64 MiB (67108864 bytes) fails this test.
  if (size < kEditorMemoryHintBytes) return lead + " on a slow connection.";
  return lead + ", and a file this large may not fit in memory on this device.";
}

bool editorShouldRebaseToCommitted(const std::optional<std::string>& rebasedTo,
                                   const std::optional<std::string>& committed,
                                   const std::optional<std::string>& baseline, bool readOnly) {
  // An unset baseline or rebasedTo differs from any committed value, so neither blocks the rebase.
  return committed && !readOnly && committed != baseline && committed != rebasedTo;
}

}  // namespace vessa
