/*
 * Describes stored transcript bytes by a manifest, reads and writes it as JSON, and decides
 * whether it still fits the bytes on disk. Decoding fills in defaults for absent fields and gives
 * schema 1 a window that starts at 0. rawCacheStorageIsValid then compares window, lengths and
 * fingerprint with what was read from disk. The key functions at the end turn host, agent and path
 * into a file name.
 */
#include "domain/chat/parsing/raw_cache_manifest.h"

#include <algorithm>
#include <cmath>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "domain/devices/device_envelope_crypto.h"

namespace vessa {
namespace {

// The longest file name of a key is its base name plus ".meta.json.next";
// file systems refuse names past 255 bytes.
constexpr std::size_t kMaxBaseNameBytes = 255 - std::string_view(".meta.json.next").size();

// Thrown by the two readers below and caught in decodeRawCacheManifest, so one bad field rejects
// the whole manifest.
struct WrongType {};

std::optional<std::int64_t> numberAt(const Json& object, const char* key) {
  auto it = object.find(key);
  // An absent key and a null read the same, which lets the caller choose the default.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) throw WrongType{};
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_float()) {
    // The fraction is cut off toward zero: 12.7 reads 12. The bound of 9.2e18 lies just below the
    // largest 64-bit value, so the cast cannot overflow.
    double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) throw WrongType{};
    return static_cast<std::int64_t>(value);
  }
  throw WrongType{};
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw WrongType{};
  return it->get<std::string>();
}

}  // namespace

RawCacheManifest RawCacheManifest::forStorageLength(std::int64_t diskLength) const {
  if (schemaVersion >= 2) return *this;
  RawCacheManifest view = *this;
  view.startOffset = 0;
  view.endOffset = diskLength;
  view.verifiedStartOffset = 0;
  // The verified part cannot reach past the stored bytes: a verifiedLength of 500 with 300 bytes
  // on disk gives an end of 300.
  view.verifiedEndOffset = std::clamp<std::int64_t>(verifiedLength, 0, diskLength);
  return view;
}

RawCacheManifest defaultManifest() { return RawCacheManifest{}; }

std::string encodeRawCacheManifest(const RawCacheManifest& manifest) {
  Json json = Json::object();
  json["schemaVersion"] = manifest.schemaVersion;
  json["generation"] = manifest.generation;
  json["identity"] = manifest.identity;
  json["size"] = manifest.size;
  json["verifiedLength"] = manifest.verifiedLength;
  json["startOffset"] = manifest.startOffset;
  json["endOffset"] = manifest.endOffset;
  json["verifiedStartOffset"] = manifest.verifiedStartOffset;
  json["verifiedEndOffset"] = manifest.verifiedEndOffset;
  json["startIsLineBoundary"] = manifest.startIsLineBoundary;
  json["fingerprintOffset"] = manifest.fingerprintOffset;
  json["fingerprint"] = manifest.fingerprint;
  json["lastAccessMs"] = manifest.lastAccessMs;
  return toJsonText(json);
}

std::optional<RawCacheManifest> decodeRawCacheManifest(std::string_view text) {
  Json json;
  try {
    json = parseJson(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  try {
    RawCacheManifest manifest;
    // A text without a version is taken as schema 1, not as the struct's default of 2.
    manifest.schemaVersion = numberAt(json, "schemaVersion").value_or(1);
    manifest.generation = numberAt(json, "generation").value_or(0);
    manifest.identity = stringAt(json, "identity").value_or("");
    manifest.size = numberAt(json, "size").value_or(0);
    manifest.verifiedLength = numberAt(json, "verifiedLength").value_or(0);
    auto startOffset = numberAt(json, "startOffset");
    auto endOffset = numberAt(json, "endOffset");
    auto verifiedStartOffset = numberAt(json, "verifiedStartOffset");
    auto verifiedEndOffset = numberAt(json, "verifiedEndOffset");
    auto lineBoundary = json.find("startIsLineBoundary");
    // Unlike the other fields, a value of the wrong type does not reject the manifest here; it
    // reads as false.
    bool startIsLineBoundary = lineBoundary != json.end() && lineBoundary->is_boolean() && lineBoundary->get<bool>();
    if (manifest.schemaVersion >= 2) {
      manifest.startOffset = startOffset.value_or(0);
      manifest.endOffset = endOffset.value_or(manifest.verifiedLength);
      manifest.verifiedStartOffset = verifiedStartOffset.value_or(0);
      manifest.verifiedEndOffset = verifiedEndOffset.value_or(manifest.verifiedLength);
      manifest.startIsLineBoundary = startIsLineBoundary;
    } else {
      // Offsets found in a schema 1 text are ignored, though a wrong type in one has already
      // rejected it above. The end is only the verified length until forStorageLength puts in the
      // length on disk.
      manifest.startOffset = 0;
      manifest.endOffset = manifest.verifiedLength;
      manifest.verifiedStartOffset = 0;
      manifest.verifiedEndOffset = manifest.verifiedLength;
      manifest.startIsLineBoundary = true;
    }
    manifest.fingerprintOffset = numberAt(json, "fingerprintOffset").value_or(-1);
    manifest.fingerprint = stringAt(json, "fingerprint").value_or("");
    manifest.lastAccessMs = numberAt(json, "lastAccessMs").value_or(0);
    return manifest;
  } catch (const WrongType&) {
    return std::nullopt;
  }
}

std::int64_t fingerprintOffsetFor(std::int64_t start, std::int64_t end) {
  if (start >= end) return -1;
  // The fingerprint covers the last 64 bytes, or the whole window if it is shorter: [0, 1000)
  // gives 936 and [100, 140) gives 100.
  if (end - start <= kRawFingerprintBytes) return start;
  return end - kRawFingerprintBytes;
}

std::string rawFingerprintHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into digits.
  for (unsigned char byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0f]);
  }
  return hex;
}

bool rawCacheStorageIsValid(std::string_view fingerprint, std::int64_t fingerprintOffset,
                            const RawCacheManifest& manifest, bool hasManifest, std::int64_t diskLength) {
  if (!hasManifest) return true;
  const auto& m = manifest;
  if (m.schemaVersion != 1 && m.schemaVersion != 2) return false;
  // The window must be exactly as long as the stored bytes. A schema 1 manifest whose file is
  // longer than its verified length fails here unless forStorageLength was applied first.
  if (m.startOffset < 0 || m.startOffset > m.endOffset || m.endOffset - m.startOffset != diskLength) return false;
  if (m.schemaVersion == 2 && diskLength != m.verifiedLength) return false;
  if (m.size < m.endOffset) return false;
  if (!(m.startOffset <= m.verifiedStartOffset && m.verifiedStartOffset <= m.verifiedEndOffset &&
        m.verifiedEndOffset <= m.endOffset)) {
    return false;
  }
  // The offset is worked out anew from the window, and both the one read from disk and the one in
  // the manifest must equal it. For an empty window all three are -1.
  auto expectedOffset = fingerprintOffsetFor(m.startOffset, m.endOffset);
  return fingerprintOffset == expectedOffset && m.fingerprintOffset == expectedOffset &&
         fingerprint == m.fingerprint;
}

std::string chatCacheKey(AgentKind agent, std::string_view transcriptPath, std::string_view hostId) {
  std::string key(hostId);
  key += '|';
  key += enumName(agent);
  key += '|';
  key += transcriptPath;
  return key;
}

std::string rawCacheBaseName(std::string_view key) {
  auto name = base64UrlEncode(key, true);
  // The limit is 240 characters, since the suffix takes 15 of the 255. Base64 turns 3 bytes into 4
  // characters, so keys of up to 180 bytes keep this form; longer ones get a hash name of 66
  // characters.
  if (name.size() <= kMaxBaseNameBytes) return name;
  return seal_crypto::sha256Hex(key) + ".h";
}

}  // namespace vessa
