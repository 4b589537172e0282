#pragma once

// The release notes shipped with the app: a JSON array of builds with their
// notes, shown newest first.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

struct ReleaseNoteEntry {
  std::int64_t build = 0;
  std::string version;
  // As the document writes it; never parsed.
  std::string date;
  // May span several lines.
  std::string notes;

  // `object` is one element of the document. A build that is neither an
  // integer nor the text of one reads as 0; a version, date or notes that is
  // present, not null and not text is a FormatError.
  static ReleaseNoteEntry fromJson(const Json& object);

  // Build, version and date; the notes are left out so the text stays one line.
  std::string toString() const;
  bool operator==(const ReleaseNoteEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ReleaseNoteEntry& entry);

// Higher builds first, equal builds by version, greater first. A FormatError
// when the text is not JSON or an entry is; a document that is not an array
// has no entries, and elements that are not objects are skipped.
std::vector<ReleaseNoteEntry> parseReleaseNotes(std::string_view document);

// The first entry of the running build's number, else the first of its
// version: a document may carry the version before the build is numbered.
std::optional<ReleaseNoteEntry> currentReleaseNote(const std::vector<ReleaseNoteEntry>& entries);

// The plain text a copied note puts on the clipboard; the labels are fixed
// English and do not go through the message catalogue.
std::string formatReleaseNoteForCopy(const ReleaseNoteEntry& entry, bool isCurrent);

}  // namespace vessa
