#include "domain/ssh/authorized_keys.h"
#include "core/text/ascii_text.h"

#include <algorithm>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/ssh/openssh_key.h"

namespace vessa {
namespace {

std::string_view trim(std::string_view text) { return trimAsciiSpace(text); }
std::vector<std::string_view> fieldsOf(std::string_view line) { return splitAsciiSpace(line); }

[[noreturn]] void failMarkers() { throw FormatError("Invalid managed markers"); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// C1 control characters count as invalid when `refuseControls` is set.
bool isUtf8(std::string_view text, bool refuseControls) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if (refuseControls && (lead < 0x20 || lead == 0x7F)) return false;
      ++at;
      continue;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = codePoint << 6 | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
    if (refuseControls && codePoint >= 0x80 && codePoint <= 0x9F) return false;
    at += length;
  }
  return true;
}

std::optional<std::string> stringMember(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A device signed out from elsewhere keeps its row but must lose its way in
// here as a revoked one does.
bool isActiveRow(const Json& row) {
  if (!row.is_object()) return false;
  auto revoked = row.find("revoked_at");
  if (revoked != row.end() && !revoked->is_null()) return false;
  auto alive = row.find("session_alive");
  return alive == row.end() || !alive->is_boolean() || alive->get<bool>();
}

}  // namespace

std::string_view authorizedKeysLineEnding(std::string_view text) {
  if (text.find("\r\n") != std::string_view::npos) return "\r\n";
  if (text.find('\r') != std::string_view::npos) return "\r";
  return "\n";
}

ManagedKeysSection findManagedKeysSection(std::string_view text) {
  ManagedKeysSection section;
  bool opened = false;
  bool open = false;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t contentEnd = lineStart;
    while (contentEnd < text.size() && text[contentEnd] != '\r' && text[contentEnd] != '\n') ++contentEnd;
    std::size_t lineEnd = contentEnd;
    if (lineEnd < text.size()) {
      lineEnd += text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1;
    }
    const auto line = trim(text.substr(lineStart, contentEnd - lineStart));
    if (line == kAuthorizedKeysBeginMarker) {
      if (opened) failMarkers();
      opened = open = true;
      section.start = lineStart;
    } else if (line == kAuthorizedKeysEndMarker) {
      if (!open) failMarkers();
      open = false;
      section.end = lineEnd;
    } else if (open) {
      section.lines.emplace_back(line);
    }
    lineStart = lineEnd;
  }
  if (open) failMarkers();
  return section;
}

std::optional<std::string> canonicalAuthorizedKeyLine(std::string_view line) {
  const auto trimmed = trim(line);
  // Tabs may separate fields; every other control character is refused.
  const bool hasControl = std::any_of(trimmed.begin(), trimmed.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
  if (hasControl) return std::nullopt;
  const auto fields = fieldsOf(trimmed);
  if (fields.size() < 2 || fields[0] != kSshEd25519KeyType) return std::nullopt;
  const auto blob = base64Decode(fields[1]);
  if (!blob) return std::nullopt;
  try {
    parseEd25519SshPublicBlob(*blob);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  std::string canonical(kSshEd25519KeyType);
  canonical += ' ';
  canonical += fields[1];
  for (std::size_t i = 2; i < fields.size(); ++i) {
    canonical += ' ';
    canonical += fields[i];
  }
  if (!isUtf8(canonical, true)) return std::nullopt;
  return canonical;
}

std::string withManagedKeysSection(std::string_view oldText, const std::vector<std::string>& lines) {
  std::vector<std::string> canonicalLines;
  canonicalLines.reserve(lines.size());
  for (const auto& line : lines) {
    auto canonical = canonicalAuthorizedKeyLine(line);
    if (!canonical) throw ArgumentError("Invalid device key line");
    canonicalLines.push_back(std::move(*canonical));
  }
  const auto section = findManagedKeysSection(oldText);
  const auto lineEnding = authorizedKeysLineEnding(oldText);

  std::string sectionText;
  if (!canonicalLines.empty()) {
    sectionText.append(kAuthorizedKeysBeginMarker).append(lineEnding);
    for (const auto& line : canonicalLines) sectionText.append(line).append(lineEnding);
    sectionText.append(kAuthorizedKeysEndMarker).append(lineEnding);
  }

  std::string newText;
  if (section.start) {
    newText.reserve(oldText.size() + sectionText.size());
    newText.append(oldText.substr(0, *section.start)).append(sectionText).append(oldText.substr(section.end));
  } else {
    newText.reserve(oldText.size() + lineEnding.size() + sectionText.size());
    newText.append(oldText);
    const bool endsWithBreak = !oldText.empty() && (oldText.back() == '\n' || oldText.back() == '\r');
    if (!oldText.empty() && !endsWithBreak && !sectionText.empty()) newText.append(lineEnding);
    newText.append(sectionText);
  }
  findManagedKeysSection(newText);
  return newText;
}

std::vector<std::string> activeAuthorizedKeyLines(const std::vector<Json>& rows) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    if (!isActiveRow(row)) continue;
    const auto publicKey = stringMember(row, "public_key");
    if (!publicKey) continue;
    auto canonical = canonicalAuthorizedKeyLine(*publicKey);
    if (canonical && std::find(lines.begin(), lines.end(), *canonical) == lines.end()) {
      lines.push_back(std::move(*canonical));
    }
  }
  return lines;
}

std::size_t refusedAuthorizedKeyRows(const std::vector<Json>& rows) {
  return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Json& row) {
    if (!isActiveRow(row)) return false;
    const auto publicKey = stringMember(row, "public_key");
    return publicKey && !trim(*publicKey).empty() && !canonicalAuthorizedKeyLine(*publicKey);
  }));
}

std::optional<std::string> authorizedKeyBlob(std::string_view line) {
  const auto fields = fieldsOf(line);
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    if (!fields[i].starts_with("ssh-") && !fields[i].starts_with("ecdsa-")) continue;
    if (!base64Decode(fields[i + 1])) return std::nullopt;
    return std::string(fields[i + 1]);
  }
  return std::nullopt;
}

ManagedKeysReport reportManagedKeys(std::string_view fileText) {
  if (!isUtf8(fileText, false)) throw InvalidDataError("authorized_keys is not UTF-8 text");
  const auto section = findManagedKeysSection(fileText);
  ManagedKeysReport report;
  report.hasSection = section.start.has_value();
  for (const auto& line : section.lines) {
    if (auto blob = authorizedKeyBlob(line)) report.blobs.insert(std::move(*blob));
  }
  return report;
}

}  // namespace vessa
