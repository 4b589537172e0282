#pragma once

// Agent-independent host commands on one transcript file: its version, a
// fetch of its tail, a byte range, a live follow and a diagnostic probe, with
// the parsers of their output. Paths are absolute or begin with a literal
// "$HOME".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/transcripts/transcript_diagnostic.h"

namespace vessa {

// One observed state of a transcript file: size, "device:inode", mtime and
// up to 64 bytes at an offset tell an append from a rewrite.
struct SessionVersion {
  std::int64_t size = 0;
  std::string identity;
  std::optional<std::int64_t> mtime;
  // -1 when no fingerprint was asked for or came back.
  std::int64_t fingerprintOffset = -1;
  // Lower-case hex, two digits a byte.
  std::string fingerprint;

  bool operator==(const SessionVersion&) const = default;
};

struct SessionFetch {
  std::string content;
  std::optional<std::int64_t> size;
  bool truncatedHead = false;

  bool operator==(const SessionFetch&) const = default;
};

// `fingerprintOffset` -1 asks for no fingerprint.
std::string sessionVersionCommand(std::string_view path, std::int64_t fingerprintOffset);
std::optional<std::int64_t> parseSessionSize(std::string_view output);
// None when the file is missing or unreadable.
std::optional<SessionVersion> parseSessionVersion(std::string_view output);

// The raw bytes [offset, offset + count); 512 KiB for a count of 0 or less.
std::string tailRangeCommand(std::string_view path, std::int64_t byteCount, std::int64_t startOffset);
// What a follow knows of the file it continues: the identity it recorded
// and the fingerprint (lower-case hex) of the bytes from `fingerprintOffset`
// to the start offset. Empty or -1 when unknown.
struct FollowedFileCheck {
  std::string identity;
  std::int64_t fingerprintOffset = -1;
  std::string fingerprint;
};

// Every byte after `startOffset` and every byte appended later, until the
// channel's input is closed. Ends by itself when the file at the path is no
// longer the one it began with, shrinks below what it sent, or no longer
// holds the bytes it continues.
std::string tailFollowCommand(std::string_view path, std::int64_t startOffset, const FollowedFileCheck& check = {});

// The size and the last `byteCount` bytes.
std::string sessionFetchCommand(std::string_view path, std::int64_t byteCount);
// Without the content marker the whole output comes back as content, which
// the caller must not use.
SessionFetch parseSessionFetch(std::string_view output, std::int64_t requestedBytes);

// The tmux part runs only for an id of letters, digits, "_" and "-".
std::string transcriptDiagnosticCommand(std::string_view path, const std::optional<std::string>& sessionId);
TranscriptDiagnostic parseTranscriptDiagnostic(std::string_view output);

}  // namespace vessa
