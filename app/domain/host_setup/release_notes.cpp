/*
 * Turns the release notes JSON into a sorted list, picks the entry for the running build, and
 * renders one entry as plain text. Parsing goes from the document text through
 * ReleaseNoteEntry::fromJson for each object, then sorts. The lookup returns the first match it
 * meets, so it relies on the order that parseReleaseNotes leaves behind.
 */
#include "domain/host_setup/release_notes.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <ostream>

#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

// from_chars takes a leading minus but no plus sign or blanks, and reports overflow as an error.
// The check on `stop` demands that the whole text was used: "264" gives 264, while "264b" stops at
// the b and gives none.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// An integer as it stands; anything else through its text, so "264" counts
// and 264.0 does not.
std::int64_t buildOf(const Json& object) {
  const auto found = object.find("build");
  if (found == object.end()) return 0;
  const Json& value = *found;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // A number above the signed range falls through to the text path below, where from_chars
    // overflows as well, so the build reads as 0 instead of wrapping to a negative one.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  const std::string text = value.is_string() ? value.get<std::string>() : toJsonText(value);
  return decimalInteger(text).value_or(0);
}

std::string textOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) throw FormatError(std::string("release note ") + key + " is not text");
  return found->get<std::string>();
}

// Text compares by UTF-16 code unit throughout the app.
bool greaterText(const std::string& a, const std::string& b) { return toUtf16(a) > toUtf16(b); }

}  // namespace

ReleaseNoteEntry ReleaseNoteEntry::fromJson(const Json& object) {
  return ReleaseNoteEntry{buildOf(object), textOf(object, "version"), textOf(object, "date"), textOf(object, "notes")};
}

std::string ReleaseNoteEntry::toString() const {
  return "ReleaseNoteEntry(" + std::to_string(build) + ", " + version + ", " + date + ")";
}

std::ostream& operator<<(std::ostream& out, const ReleaseNoteEntry& entry) { return out << entry.toString(); }

std::vector<ReleaseNoteEntry> parseReleaseNotes(std::string_view document) {
  const Json parsed = parseJson(document);
  std::vector<ReleaseNoteEntry> entries;
  if (!parsed.is_array()) return entries;
  entries.reserve(parsed.size());
  for (const Json& element : parsed) {
    if (element.is_object()) entries.push_back(ReleaseNoteEntry::fromJson(element));
  }
  // A stable sort keeps document order for entries equal in both build and version. Versions
  // compare as text, so "1.9" comes before "1.10".
  std::stable_sort(entries.begin(), entries.end(), [](const ReleaseNoteEntry& a, const ReleaseNoteEntry& b) {
    if (a.build != b.build) return a.build > b.build;
    return greaterText(a.version, b.version);
  });
  return entries;
}

std::optional<ReleaseNoteEntry> currentReleaseNote(const std::vector<ReleaseNoteEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.build == appBuildNumber) return entry;
  }
  // A second pass, so that a build match anywhere in the list wins over a version match nearer the
  // front.
  for (const auto& entry : entries) {
    if (entry.version == appVersion) return entry;
  }
  return std::nullopt;
}

// Empty date and notes drop their whole line, so an entry without either gives three lines: build,
// version and current build.
std::string formatReleaseNoteForCopy(const ReleaseNoteEntry& entry, bool isCurrent) {
  std::string text = "Build " + std::to_string(entry.build) + "\nVersion " + entry.version;
  if (!entry.date.empty()) text += "\nDate " + entry.date;
  text += std::string("\nCurrent build: ") + (isCurrent ? "Yes" : "No");
  if (!entry.notes.empty()) text += "\n" + entry.notes;
  return text;
}

}  // namespace vessa
