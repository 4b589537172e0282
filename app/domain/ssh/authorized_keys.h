#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// The managed section of ~/.ssh/authorized_keys: the begin marker, one device
// key line each, the end marker. Everything outside it belongs to the user.
// Texts here are bytes (one character per byte), so any content outside the
// section survives unchanged.
inline constexpr std::string_view kAuthorizedKeysBeginMarker = "# >>> vessa-link device keys >>>";
inline constexpr std::string_view kAuthorizedKeysEndMarker = "# <<< vessa-link device keys <<<";

// "\r\n" when the text holds it anywhere, else "\r" when it holds a carriage
// return, else "\n".
std::string_view authorizedKeysLineEnding(std::string_view text);

struct ManagedKeysSection {
  // Offset of the begin marker's line; none when the text has no section.
  std::optional<std::size_t> start;
  // Offset after the end marker's line ending.
  std::size_t end = 0;
  // The lines between the markers, trimmed; empty lines as empty strings.
  std::vector<std::string> lines;

  bool operator==(const ManagedKeysSection&) const = default;
};

// FormatError "Invalid managed markers" unless the text holds at most one
// section with both markers in order (markers compared on trimmed lines).
ManagedKeysSection findManagedKeysSection(std::string_view text);

// The canonical form of a device key line: "ssh-ed25519", the base64 of a
// well-formed Ed25519 blob and the comment, if any, with single spaces. None
// for options in front, another key type, a malformed blob, a control
// character anywhere (so a line break cannot smuggle in a second line) or a
// comment that is not UTF-8.
std::optional<std::string> canonicalAuthorizedKeyLine(std::string_view line);

// The new file text whose section holds exactly `lines` in canonical form, or
// no section when `lines` is empty. Without a section the new one is
// appended, after a line ending when the old text does not end with one.
// FormatError "Invalid managed markers" for old or new text whose markers do
// not parse; ArgumentError "Invalid device key line" for a line that
// canonicalAuthorizedKeyLine refuses.
std::string withManagedKeysSection(std::string_view oldText, const std::vector<std::string>& lines);

// The distinct canonical public key lines of the device rows (JSON objects
// with `public_key`, `revoked_at` and `session_alive`) that are neither
// revoked nor signed out, in order of first appearance; rows without a
// well-formed key give none.
std::vector<std::string> activeAuthorizedKeyLines(const std::vector<Json>& rows);
// How many active rows carry a public key that activeAuthorizedKeyLines
// refuses as malformed.
std::size_t refusedAuthorizedKeyRows(const std::vector<Json>& rows);

// The base64 key field of an authorized_keys line: the field after the
// first one that starts with "ssh-" or "ecdsa-" (leading options skipped),
// when it decodes as standard base64.
std::optional<std::string> authorizedKeyBlob(std::string_view line);

// The section of a file's text as the health report sees it.
struct ManagedKeysReport {
  bool hasSection = false;
  // authorizedKeyBlob of the section's lines that give one.
  std::set<std::string> blobs;

  bool operator==(const ManagedKeysReport&) const = default;
};
// InvalidDataError for text that is not UTF-8; FormatError "Invalid managed
// markers" as findManagedKeysSection.
ManagedKeysReport reportManagedKeys(std::string_view fileText);

}  // namespace vessa
