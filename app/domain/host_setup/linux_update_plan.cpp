#include "domain/host_setup/linux_update_plan.h"

#include <glib.h>

#include <utility>

#include "core/memory/gobject_ptr.h"
#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"

namespace vessa {
namespace {

constexpr std::string_view kHttpsMessage = "must be an https url";
constexpr std::string_view kDebMessage = "must point at a .deb";
constexpr std::string_view kAppImageMessage = "must be an https URL pointing at an .AppImage";
constexpr std::string_view kVersionedAppImageMessage = "must name a versioned Linux AppImage release";
constexpr std::string_view kSolverPhrase = "The following information from --solver";
constexpr std::string_view kRestartScript =
    "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 150 ]; do sleep 0.2; i=$((i+1)); done; exec \"$2\"";
constexpr std::string_view kInstalledProgram = "/usr/bin/vessalink";
constexpr int kDefaultHttpsPort = 443;

[[noreturn]] void throwArgument(std::string_view argument, std::string_view message) {
  throw LinuxUpdateArgumentError(std::string(argument), std::string(message));
}

// A URL kept in its escaped form: segments are compared and rebuilt as
// written, so a decoded "/" or NUL can never slip into a file name.
struct ReleaseUrl {
  std::string scheme;
  std::optional<std::string> userinfo;
  std::string host;
  bool hasHost = false;
  int port = -1;
  bool rootedPath = false;
  std::vector<std::string> segments;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string toString() const {
    std::string path = rootedPath ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) path += '/';
      path += segments[i];
    }
    const GlibString text(g_uri_join(G_URI_FLAGS_ENCODED, scheme.c_str(), userinfo ? userinfo->c_str() : nullptr,
                                     hasHost ? host.c_str() : nullptr, port, path.c_str(),
                                     query ? query->c_str() : nullptr, fragment ? fragment->c_str() : nullptr));
    return text.get();
  }
};

std::optional<std::string> optionalText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

std::optional<ReleaseUrl> parseUrl(const std::string& url) {
  const GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return std::nullopt;
  ReleaseUrl parsed;
  parsed.scheme = g_uri_get_scheme(uri.get());
  parsed.userinfo = optionalText(g_uri_get_userinfo(uri.get()));
  const char* host = g_uri_get_host(uri.get());
  parsed.hasHost = host != nullptr;
  if (host != nullptr) parsed.host = host;
  parsed.port = g_uri_get_port(uri.get());
  parsed.query = optionalText(g_uri_get_query(uri.get()));
  parsed.fragment = optionalText(g_uri_get_fragment(uri.get()));
  std::string_view path = g_uri_get_path(uri.get());
  parsed.rootedPath = parsed.hasHost || path.starts_with('/');
  if (path.starts_with('/')) path.remove_prefix(1);
  // "/" alone has no segments; "/a/" has "a" and an empty last one.
  if (!path.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      parsed.segments.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  return parsed;
}

ReleaseUrl parseOrThrow(const std::string& url) {
  auto parsed = parseUrl(url);
  if (!parsed) throw FormatError("not a URL: " + url);
  return std::move(*parsed);
}

ReleaseUrl checkedDebUrl(const std::string& url) {
  auto parsed = parseUrl(url);
  if (!parsed || parsed->scheme != "https") throwArgument("releaseUrl", kHttpsMessage);
  if (parsed->segments.empty() || !parsed->segments.back().ends_with(".deb")) throwArgument("releaseUrl", kDebMessage);
  return std::move(*parsed);
}

bool passesAppImageCheck(const std::optional<ReleaseUrl>& parsed) {
  return parsed && parsed->scheme == "https" && !parsed->host.empty() && !parsed->segments.empty() &&
         parsed->segments.back().ends_with(".AppImage");
}

ReleaseUrl checkedAppImageUrl(std::optional<ReleaseUrl> parsed) {
  if (!passesAppImageCheck(parsed)) throwArgument("releaseUrl", kAppImageMessage);
  return std::move(*parsed);
}

const Regex& debArchSuffix() {
  static const Regex regex(R"(_(amd64|arm64)\.deb$)");
  return regex;
}
const Regex& debFileName() {
  static const Regex regex(R"(^vessalink_(.+)_(amd64|arm64)\.deb$)");
  return regex;
}
const Regex& appImageArchSuffix() {
  static const Regex regex(R"(-(amd64|arm64)\.AppImage$)");
  return regex;
}
const Regex& appImageFileName() {
  static const Regex regex(R"(^VessaLink-(.+)-(amd64|arm64)\.AppImage$)");
  return regex;
}

std::string replaceMatch(std::string_view text, const RegexMatch& match, std::string_view replacement) {
  std::string replaced(text.substr(0, match.start()));
  replaced += replacement;
  replaced += text.substr(match.end());
  return replaced;
}

// Segment counted from the end: fromEnd(s, 1) is the last one.
const std::string& fromEnd(const std::vector<std::string>& segments, std::size_t position) {
  return segments[segments.size() - position];
}

std::string appImageName(std::string_view version, LinuxDebArch arch) {
  return "VessaLink-" + std::string(version) + "-" + std::string(linuxDebArchName(arch)) + ".AppImage";
}

std::string debName(std::string_view version, LinuxDebArch arch) {
  return "vessalink_" + std::string(version) + "_" + std::string(linuxDebArchName(arch)) + ".deb";
}

// Lines split at LF, CR and CRLF.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n' && text[at] != '\r') continue;
    lines.push_back(text.substr(start, at - start));
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool isSha256Hex(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (const char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string_view afterErrorMark(std::string_view line) {
  if (line.starts_with("E:")) line.remove_prefix(2);
  return trimWhiteSpace(line);
}

// The rank dpkg gives one character of a non-digit run: '~' before the
// end of the text, the end before letters, letters before everything else.
int versionCharOrder(char c) {
  if (c >= '0' && c <= '9') return 0;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return static_cast<unsigned char>(c);
  if (c == '~') return -1;
  return static_cast<unsigned char>(c) + 256;
}

bool isDigit(std::string_view text, std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }

int compareVersionPart(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    while ((i < a.size() && !isDigit(a, i)) || (j < b.size() && !isDigit(b, j))) {
      const int left = i < a.size() ? versionCharOrder(a[i]) : 0;
      const int right = j < b.size() ? versionCharOrder(b[j]) : 0;
      if (left != right) return left - right;
      ++i;
      ++j;
    }
    while (i < a.size() && a[i] == '0') ++i;
    while (j < b.size() && b[j] == '0') ++j;
    int firstDifference = 0;
    while (isDigit(a, i) && isDigit(b, j)) {
      if (firstDifference == 0) firstDifference = a[i] - b[j];
      ++i;
      ++j;
    }
    if (isDigit(a, i)) return 1;
    if (isDigit(b, j)) return -1;
    if (firstDifference != 0) return firstDifference;
  }
  return 0;
}

struct DebianVersion {
  std::string_view epoch;
  std::string_view upstream;
  std::string_view revision;
};

DebianVersion splitDebianVersion(std::string_view version) {
  DebianVersion parts;
  if (const std::size_t colon = version.find(':'); colon != std::string_view::npos) {
    parts.epoch = version.substr(0, colon);
    version.remove_prefix(colon + 1);
  }
  if (const std::size_t hyphen = version.rfind('-'); hyphen != std::string_view::npos) {
    parts.revision = version.substr(hyphen + 1);
    version = version.substr(0, hyphen);
  }
  parts.upstream = version;
  return parts;
}

}  // namespace

LinuxUpdateArgumentError::LinuxUpdateArgumentError(std::string argument, std::string message)
    : ArgumentError(std::move(message)), argument_(std::move(argument)) {}

std::string_view linuxDebArchName(LinuxDebArch arch) {
  switch (arch) {
    case LinuxDebArch::amd64:
      return "amd64";
    case LinuxDebArch::arm64:
      return "arm64";
  }
  return "amd64";
}

std::optional<LinuxDebArch> linuxDebArchForAbi(std::string_view abi) {
  if (abi == "linux_x64") return LinuxDebArch::amd64;
  if (abi == "linux_arm64") return LinuxDebArch::arm64;
  return std::nullopt;
}

std::optional<LinuxDebArch> runningLinuxDebArch() {
#if defined(__linux__) && defined(__x86_64__)
  return linuxDebArchForAbi("linux_x64");
#elif defined(__linux__) && defined(__aarch64__)
  return linuxDebArchForAbi("linux_arm64");
#else
  return std::nullopt;
#endif
}

std::string LinuxUpdateUrls::forArch(const std::string& releaseUrl, LinuxDebArch arch) {
  ReleaseUrl url = parseOrThrow(releaseUrl);
  if (!url.segments.empty() && url.segments.back().ends_with(".AppImage")) {
    return LinuxAppImageUrls::debFor(releaseUrl, arch);
  }
  if (url.segments.empty()) return releaseUrl;
  const std::string last = url.segments.back();
  const auto match = debArchSuffix().match(last);
  if (!match) return releaseUrl;
  url.segments.back() = replaceMatch(last, *match, "_" + std::string(linuxDebArchName(arch)) + ".deb");
  return url.toString();
}

std::string LinuxUpdateUrls::fileNameFor(const std::string& debUrl) { return checkedDebUrl(debUrl).segments.back(); }

std::string LinuxUpdateUrls::checksumsFor(const std::string& debUrl) {
  ReleaseUrl url = checkedDebUrl(debUrl);
  url.segments.back() = "SHA256SUMS";
  return url.toString();
}

std::string LinuxAppImageUrls::forArch(const std::string& releaseUrl, LinuxDebArch arch) {
  ReleaseUrl url = parseOrThrow(releaseUrl);
  auto& segments = url.segments;
  const std::string archName(linuxDebArchName(arch));
  const std::string last = segments.empty() ? std::string() : segments.back();
  const auto deb = debFileName().match(last);
  if (deb && segments.size() >= 3 && fromEnd(segments, 3) == "linux" && fromEnd(segments, 2) == *deb->group(1)) {
    const std::string version(*deb->group(1));
    segments.resize(segments.size() - 2);
    segments.insert(segments.end(), {"appimage", version, archName, appImageName(version, arch)});
  } else if (const auto suffix = appImageArchSuffix().match(last); !segments.empty() && suffix) {
    segments.back() = replaceMatch(last, *suffix, "-" + archName + ".AppImage");
    if (segments.size() >= 5 && fromEnd(segments, 5) == "linux" && fromEnd(segments, 4) == "appimage") {
      segments[segments.size() - 2] = archName;
    }
  }
  return checkedAppImageUrl(std::move(url)).toString();
}

std::string LinuxAppImageUrls::debFor(const std::string& appImageUrl, LinuxDebArch arch) {
  ReleaseUrl url = checkedAppImageUrl(parseUrl(appImageUrl));
  auto& segments = url.segments;
  const std::string last = segments.back();
  const auto name = appImageFileName().match(last);
  if (!name || segments.size() < 5 || fromEnd(segments, 5) != "linux" || fromEnd(segments, 4) != "appimage" ||
      fromEnd(segments, 3) != *name->group(1) || fromEnd(segments, 2) != *name->group(2)) {
    throwArgument("releaseUrl", kVersionedAppImageMessage);
  }
  const std::string version(*name->group(1));
  segments.resize(segments.size() - 4);
  segments.insert(segments.end(), {version, debName(version, arch)});
  return url.toString();
}

std::string LinuxAppImageUrls::checksumsFor(const std::string& appImageUrl) {
  ReleaseUrl url = checkedAppImageUrl(parseUrl(appImageUrl));
  url.segments.back() += ".sha256";
  return url.toString();
}

std::optional<std::string> LinuxAppImageUrls::versionOf(const std::string& appImageUrl) {
  const auto url = parseUrl(appImageUrl);
  if (!passesAppImageCheck(url)) return std::nullopt;
  const auto name = appImageFileName().match(url->segments.back());
  if (!name) return std::nullopt;
  return std::string(*name->group(1));
}

std::optional<std::string> LinuxChecksums::lookup(std::string_view checksumText, std::string_view fileName) {
  for (const std::string_view line : splitLines(checksumText)) {
    const auto fields = splitAsciiSpace(trimAsciiSpace(line));
    if (fields.size() != 2) continue;
    std::string_view name = fields[1];
    if (name.starts_with('*')) name.remove_prefix(1);
    if (name != fileName) continue;
    std::string hash = lowerCaseAscii(fields[0]);
    if (!isSha256Hex(hash)) return std::nullopt;
    return hash;
  }
  return std::nullopt;
}

std::optional<LinuxAppImagePlan> LinuxAppImagePlan::select(const ProcessEnvironment& env, std::int64_t processId) {
  if (processId <= 0) throwArgument("processId", "");
  const auto found = env.find("APPIMAGE");
  if (found == env.end()) return std::nullopt;
  const std::string& path = found->second;
  if (!path.starts_with('/') || path.ends_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
  return LinuxAppImagePlan{path, path + ".new-" + std::to_string(processId)};
}

std::optional<LinuxElevationPlan> LinuxElevationPlan::select(const std::string& debPath, bool pkexecAvailable,
                                                             bool sudoWorks) {
  if (!debPath.starts_with('/')) throwArgument("debPath", "must be an absolute path");
  LinuxElevationPlan plan;
  if (sudoWorks) {
    plan.command = {"sudo", "-n"};
  } else if (pkexecAvailable) {
    plan.command = {"pkexec"};
  } else {
    return std::nullopt;
  }
  // No downgrade flag: the run refuses older builds before it gets here.
  plan.command.insert(plan.command.end(),
                      {"/usr/bin/env", "DEBIAN_FRONTEND=noninteractive", "/usr/bin/apt-get", "install", "-y", debPath});
  return plan;
}

LinuxRestartPlan LinuxRestartPlan::select(const ProcessEnvironment& env, std::int64_t processId) {
  const auto appImage = LinuxAppImagePlan::select(env, processId);
  const auto invocation = env.find("INVOCATION_ID");
  const bool underServiceManager = invocation != env.end() && !trimWhiteSpace(invocation->second).empty();
  // An AppImage restarts itself even under a service manager: no unit
  // names the replaced file, so nothing else would start it.
  if (!appImage && underServiceManager) return LinuxRestartPlan{LinuxRestartKind::exitForSupervisor, {}};
  return LinuxRestartPlan{
      LinuxRestartKind::respawn,
      {"/bin/sh", "-c", std::string(kRestartScript), "vessalink-restart", std::to_string(processId),
       appImage ? appImage->appImagePath : std::string(kInstalledProgram)},
  };
}

std::optional<std::string> linuxInstallerErrorLine(std::string_view errorOutput) {
  std::string_view lastSeen;
  for (const std::string_view rawLine : splitLines(errorOutput)) {
    const std::string_view line = trimWhiteSpace(rawLine);
    if (line.empty()) continue;
    if (line.starts_with("E:")) {
      const std::string_view rest = afterErrorMark(line);
      // apt's solver preamble is an "E:" line that says nothing by itself.
      if (!rest.empty() && !rest.starts_with(kSolverPhrase)) return std::string(rest);
    }
    lastSeen = line;
  }
  const std::string_view shown = afterErrorMark(lastSeen);
  if (shown.empty()) return std::nullopt;
  return std::string(shown);
}

bool shouldEmitLinuxUpdateProgress(std::chrono::milliseconds lastReportedAt, double lastPercent,
                                   std::chrono::milliseconds now, double percent) {
  const bool recent = now - lastReportedAt < std::chrono::milliseconds(200);
  const bool smallGain = percent - lastPercent < 1.0;
  return !(recent && smallGain);
}

bool onReleaseOrigin(const std::string& url, const std::string& origin) {
  const auto target = parseUrl(url);
  const auto allowed = parseUrl(origin);
  if (!target || !allowed) return false;
  if (target->scheme != "https" || allowed->scheme != "https") return false;
  if (target->host.empty() || allowed->host.empty()) return false;
  // An origin names a server only; a path or query in it is a mistake, not a prefix rule.
  if (!allowed->segments.empty() || allowed->userinfo || allowed->query || allowed->fragment) return false;
  const auto portOf = [](const ReleaseUrl& parsed) { return parsed.port < 0 ? kDefaultHttpsPort : parsed.port; };
  return equalsIgnoringAsciiCase(target->host, allowed->host) && portOf(*target) == portOf(*allowed);
}

int compareDebianVersions(std::string_view a, std::string_view b) {
  const DebianVersion left = splitDebianVersion(a);
  const DebianVersion right = splitDebianVersion(b);
  // A missing epoch is 0 and a missing revision sorts as "0", both of which
  // the digit comparison already treats as equal to the empty text.
  int order = compareVersionPart(left.epoch, right.epoch);
  if (order == 0) order = compareVersionPart(left.upstream, right.upstream);
  if (order == 0) order = compareVersionPart(left.revision, right.revision);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::map<std::string, std::string> parseDebControlFields(std::string_view output) {
  std::map<std::string, std::string> fields;
  std::string* continued = nullptr;
  for (const std::string_view line : splitLines(output)) {
    if (line.empty()) {
      continued = nullptr;
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line belongs to the field above it.
      if (continued != nullptr) *continued += "\n" + std::string(trimAsciiSpace(line));
      continue;
    }
    continued = nullptr;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) continue;
    // The first value wins: a repeated field must not override what was checked.
    const auto [entry, added] = fields.emplace(std::string(name), std::string(trimAsciiSpace(line.substr(colon + 1))));
    if (added) continued = &entry->second;
  }
  return fields;
}

}  // namespace vessa
