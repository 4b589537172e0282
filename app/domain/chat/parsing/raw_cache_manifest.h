#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

enum class AgentKind;

// Which host bytes a stored transcript copy holds and how far they were
// checked against the host. Offsets are host file offsets.
struct RawCacheManifest {
  std::int64_t schemaVersion = 2;
  std::int64_t generation = 0;
  std::string identity;
  std::int64_t size = 0;
  std::int64_t verifiedLength = 0;
  std::int64_t startOffset = 0;
  std::int64_t endOffset = 0;
  std::int64_t verifiedStartOffset = 0;
  std::int64_t verifiedEndOffset = 0;
  bool startIsLineBoundary = true;
  std::int64_t fingerprintOffset = -1;
  std::string fingerprint;
  std::int64_t lastAccessMs = 0;

  bool operator==(const RawCacheManifest&) const = default;

  // Schema 1 stored no window; its bytes start at host offset 0.
  RawCacheManifest forStorageLength(std::int64_t diskLength) const;
};

RawCacheManifest defaultManifest();

// Compact JSON with the keys in their fixed order.
std::string encodeRawCacheManifest(const RawCacheManifest& manifest);
// Nothing for text that is not a JSON object or that holds a value of the
// wrong type: such a manifest cannot describe the stored bytes, so it counts
// as absent.
std::optional<RawCacheManifest> decodeRawCacheManifest(std::string_view text);

inline constexpr std::int64_t kRawFingerprintBytes = 64;

// Where the fingerprint of the window [start, end) begins; -1 for an empty one.
std::int64_t fingerprintOffsetFor(std::int64_t start, std::int64_t end);
std::string rawFingerprintHex(std::string_view bytes);

// The manifest agrees with the bytes on disk; `fingerprint` and
// `fingerprintOffset` are the ones just read from disk over the manifest's window.
bool rawCacheStorageIsValid(std::string_view fingerprint, std::int64_t fingerprintOffset,
                            const RawCacheManifest& manifest, bool hasManifest, std::int64_t diskLength);

std::string chatCacheKey(AgentKind agent, std::string_view transcriptPath, std::string_view hostId);

// The name both files of a key start with: the key's base64url text, or, when
// that would not fit a file name, its SHA-256 with a ".h" that no base64url
// name contains.
std::string rawCacheBaseName(std::string_view key);

}  // namespace vessa
