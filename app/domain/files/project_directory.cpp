#include "domain/files/project_directory.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "core/io/sh_command.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {
namespace {

// "<0>" stands for a NUL byte, which no script text can carry; printf makes
// one of "\000". Names with a line break never reach the stat batch, as its
// answer is read line by line; every other byte of a name survives, since
// the name is whatever follows the six numeric fields. The sort key is the
// entry's freshest time, zero-padded so that a byte sort is a time sort; it
// is printed as a float because mawk's %d stops at 2^31 - 1 (2038).
constexpr std::string_view kListingScriptTemplate = R"VCSCRIPT(export LC_ALL=C
unset CDPATH
vc_dir=${VC_DIR:?}
vc_limit=${VC_LIMIT:-500}
vc_hidden=${VC_SHOW_HIDDEN:-0}
cd -- "$vc_dir" 2>/dev/null || { printf 'VCERR<0>cd<0>%s<0>' "$vc_dir"; exit 17; }
[ -r . ] || { printf 'VCERR<0>denied<0>%s<0>' "$vc_dir"; exit 13; }
if stat -f '%z %m %a %B %Lp %i %N' . >/dev/null 2>&1; then
  vc_flag=-f; vc_format='%z %m %a %B %Lp %i %N'; vc_dev=$(stat -f '%d' . 2>/dev/null)
else
  vc_flag=-c; vc_format='%s %Y %X %W %a %i %n'; vc_dev=$(stat -c '%d' . 2>/dev/null)
fi
case $vc_dev in ''|*[!0-9]*) vc_dev=0;; esac
vc_nl='
'
find . -maxdepth 1 ! -name . ! -name "*$vc_nl*" -exec stat "$vc_flag" "$vc_format" {} + 2>/dev/null |
awk -v dev="$vc_dev" -v hidden="$vc_hidden" '
NF >= 7 && $1 ~ /^[0-9]+$/ && $2 ~ /^-?[0-9]+$/ && $3 ~ /^-?[0-9]+$/ && $4 ~ /^-?[0-9]+$/ && $5 ~ /^[0-7]+$/ && $6 ~ /^[0-9]+$/ {
  name = $0
  for (i = 0; i < 6; i++) sub(/^[^ ]* /, "", name)
  if (substr(name, 1, 2) != "./" || name == "./." || name == "./..") next
  if (hidden == "0" && substr(name, 1, 3) == "./.") next
  key = 0
  for (i = 2; i <= 4; i++) if ($i + 0 > key) key = $i + 0
  printf "%011.0f %s %s %s %s %s %s %s %s\n", key, $1, $2, $3, $4, $5, dev, $6, name
}' | sort -r | head -n "$((vc_limit + 1))" | while IFS= read -r vc_line; do
  vc_rest=${vc_line#* }
  vc_meta=
  vc_i=0
  while [ "$vc_i" -lt 7 ]; do
    vc_meta=$vc_meta${vc_meta:+ }${vc_rest%% *}
    vc_rest=${vc_rest#* }
    vc_i=$((vc_i + 1))
  done
  vc_path=$vc_rest
  vc_name=${vc_path#./}
  case $vc_name in ''|.|..) continue;; esac
  [ -e "$vc_path" ] || [ -h "$vc_path" ] || continue
  case $vc_name in .*) vc_h=1;; *) vc_h=0;; esac
  vc_target=
  if [ -h "$vc_path" ]; then
    vc_kind=symlink; vc_target=$(readlink "$vc_path" 2>/dev/null) || vc_target=
  elif [ -d "$vc_path" ]; then vc_kind=dir
  elif [ -f "$vc_path" ]; then vc_kind=file
  else vc_kind=other
  fi
  if [ -r "$vc_path" ]; then vc_r=1; else vc_r=0; fi
  if [ -x "$vc_path" ]; then vc_x=1; else vc_x=0; fi
  printf '%s<0>%s<0>%s<0>%s<0>%s<0>%s<0>%s<0>%s<0>' "$vc_kind" "$vc_name" "$vc_meta" "$vc_target" "$vc_r" "$vc_x" "$vc_path" "$vc_h"
done
)VCSCRIPT";

constexpr std::size_t kFieldsPerEntry = 8;
constexpr std::size_t kMetaTokens = 7;

std::string listingScript() {
  std::string script;
  script.reserve(kListingScriptTemplate.size());
  for (std::size_t at = 0; at < kListingScriptTemplate.size();) {
    if (kListingScriptTemplate.compare(at, 3, "<0>") == 0) {
      script += "\\000";
      at += 3;
    } else {
      script += kListingScriptTemplate[at++];
    }
  }
  return script;
}

std::vector<std::string_view> splitAtNul(std::string_view output) {
  std::vector<std::string_view> pieces;
  pieces.reserve(std::count(output.begin(), output.end(), '\0') + 1);
  std::size_t start = 0;
  while (true) {
    const auto end = output.find('\0', start);
    if (end == std::string_view::npos) {
      pieces.push_back(output.substr(start));
      break;
    }
    pieces.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// At most kMetaTokens + 1 tokens: one more is enough to refuse the meta.
std::size_t splitMeta(std::string_view meta, std::string_view (&tokens)[kMetaTokens + 1]) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (count <= kMetaTokens) {
    while (at < meta.size() && isBlankByte(meta[at])) ++at;
    if (at == meta.size()) break;
    const std::size_t start = at;
    while (at < meta.size() && !isBlankByte(meta[at])) ++at;
    tokens[count++] = meta.substr(start, at - start);
  }
  return count;
}

std::optional<std::int64_t> integerOf(std::string_view token) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::optional<Instant> timeOf(std::string_view token) {
  const auto seconds = integerOf(token);
  if (!seconds || *seconds <= 0) return std::nullopt;
  return Instant::fromSecondsSinceEpoch(*seconds);
}

ProjectFileKind kindOf(std::string_view word) {
  if (word == "dir") return ProjectFileKind::dir;
  if (word == "file") return ProjectFileKind::file;
  if (word == "symlink") return ProjectFileKind::symlink;
  return ProjectFileKind::other;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int sign(int value) { return (value > 0) - (value < 0); }

// b's lower-case name against a's, by UTF-16 code units. Most names are
// ASCII, which compares in place without copies.
int compareNamesDescending(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto left = static_cast<unsigned char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i]);
      const auto right = static_cast<unsigned char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i]);
      if (left != right) return left < right ? -1 : 1;
    }
    return sign(static_cast<int>(b.size() > a.size()) - static_cast<int>(a.size() > b.size()));
  }
  return sign(toUtf16(lowerCaseText(b)).compare(toUtf16(lowerCaseText(a))));
}

std::int64_t freshnessMillis(const ProjectFileEntry& entry) {
  const auto at = entry.freshnessAt();
  return at ? at->millisecondsSinceEpoch() : 0;
}

// Never the PATH prefix: only shell builtins and mkdir run, found anywhere.
// A dangling link counts as there, so nothing is ever made through one, and
// the file is made under noclobber, so one that appeared since the test is
// not emptied.
std::string createCommand(std::string_view name, std::string_view folder, bool file) {
  const std::string trimmed(trimWhiteSpace(name));
  const std::string target = shellPathExpr(childPath(folder, trimmed));
  const std::string parent = shellPathExpr(folder);
  const std::string marker = file ? "VCMKF_" : "VCMKD_";
  const std::string make = file ? "( set -C; : > " + target + " ) 2>/dev/null" : "mkdir " + target + " 2>/dev/null";
  return shCommand("if [ -e " + target + " ] || [ -h " + target + " ]; then printf " + marker + "EXISTS; elif " + make +
                   "; then printf " + marker + "OK; elif [ ! -w " + parent + " ]; then printf " + marker +
                   "DENIED; else printf " + marker + "FAIL; fi");
}

template <class Result>
Result createResultOf(std::string_view output, std::string_view marker) {
  const std::string prefix(marker);
  if (output.find(prefix + "OK") != std::string_view::npos) return Result::created;
  if (output.find(prefix + "EXISTS") != std::string_view::npos) return Result::exists;
  if (output.find(prefix + "DENIED") != std::string_view::npos) return Result::denied;
  return Result::failed;
}

template <class Result>
std::string_view createResultName(Result result) {
  switch (result) {
    case Result::created: return "created";
    case Result::exists: return "exists";
    case Result::denied: return "denied";
    case Result::invalidName: return "invalidName";
    case Result::disconnected: return "disconnected";
    case Result::failed: return "failed";
  }
  return "failed";
}

}  // namespace

std::string_view enumName(ProjectFileKind kind) {
  switch (kind) {
    case ProjectFileKind::dir: return "dir";
    case ProjectFileKind::file: return "file";
    case ProjectFileKind::symlink: return "symlink";
    case ProjectFileKind::other: return "other";
  }
  return "other";
}

std::string_view enumName(ProjectDirectoryErrorKind kind) {
  switch (kind) {
    case ProjectDirectoryErrorKind::cd: return "cd";
    case ProjectDirectoryErrorKind::denied: return "denied";
    case ProjectDirectoryErrorKind::malformed: return "malformed";
  }
  return "malformed";
}

std::optional<Instant> ProjectFileEntry::freshnessAt() const {
  std::optional<Instant> latest;
  for (const auto* time : {&modifiedAt, &accessedAt, &createdAt}) {
    if (*time && (!latest || **time > *latest)) latest = *time;
  }
  return latest;
}

ProjectDirectoryException::ProjectDirectoryException(ProjectDirectoryErrorKind errorKind, std::string path)
    : AppError("ProjectDirectoryException(ProjectDirectoryErrorKind." + std::string(enumName(errorKind)) + ", " + path +
               ")"),
      errorKind_(errorKind),
      path_(std::move(path)) {}

std::string listDirectoryScript(std::int64_t limit, std::string_view path, bool showHidden) {
  static const std::string script = agentPathPrefix() + listingScript();
  return "VC_DIR=" + shellPathExpr(path) + "; VC_LIMIT=" + std::to_string(limit) +
         "; VC_SHOW_HIDDEN=" + (showHidden ? "1" : "0") + "; " + script;
}

std::string listDirectoryCommand(std::int64_t limit, std::string_view path, bool showHidden) {
  return shCommand(listDirectoryScript(limit, path, showHidden));
}

ProjectDirectoryListing parseProjectDirectoryListing(std::string_view output, std::int64_t limit,
                                                     const std::string& requestedPath) {
  const auto pieces = splitAtNul(output);
  ProjectDirectoryListing listing{requestedPath, {}, false};
  if (pieces.empty()) return listing;
  if (pieces[0] == "VCERR") {
    const std::string_view kindText = pieces.size() >= 2 ? pieces[1] : std::string_view();
    std::string path = pieces.size() >= 3 ? std::string(pieces[2]) : requestedPath;
    const auto kind = kindText == "cd"       ? ProjectDirectoryErrorKind::cd
                      : kindText == "denied" ? ProjectDirectoryErrorKind::denied
                                             : ProjectDirectoryErrorKind::malformed;
    throw ProjectDirectoryException(kind, std::move(path));
  }
  if (pieces.size() % kFieldsPerEntry != 0) {
    throw ProjectDirectoryException(ProjectDirectoryErrorKind::malformed, requestedPath);
  }
  const std::size_t records = pieces.size() / kFieldsPerEntry;
  const std::size_t kept = limit < 0 ? 0 : std::min(records, static_cast<std::size_t>(limit));
  listing.entries.reserve(kept);
  const std::string folderPrefix = requestedPath == "/" ? "/" : requestedPath + "/";
  for (std::size_t record = 0; record < records; ++record) {
    const auto* fields = &pieces[record * kFieldsPerEntry];
    std::string_view tokens[kMetaTokens + 1];
    if (fields[1].empty() || splitMeta(fields[2], tokens) != kMetaTokens) {
      throw ProjectDirectoryException(ProjectDirectoryErrorKind::malformed, requestedPath);
    }
    // Every record is checked, but only the freshest `limit` are kept.
    if (record >= kept) continue;
    ProjectFileEntry entry;
    entry.name = std::string(fields[1]);
    entry.path = folderPrefix + entry.name;
    entry.kind = kindOf(fields[0]);
    entry.size = integerOf(tokens[0]).value_or(0);
    entry.modifiedAt = timeOf(tokens[1]);
    entry.accessedAt = timeOf(tokens[2]);
    entry.createdAt = timeOf(tokens[3]);
    entry.readable = fields[4] == "1";
    entry.hidden = fields[7] == "1";
    listing.entries.push_back(std::move(entry));
  }
  listing.hasMore = records > kept;
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const ProjectFileEntry& a, const ProjectFileEntry& b) { return compareProjectFileEntriesByName(a, b) < 0; });
  return listing;
}

int compareProjectFileEntriesByName(const ProjectFileEntry& a, const ProjectFileEntry& b) {
  const bool aIsDir = a.kind == ProjectFileKind::dir;
  const bool bIsDir = b.kind == ProjectFileKind::dir;
  if (aIsDir != bIsDir) return aIsDir ? 1 : -1;
  return compareNamesDescending(a.name, b.name);
}

int compareProjectFileEntriesByFreshness(const ProjectFileEntry& a, const ProjectFileEntry& b) {
  const auto left = freshnessMillis(b);
  const auto right = freshnessMillis(a);
  if (left != right) return left < right ? -1 : 1;
  return compareNamesDescending(a.name, b.name);
}

std::string_view enumName(CreateFileResult result) { return createResultName(result); }
std::string_view enumName(CreateDirectoryResult result) { return createResultName(result); }

std::ostream& operator<<(std::ostream& out, CreateFileResult result) {
  return out << "CreateFileResult." << enumName(result);
}
std::ostream& operator<<(std::ostream& out, CreateDirectoryResult result) {
  return out << "CreateDirectoryResult." << enumName(result);
}

bool isValidDirectoryName(std::string_view name) {
  const auto trimmed = trimWhiteSpace(name);
  // No file system keeps a NUL in a name, and no shell word can carry one.
  return !trimmed.empty() && trimmed != "." && trimmed != ".." && trimmed.find('/') == std::string_view::npos &&
         trimmed.find('\0') == std::string_view::npos;
}

std::string childPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

std::string parentFolderPath(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string createFileCommand(std::string_view name, std::string_view folder) {
  return createCommand(name, folder, true);
}

std::string createDirectoryCommand(std::string_view name, std::string_view folder) {
  return createCommand(name, folder, false);
}

CreateFileResult parseCreateFileResult(std::string_view output) {
  return createResultOf<CreateFileResult>(output, "VCMKF_");
}

CreateDirectoryResult parseCreateDirectoryResult(std::string_view output) {
  return createResultOf<CreateDirectoryResult>(output, "VCMKD_");
}

}  // namespace vessa
