/*
 * Builds shell scripts that inspect or read one transcript on a host, and parses what they print.
 * Results travel as "###NAME:" lines, so a parser can pick them out of other output, while range
 * and follow send raw bytes with no framing. Offsets are zero-based here and become one-based for
 * `tail -c +N`. Tools that differ between systems are tried in turn, and a value that cannot be
 * had is mostly left empty instead of failing the script.
 */
#include "domain/discovery/transcript_commands.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

constexpr std::int64_t kDefaultRangeBytes = 524288;

std::optional<std::int64_t> markerInteger(std::string_view output, std::string_view name) {
  const auto value = markerValue(output, name);
  if (!value) return std::nullopt;
  return parseDecimalInt64(trimAsciiSpace(*value));
}

}  // namespace

// GNU `stat -c` is tried before BSD `stat -f`. The fingerprint is read only when the offset lies
// inside the file; for offset 100 `tail` starts at byte 101. `od -v` matters because without it
// repeated rows are shortened to an asterisk. A file that cannot be read leaves the size empty.
std::string sessionVersionCommand(std::string_view path, std::int64_t fingerprintOffset) {
  const std::string p = expandableShellPath(path);
  const std::string offset = std::to_string(fingerprintOffset);
  return "export LC_ALL=C; fp_at=" + offset + "; size=$(wc -c < " + p +
         " 2>/dev/null | tr -d ' '); identity=$(stat -c '%d:%i' " + p + " 2>/dev/null || stat -f '%d:%i' " + p +
         " 2>/dev/null || true); mtime=$(stat -c '%Y' " + p + " 2>/dev/null || stat -f '%m' " + p +
         " 2>/dev/null || true); fingerprint=''; if [ \"$fp_at\" -ge 0 ] 2>/dev/null && [ \"$fp_at\" -lt \"$size\" ] "
         "2>/dev/null; then fingerprint=$(tail -c +$((fp_at + 1)) " + p +
         " 2>/dev/null | head -c 64 | od -An -v -tx1 | tr -d ' \\n'); fi; "
         "printf '###SIZE:%s\\n###IDENTITY:%s\\n###VERSION_MTIME:%s\\n###FINGERPRINT_OFFSET:%s\\n###FINGERPRINT:%s\\n' "
         "\"$size\" \"$identity\" \"$mtime\" " + shellQuote(offset) + " \"$fingerprint\"";
}

std::optional<std::int64_t> parseSessionSize(std::string_view output) { return markerInteger(output, "SIZE"); }

std::optional<SessionVersion> parseSessionVersion(std::string_view output) {
  // The size is the one value that must be present; the others fall back to empty, none or -1.
  const auto size = parseSessionSize(output);
  if (!size) return std::nullopt;
  SessionVersion version{.size = *size};
  if (const auto identity = markerValue(output, "IDENTITY")) version.identity = std::string(trimAsciiSpace(*identity));
  version.mtime = markerInteger(output, "VERSION_MTIME");
  version.fingerprintOffset = markerInteger(output, "FINGERPRINT_OFFSET").value_or(-1);
  if (const auto fingerprint = markerValue(output, "FINGERPRINT")) {
    version.fingerprint = std::string(trimAsciiSpace(*fingerprint));
  }
  return version;
}

std::string tailRangeCommand(std::string_view path, std::int64_t byteCount, std::int64_t startOffset) {
  // `tail -c +1` means the whole file, so offset 0 becomes 1 and offset 1000 becomes 1001.
  // Negative offsets count as 0.
  const std::int64_t start = std::max<std::int64_t>(startOffset, 0) + 1;
  const std::int64_t count = byteCount > 0 ? byteCount : kDefaultRangeBytes;
  return "tail -c +" + std::to_string(start) + " " + expandableShellPath(path) + " 2>/dev/null | head -c " +
         std::to_string(count);
}

std::string tailFollowCommand(std::string_view path, std::int64_t startOffset, const FollowedFileCheck& check) {
  // Reads through a descriptor opened once and stops, rather than carry on,
  // when the name points at another file, the file got shorter than what was
  // sent, or the bytes just before the next read changed (rewritten in
  // place): a replaced or truncated file must never read as a continuation.
  // The watcher ends the loop when the channel's input closes.
  const std::int64_t start = std::max<std::int64_t>(startOffset, 0);
  // The fingerprint covers the bytes from its offset up to `start`, so it is usable only when it
  // begins before `start`. With start 1000 and offset 936 it covers 64 bytes. Otherwise -1 turns
  // off the check for the first read.
  const bool fingerprinted = check.fingerprintOffset >= 0 && check.fingerprintOffset < start;
  // Each pass takes identity and size by name, so a replaced file is noticed, but reads through
  // descriptor 3. It sends exactly the bytes up to the size it saw; later appends wait for the
  // next pass. From off 1000 and size 1500 it sends 500 bytes, then remembers the hex of bytes
  // 1436 to 1499 to compare before the next read. Without `od` only identity and size are checked.
  // Input is copied to descriptor 4 because a background job's own input may be /dev/null. An
  // empty `want` adopts the identity first seen.
  return "export LC_ALL=C; p=" + expandableShellPath(path) + "; off=" + std::to_string(start) +
         "; want=" + shellQuote(check.identity) +
         "; fp_at=" + std::to_string(fingerprinted ? check.fingerprintOffset : -1) +
         "; fp=" + shellQuote(fingerprinted ? check.fingerprint : "") +
         "; vc_od=1; command -v od >/dev/null 2>&1 || vc_od=0"
         "; vc_stat() { stat -c '%d:%i %s' \"$p\" 2>/dev/null || stat -f '%d:%i %z' \"$p\" 2>/dev/null; }"
         "; vc_hex() { tail -c +$(($1 + 1)) /dev/fd/3 2>/dev/null | head -c $(($2 - $1)) | od -An -v -tx1 | tr -d ' \\n'; }"
         "; exec 4<&0; ( cat <&4 >/dev/null 2>&1; kill $$ 2>/dev/null ) >/dev/null 2>&1 & vc_watch=$!; "
         "until [ -r \"$p\" ]; do sleep 1; done; exec 3<\"$p\"; "
         "if [ -z \"$want\" ]; then set -- $(vc_stat); want=$1; fi; "
         "while :; do set -- $(vc_stat); [ \"$1\" = \"$want\" ] && [ -n \"$2\" ] && [ \"$2\" -ge \"$off\" ] || break; "
         "if [ \"$2\" -gt \"$off\" ]; then "
         "if [ \"$vc_od\" = 1 ] && [ \"$fp_at\" -ge 0 ]; then [ \"$(vc_hex \"$fp_at\" \"$off\")\" = \"$fp\" ] || break; fi; "
         "tail -c +$((off + 1)) /dev/fd/3 | head -c $(($2 - off)); off=$2; "
         "if [ \"$vc_od\" = 1 ]; then fp_at=$((off > 64 ? off - 64 : 0)); "
         "fp=$(vc_hex \"$fp_at\" \"$off\"); fi; fi; "
         "sleep 0.2 2>/dev/null || sleep 1; done; kill \"$vc_watch\" 2>/dev/null";
}

// The size goes first because the content is raw and runs to the end of the output, so nothing
// could be told apart after it.
std::string sessionFetchCommand(std::string_view path, std::int64_t byteCount) {
  const std::string p = expandableShellPath(path);
  return "export LC_ALL=C; printf '###SIZE:%s\\n###CONTENT\\n' \"$(wc -c < " + p + " | tr -d ' ')\"; tail -c " +
         std::to_string(byteCount) + " " + p;
}

SessionFetch parseSessionFetch(std::string_view output, std::int64_t requestedBytes) {
  // The marker has to fill a whole line; text printed ahead of it is tolerated.
  static const Regex contentMarker("(?:^|\n)###CONTENT\n");
  const auto marker = contentMarker.match(output);
  if (!marker) return SessionFetch{.content = std::string(output)};
  SessionFetch fetch{.content = std::string(output.substr(marker->end()))};
  // The size is looked up only ahead of the content, so a transcript that itself contains a size
  // marker cannot supply it.
  const std::string_view before = output.substr(0, marker->start());
  if (const auto value = markerValue(before, "SIZE")) {
    fetch.size = parseDecimalInt64(trimAsciiSpace(*value));
    // With 4000 bytes requested, a size of 5000 means the start is cut off, while a size of 3000
    // means the content is whole.
    fetch.truncatedHead = fetch.size && *fetch.size > requestedBytes;
  }
  return fetch;
}

// Prints one tab-separated line per finding. Tests that fail print 0 instead of ending the script,
// so a missing file still gives a full report.
std::string transcriptDiagnosticCommand(std::string_view path, const std::optional<std::string>& sessionId) {
  std::string script = "p=" + expandableShellPath(path) +
                       "; d=$(dirname \"$p\"); "
                       "printf '###VC_DIAG:path\\t%s\\n' \"$p\"; "
                       "if [ -d \"$d\" ]; then de=1; else de=0; fi; if [ -x \"$d\" ]; then dx=1; else dx=0; fi; "
                       "printf '###VC_DIAG:dir\\t%s\\t%s\\n' \"$de\" \"$dx\"; "
                       "if [ -f \"$p\" ]; then fe=1; else fe=0; fi; if [ -r \"$p\" ]; then fr=1; else fr=0; fi; "
                       "printf '###VC_DIAG:file\\t%s\\t%s\\t%s\\n' \"$fe\" \"$fr\" \"$(wc -c < \"$p\" 2>/dev/null | "
                       "tr -d ' ')\"; "
                       "printf '###VC_DIAG:user\\t%s\\n' \"$(id -un 2>/dev/null)\"; ";
  static const Regex safeId("^[A-Za-z0-9_-]+$");
  if (sessionId) {
    const std::string id(trimAsciiSpace(*sessionId));
    // An id that does not pass leaves out only the tmux part; the file checks still run.
    if (!id.empty() && safeId.test(id)) {
      script += agentPathPrefix();
      // Without -u, tmux on a host without a UTF-8 locale prints the tabs as "_".
      script += "tab=$(printf '\\t'); tmux -u list-sessions -F '#{@vessa_session_id}\t#{pane_current_command}\t"
                "#{@vessa_transcript_path}' 2>/dev/null | while IFS=\"$tab\" read -r sid pc tp; do "
                "if [ \"$sid\" = " + shellQuote(id) +
                " ]; then if [ -n \"$tp\" ]; then printf '###VC_DIAG:hook\\t%s\\n' \"$tp\"; fi; "
                "printf '###VC_DIAG:pane\\t%s\\n' \"$pc\"; fi; done; ";
    }
  }
  // Printed last, so its presence shows that the script reached its end.
  return script + printMarkerLine("###VC_DIAG_OK");
}

TranscriptDiagnostic parseTranscriptDiagnostic(std::string_view output) {
  constexpr std::string_view kMarker = "###VC_DIAG:";
  TranscriptDiagnostic diagnostic;
  const auto trimmedText = [](std::string_view field) { return std::string(trimAsciiSpace(field)); };
  for (std::string_view line : splitText(output, "\n")) {
    // The marker may follow other text on its line; lines without it are skipped.
    const std::size_t at = line.find(kMarker);
    if (at == std::string_view::npos) continue;
    const auto fields = splitText(line.substr(at + kMarker.size()), "\t");
    const std::string_view name = fields[0];
    // A line with too few fields is ignored and leaves the defaults. When a name repeats, as with
    // two tmux sessions of the same id, the last line wins.
    if (fields.size() >= 2) {
      if (name == "path") diagnostic.path = trimmedText(fields[1]);
      if (name == "user") diagnostic.user = trimmedText(fields[1]);
      if (name == "hook") diagnostic.boundTranscriptPath = trimmedText(fields[1]);
      if (name == "pane") diagnostic.paneCommand = trimmedText(fields[1]);
    }
    if (name == "dir" && fields.size() >= 3) {
      diagnostic.directoryExists = trimAsciiSpace(fields[1]) == "1";
      diagnostic.directorySearchable = trimAsciiSpace(fields[2]) == "1";
    }
    if (name == "file" && fields.size() >= 4) {
      diagnostic.fileExists = trimAsciiSpace(fields[1]) == "1";
      diagnostic.fileReadable = trimAsciiSpace(fields[2]) == "1";
      diagnostic.size = parseDecimalInt64(trimAsciiSpace(fields[3]));
    }
  }
  // An empty value is turned into none, so callers have one form of absence to test.
  if (diagnostic.boundTranscriptPath && diagnostic.boundTranscriptPath->empty()) diagnostic.boundTranscriptPath.reset();
  if (diagnostic.paneCommand && diagnostic.paneCommand->empty()) diagnostic.paneCommand.reset();
  diagnostic.complete = output.find("###VC_DIAG_OK") != std::string_view::npos;
  return diagnostic;
}

}  // namespace vessa
