#include "domain/virtual_display/mac_app_catalogue.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_set>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/virtual_display/mac_app_scripts.h"

namespace vessa {
namespace {

// LF, CR LF and a lone CR all end a line; no empty line after a final break.
std::vector<std::string_view> macOutputLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n' && text[at] != '\r') continue;
    lines.push_back(text.substr(start, at - start));
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string_view> macOutputPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

bool isMdlsBlank(char c) { return c == ' ' || c == '\t'; }

// "…/Name.app -----" or "…/Name.app:" name the file the next lines are about.
std::optional<std::string_view> mdlsHeaderPath(std::string_view line) {
  std::size_t dashes = 0;
  while (dashes < line.size() && line[line.size() - 1 - dashes] == '-') ++dashes;
  if (dashes >= 5 && dashes < line.size() && isMdlsBlank(line[line.size() - 1 - dashes])) {
    const auto path = line.substr(0, line.size() - dashes - 1);
    if (path.size() > 4 && path.ends_with(".app")) return path;
  }
  if (line.ends_with(".app:") && line.size() > 5) return line.substr(0, line.size() - 1);
  return std::nullopt;
}

enum class MdlsAttribute { bundleId, displayName, lastUsed };

struct AttributeLine {
  MdlsAttribute attribute;
  std::string_view value;
};

std::optional<AttributeLine> mdlsAttributeLine(std::string_view line) {
  static constexpr std::pair<std::string_view, MdlsAttribute> names[] = {
      {"kMDItemCFBundleIdentifier", MdlsAttribute::bundleId},
      {"kMDItemDisplayName", MdlsAttribute::displayName},
      {"kMDItemLastUsedDate", MdlsAttribute::lastUsed},
  };
  for (const auto& [name, attribute] : names) {
    if (!line.starts_with(name)) continue;
    std::size_t at = name.size();
    while (at < line.size() && isMdlsBlank(line[at])) ++at;
    if (at >= line.size() || line[at] != '=') return std::nullopt;
    ++at;
    while (at < line.size() && isMdlsBlank(line[at])) ++at;
    return AttributeLine{attribute, line.substr(at)};
  }
  return std::nullopt;
}

// mdls writes texts as JSON-like quoted strings, but not always with escapes
// JSON knows; such a value loses only its outer quotes.
std::optional<std::string> mdlsText(std::string_view raw) {
  if (raw == "(null)") return std::nullopt;
  try {
    const Json value = parseJson(raw);
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
  } catch (const FormatError&) {
    // Not JSON: mdls's own quoting, read below.
  }
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') return std::string(raw.substr(1, raw.size() - 2));
  return std::string(raw);
}

// "2024-05-01 10:22:33 +0000": the offset gains its colon and loses the
// blank before it, which the ISO reader wants.
std::optional<Instant> mdlsDate(std::string_view raw) {
  if (raw == "(null)") return std::nullopt;
  std::string text(raw);
  const std::size_t n = text.size();
  if (n >= 6 && text[n - 6] == ' ' && (text[n - 5] == '+' || text[n - 5] == '-') &&
      std::all_of(text.end() - 4, text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    text.insert(n - 2, ":");
    text.erase(n - 6, 1);
  }
  auto parsed = Instant::parseIso8601(text);
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

std::string bundleFileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string textOrNull(const std::optional<std::string>& text) { return text ? *text : "null"; }

// Paths and names compare by UTF-16 code unit, as the host's other clients do.
bool beforeByCodeUnit(std::string_view a, std::string_view b) { return toUtf16(a) < toUtf16(b); }

bool prefersOverKeptApp(const MacAppInfo& candidate, const MacAppInfo& existing) {
  if (candidate.lastUsed.has_value() != existing.lastUsed.has_value()) return candidate.lastUsed.has_value();
  if (candidate.lastUsed && !candidate.lastUsed->isAtSameMomentAs(*existing.lastUsed)) {
    return *candidate.lastUsed > *existing.lastUsed;
  }
  const auto candidateLength = utf16Length(candidate.path);
  const auto existingLength = utf16Length(existing.path);
  if (candidateLength != existingLength) return candidateLength < existingLength;
  return beforeByCodeUnit(candidate.path, existing.path);
}

std::optional<std::string> percentDecodedDockPath(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      decoded += text[at];
      continue;
    }
    if (at + 2 >= text.size()) return std::nullopt;
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = hex(text[at + 1]);
    const int low = hex(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    at += 2;
  }
  if (decodeUtf8Lenient(decoded) != decoded) return std::nullopt;
  return decoded;
}

}  // namespace

std::size_t MacAppInfo::hash() const {
  return hashValues(name, path, lastUsed.has_value(), lastUsed ? lastUsed->microsecondsSinceEpoch() : 0,
                    bundleId.has_value(), bundleId.value_or(""));
}

std::string MacAppInfo::toString() const {
  return "MacAppInfo(" + name + ", " + path + ", " + (lastUsed ? lastUsed->toIso8601() : std::string("null")) +
         ", " + textOrNull(bundleId) + ")";
}

std::size_t MacDockItem::hash() const { return hashValues(path, name, bundleId); }

std::string MacDockItem::toString() const { return "MacDockItem(" + path + ", " + name + ", " + bundleId + ")"; }

std::vector<std::string> parseMacAppSearchPaths(std::string_view output) {
  std::vector<std::string> paths;
  std::unordered_set<std::string_view> seen;
  for (const auto line : macOutputLines(output)) {
    if (!line.starts_with('/') || !line.ends_with(".app")) continue;
    if (seen.insert(line).second) paths.emplace_back(line);
  }
  return paths;
}

std::vector<MacAppInfo> parseMacAppsMdls(std::string_view output, const std::vector<std::string>& paths) {
  std::vector<MacAppInfo> apps;
  std::optional<std::string> currentPath;
  if (!paths.empty()) currentPath = paths.front();
  std::size_t position = 0;
  std::optional<std::string> name;
  std::optional<Instant> lastUsed;
  std::optional<std::string> bundleId;
  std::optional<std::string> pendingBundleId;
  bool nameSeen = false;
  bool dateSeen = false;

  const auto complete = [&] {
    if (currentPath && nameSeen && dateSeen) {
      const std::string shown = name && !name->empty() ? *name : bundleFileName(*currentPath);
      apps.push_back({stripAppSuffix(shown), *currentPath, lastUsed, bundleId});
    }
    name.reset();
    lastUsed.reset();
    bundleId.reset();
    nameSeen = false;
    dateSeen = false;
  };
  const auto nextPathFollows = [&] { return nameSeen && position + 1 < paths.size(); };

  for (const auto line : macOutputLines(output)) {
    if (const auto header = mdlsHeaderPath(line)) {
      complete();
      currentPath = std::string(*header);
      continue;
    }
    const auto attribute = mdlsAttributeLine(line);
    if (!attribute) continue;
    switch (attribute->attribute) {
      case MdlsAttribute::bundleId:
        // Sorted by name, the identifier comes before its own display name,
        // so after a name it already belongs to the next file.
        if (nextPathFollows()) {
          pendingBundleId = mdlsText(attribute->value);
        } else {
          bundleId = mdlsText(attribute->value);
        }
        break;
      case MdlsAttribute::displayName:
        if (nextPathFollows()) {
          complete();
          ++position;
          currentPath = paths[position];
          bundleId = std::move(pendingBundleId);
          pendingBundleId.reset();
        }
        nameSeen = true;
        name = mdlsText(attribute->value);
        break;
      case MdlsAttribute::lastUsed:
        dateSeen = true;
        lastUsed = mdlsDate(attribute->value);
        break;
    }
  }
  complete();
  return apps;
}

std::set<std::string> parseMacAppExclusions(std::string_view output) {
  std::set<std::string> paths;
  for (const auto piece : macOutputPieces(output, '\0')) {
    if (piece.starts_with('/') && piece.ends_with(".app")) paths.emplace(piece);
  }
  return paths;
}

std::vector<MacDockItem> parseMacDockItems(std::string_view output) {
  std::vector<MacDockItem> items;
  std::unordered_set<std::string> seen;
  for (auto line : macOutputPieces(output, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with("###ERR:")) continue;
    const auto fields = macOutputPieces(line, '\t');
    if (fields.size() < 2 || !fields[0].starts_with("file://")) continue;
    const auto encoded = fields[0].substr(7);
    std::string path = percentDecodedDockPath(encoded).value_or(std::string(encoded));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!path.starts_with('/') || !seen.insert(path).second) continue;
    std::string name(trimWhiteSpace(fields[1]));
    if (name.empty()) name = stripAppSuffix(bundleFileName(path));
    std::string bundleId = fields.size() >= 3 ? std::string(trimWhiteSpace(fields[2])) : std::string();
    items.push_back({std::move(path), std::move(name), std::move(bundleId)});
  }
  return items;
}

std::vector<MacAppInfo> dedupeMacAppsByBundleId(const std::vector<MacAppInfo>& apps) {
  std::vector<MacAppInfo> kept;
  std::map<std::string, std::size_t> placeOfId;
  for (const auto& app : apps) {
    if (!app.bundleId || app.bundleId->empty()) {
      kept.push_back(app);
      continue;
    }
    const auto [place, first] = placeOfId.try_emplace(*app.bundleId, kept.size());
    if (first) {
      kept.push_back(app);
    } else if (prefersOverKeptApp(app, kept[place->second])) {
      kept[place->second] = app;
    }
  }
  return kept;
}

std::vector<MacAppInfo> sortMacAppsByLastUsed(std::vector<MacAppInfo> apps) {
  std::stable_sort(apps.begin(), apps.end(), [](const MacAppInfo& a, const MacAppInfo& b) {
    if (a.lastUsed.has_value() != b.lastUsed.has_value()) return !a.lastUsed.has_value();
    if (a.lastUsed && !a.lastUsed->isAtSameMomentAs(*b.lastUsed)) return *a.lastUsed < *b.lastUsed;
    return beforeByCodeUnit(a.name, b.name);
  });
  return apps;
}

}  // namespace vessa
