/*
 * Builds the shell text that installs and checks an agent CLI on a remote host, and parses what
 * that text prints; nothing is run here. The preflight output tells which fetcher and platform the
 * host has, and the fetcher shapes the install command. That command is wrapped so that its exit
 * code follows its output behind a marker, and the verify script does the same for the installed
 * binary. Each script and its parser share a line format and must change together.
 */
#include "domain/agent_cli/agent_cli_install.h"

#include <vector>

#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"

namespace vessa {

AgentCliInstallSources defaultAgentCliInstallSources() {
  AgentCliInstallSources sources;
  sources.installers[AgentCliTool::claude] = {"https://claude.ai/install.sh", std::nullopt};
  sources.piReleaseUrl = "https://github.com/badlogic/pi-mono/releases/download/v" + std::string(kPiReleaseVersion);
  return sources;
}

namespace {

// The scheme alone is 8 characters, so at least one more must follow it.
bool isHttpsUrl(std::string_view url) { return url.starts_with("https://") && url.size() > 8; }

// An entry with an empty url counts as no entry. The returned pointer points into sources and
// lives no longer than it does.
const AgentCliInstallerSource* installerOf(AgentCliTool tool, const AgentCliInstallSources& sources) {
  auto found = sources.installers.find(tool);
  return found == sources.installers.end() || found->second.url.empty() ? nullptr : &found->second;
}

// The target is inserted as it stands and must already be quoted for the shell, as "$f" is, while
// the url is quoted here. The limit reaches curl only.
std::string fetchInto(InstallFetcher fetcher, const std::string& url, const std::string& target,
                      std::string_view curlLimit) {
  if (fetcher == InstallFetcher::wget) return "wget --https-only -qO " + target + " " + shellQuote(url);
  return "curl --proto '=https' --proto-redir '=https' -fsSL " + std::string(curlLimit) + " " + shellQuote(url) +
         " -o " + target;
}

// The space in "$( (" keeps the shell from reading an arithmetic expansion. Both tools print
// lower-case hex and the comparison is textual, so the digest must be lower case too. If neither
// tool works the sum is empty and does not match a real digest.
std::string digestCheck(const std::string& file, const std::string& digest, std::string_view mismatch) {
  return "[ \"$( (sha256sum " + file + " 2>/dev/null || shasum -a 256 " + file + ") | cut -d ' ' -f 1)\" = " +
         shellQuote(digest) + " ] || { printf '%s\\n' " + shellQuote(mismatch) + " >&2; exit 1; }; ";
}

// How each vendor's script is meant to be run once fetched.
std::string runInstaller(AgentCliTool tool) {
  switch (tool) {
    case AgentCliTool::codex: return "CODEX_NON_INTERACTIVE=1 sh \"$f\"";
    case AgentCliTool::omp: return "sh \"$f\" --binary";
    case AgentCliTool::claude:
    case AgentCliTool::grok:
    case AgentCliTool::antigravity:
    case AgentCliTool::pi: return "bash \"$f\"";
  }
  return "bash \"$f\"";
}

std::string piInstallCommand(const AgentCliInstallSources& sources, InstallFetcher fetcher) {
  const std::string version(kPiReleaseVersion);
  std::string targets;
  for (const auto& [platform, target] : std::vector<std::pair<std::string, std::string>>{
           {"Linux-x86_64", "linux-x64"},
           {"Linux-aarch64|Linux-arm64", "linux-arm64"},
           {"Darwin-x86_64", "darwin-x64"},
           {"Darwin-arm64", "darwin-arm64"}}) {
    auto digest = sources.piDigests.find(target);
    // A platform without a digest gets no case branch, so the script ends there with the
    // "supports" message instead of downloading something it cannot check.
    if (digest == sources.piDigests.end()) continue;
    targets += platform + ") target=" + target + "; digest=" + shellQuote(digest->second) + " ;; ";
  }
  // With set -e any failing step ends the subshell, and the trap removes the work directory unless
  // keep became 1. The launcher is replaced last, after the checksum matched and the new binary
  // answered --version, so an earlier failure leaves the old launcher in place. The directory test
  // matters because mv would otherwise put the link inside a directory of that name. The release
  // url is quoted but its suffix is not, which lets $target expand.
  return "(set -eu; umask 077; case \"$(uname -s)-$(uname -m)\" in " + targets +
         "*) printf '%s\\n' 'Pi standalone installation supports Linux/macOS x64 and ARM64.' >&2; exit 1 ;; esac; "
         "root=\"$HOME/.pi/agent/vessalink-binaries\"; launcher=\"$HOME/.pi/agent/bin/pi\"; "
         "mkdir -p \"$root\" \"$(dirname \"$launcher\")\"; test ! -d \"$launcher\"; "
         "work=$(mktemp -d \"$root/" + version + "-$target.XXXXXX\"); keep=0; "
         "trap '[ \"$keep\" = 1 ] || rm -rf \"$work\"' EXIT; "
         "url=" + shellQuote(sources.piReleaseUrl) + "/pi-$target.tar.gz; " +
         (fetcher == InstallFetcher::wget
              ? std::string("wget --https-only -qO \"$work/archive.tar.gz\" \"$url\"; ")
              : std::string("curl --proto '=https' --proto-redir '=https' -fsSL --connect-timeout 12 \"$url\" -o "
                            "\"$work/archive.tar.gz\"; ")) +
         "sum=$( (sha256sum \"$work/archive.tar.gz\" 2>/dev/null || shasum -a 256 \"$work/archive.tar.gz\") | "
         "cut -d ' ' -f 1); "
         "if [ \"$sum\" != \"$digest\" ]; then printf '%s\\n' 'Pi download checksum mismatch.' >&2; exit 1; fi; "
         "tar -xzf \"$work/archive.tar.gz\" -C \"$work\"; \"$work/pi/pi\" --version; rm -f \"$work/archive.tar.gz\"; "
         "ln -s \"$work/pi/pi\" \"$work/launcher\"; mv -f \"$work/launcher\" \"$launcher\"; keep=1)";
}

}  // namespace

// A nullopt here is what installCommandFor relies on: for tools other than pi it proves that
// installerOf finds an entry. Pi also needs at least one digest.
std::optional<std::string> installSourceProblem(AgentCliTool tool, const AgentCliInstallSources& sources) {
  if (tool == AgentCliTool::pi) {
    if (!isHttpsUrl(sources.piReleaseUrl)) return "The Pi release source must be an HTTPS address.";
    if (sources.piDigests.empty()) return "No checksum is configured for the Pi release.";
    return std::nullopt;
  }
  const auto* installer = installerOf(tool, sources);
  if (!installer) return "No install source is configured for this CLI.";
  if (!isHttpsUrl(installer->url)) return "The install source must be an HTTPS address.";
  return std::nullopt;
}

std::string installCommandFor(AgentCliTool tool, const AgentCliInstallSources& sources, InstallFetcher fetcher) {
  // Callers get an empty command, not an error, when the source is unusable.
  if (installSourceProblem(tool, sources)) return {};
  if (tool == AgentCliTool::pi) return piInstallCommand(sources, fetcher);
  const auto& installer = *installerOf(tool, sources);
  // The parentheses confine the umask, the trap and every exit to a subshell, so the surrounding
  // script goes on and can report the exit code.
  std::string command = "(umask 077; f=$(mktemp) || exit 1; trap 'rm -f \"$f\"' EXIT; ";
  command += fetchInto(fetcher, installer.url, "\"$f\"", "--max-time 12") + " || exit 1; ";
  // The check sits between download and run, so a mismatch exits before the script starts.
  if (installer.sha256) command += digestCheck("\"$f\"", *installer.sha256, "Installer checksum mismatch.");
  command += runInstaller(tool) + ")";
  return command;
}

// Counts UTF-16 units, not bytes: a text of 250 units keeps units 50 to 250.
std::string installMessageTail(std::string_view text) {
  const auto length = utf16Length(text);
  if (length <= 200) return std::string(text);
  return std::string(utf16Substring(text, length - 200, length));
}

// Prints two lines, the path of the first fetcher found or "none", then a platform such as
// Linux-x86_64.
std::string installPreflightScript() {
  return "command -v curl 2>/dev/null || command -v wget 2>/dev/null || printf '%s\\n' none; "
         "printf '%s\\n' \"$(uname -s 2>/dev/null)-$(uname -m 2>/dev/null)\"";
}

InstallPreflight parseInstallPreflight(std::string_view output) {
  InstallPreflight preflight;
  auto lineEnd = output.find('\n');
  auto fetcher = trimWhiteSpace(output.substr(0, lineEnd));
  if (!fetcher.empty() && fetcher != "none") {
    // "/usr/bin/wget" selects wget and any other path selects curl. An empty line or "none" skips
    // this and leaves the field as constructed.
    preflight.fetcher = fetcher.ends_with("/wget") ? InstallFetcher::wget : InstallFetcher::curl;
  }
  if (lineEnd != std::string_view::npos) preflight.platform = std::string(trimWhiteSpace(output.substr(lineEnd + 1)));
  return preflight;
}

// Repeats the platform table inside piInstallCommand, so the two must be kept in step.
std::optional<std::string> piTargetFor(std::string_view platform) {
  if (platform == "Linux-x86_64") return "linux-x64";
  if (platform == "Linux-aarch64" || platform == "Linux-arm64") return "linux-arm64";
  if (platform == "Darwin-x86_64") return "darwin-x64";
  if (platform == "Darwin-arm64") return "darwin-arm64";
  return std::nullopt;
}

// Input comes from /dev/null so the command cannot wait for an answer or consume the rest of the
// script. The newline before the marker gives it a line of its own even after unfinished output.
// The command must not be empty, as "{ ; }" is a syntax error, and must keep its exits in a
// subshell or the marker would never print.
std::string installRunScript(const std::string& command) {
  return "{ " + command + "; } </dev/null 2>&1; exit_code=$?; printf '\\n__VESSA_CLI_INSTALL_EXIT__%s\\n' \"$exit_code\"";
}

// Known locations are tried before PATH. The output is the path, the version text and the marker,
// with 127 reported when no executable was found.
std::string verifyInstallScript(AgentCliTool tool) {
  const std::string name(agentCliToolName(tool));
  return "candidate=; for known_path in " + quotedCandidates(name) +
         "; do if [ -x \"$known_path\" ]; then candidate=$known_path; break; fi; done; "
         "[ -n \"$candidate\" ] || candidate=$(command -v " + name + " 2>/dev/null || :); "
         "if [ -x \"$candidate\" ]; then printf \"%s\\n\" \"$candidate\"; \"$candidate\" --version </dev/null 2>&1; "
         "verify_code=$?; else verify_code=127; fi; printf '\\n__VESSA_CLI_VERIFY_EXIT__%s\\n' \"$verify_code\"";
}

namespace {

MarkedOutput parseMarked(std::string_view output, const Regex& marker) {
  auto found = marker.match(output);
  // No marker means the run did not reach its end, so there is no exit code and all the text is
  // kept.
  if (!found) return {std::nullopt, std::string(trimWhiteSpace(output))};
  MarkedOutput marked;
  // The markers allow at most nine digits, which fits an int, so stoi does not overflow.
  marked.exitCode = std::stoi(std::string(*found->group(1)));
  marked.text = std::string(trimWhiteSpace(output.substr(0, found->start())));
  return marked;
}

}  // namespace

MarkedOutput parseInstallRun(std::string_view output) {
  // Without multi-line mode the $ matches at the end of the output, so a marker followed by other
  // text is ignored. "ok\n\n__VESSA_CLI_INSTALL_EXIT__0\n" gives code 0 and the text "ok".
  static const Regex marker(R"((?:^|\n)__VESSA_CLI_INSTALL_EXIT__(\d{1,9})\s*$)", {.multiLine = false});
  return parseMarked(output, marker);
}

MarkedOutput parseVerifyRun(std::string_view output) {
  static const Regex marker(R"((?:^|\n)__VESSA_CLI_VERIFY_EXIT__(\d{1,9})\s*$)", {.multiLine = false});
  return parseMarked(output, marker);
}

std::optional<std::string> verifiedCliPath(std::string_view textBeforeMarker) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= textBeforeMarker.size();) {
    auto end = textBeforeMarker.find('\n', start);
    auto line = textBeforeMarker.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!isBlank(line)) lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // One line for the path and at least one for the version are needed, so a binary that printed
  // nothing is not accepted.
  if (lines.size() < 2) return std::nullopt;
  auto first = trimWhiteSpace(lines.front());
  // command -v can also print an alias or a bare name, which this rejects.
  if (!first.starts_with('/')) return std::nullopt;
  return std::string(first);
}

// Prints nothing outside Linux, which codexExtrasCommand reads as nothing missing.
std::string codexExtrasScript() {
  return "if [ \"$(uname -s 2>/dev/null)\" = Linux ]; then "
         "command -v bwrap >/dev/null 2>&1 || printf '%s\\n' missing=bwrap; "
         "command -v sqlite3 >/dev/null 2>&1 || printf '%s\\n' missing=sqlite3; "
         "if command -v apt-get >/dev/null 2>&1; then printf '%s\\n' manager=apt-get; "
         "elif command -v dnf >/dev/null 2>&1; then printf '%s\\n' manager=dnf; fi; fi";
}

std::optional<std::string> codexExtrasCommand(std::string_view output) {
  bool bwrap = false;
  bool sqlite = false;
  std::string manager;
  for (std::size_t start = 0; start < output.size();) {
    auto end = output.find('\n', start);
    auto line = trimWhiteSpace(output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (line == "missing=bwrap") bwrap = true;
    if (line == "missing=sqlite3") sqlite = true;
    if (line.starts_with("manager=")) manager = std::string(line.substr(8));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!bwrap && !sqlite) return std::nullopt;
  const bool dnf = manager == "dnf";
  std::string packages;
  if (bwrap) packages += " bubblewrap";
  // Package names differ from command names and between managers. With both missing and
  // manager=dnf the result is "sudo dnf install -y bubblewrap sqlite".
  if (sqlite) packages += dnf ? " sqlite" : " sqlite3";
  return std::string(dnf ? "sudo dnf install -y" : "sudo apt-get install -y") + packages;
}

}  // namespace vessa
