/*
 * Gathers facts about the desktop session that help explain a keyring failure: two environment
 * variables, whether the keyring daemon runs and whether a secret service is on the user bus.
 * collectKeyringEnvironment starts both programs through runHealthProgram, then reads each answer
 * as yes, no or undetermined. Environment text is reduced to one short line before it is stored.
 */
#include "services/diagnostics/keyring_diagnostics_io.h"

#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/io/process_runner.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "services/diagnostics/host_connection_health_io.h"

namespace vessa {
namespace {

// With "-f" pgrep matches the whole command line, so the name must follow the start or a slash and
// end at a space or the end. "/usr/bin/gnome-keyring-daemon --start" matches;
// "gnome-keyring-daemon-x" does not.
constexpr char kKeyringDaemonPattern[] = "(^|/)gnome-keyring-daemon([[:space:]]|$)";

std::optional<bool> keyringDaemonRunning(const std::optional<HealthProgramAnswer>& answer) {
  if (!answer) return std::nullopt;
  // pgrep: 0 some process matched, 1 none did; anything else is its own error.
  if (answer->exitStatus == 0) return true;
  if (answer->exitStatus == 1) return false;
  return std::nullopt;
}

// Looks for "secret" anywhere in the listing, whatever its case, so a line naming
// org.freedesktop.secrets counts. A failed busctl is undetermined, not a no.
std::optional<bool> secretServiceListed(const std::optional<HealthProgramAnswer>& answer) {
  if (!answer || answer->exitStatus != 0) return std::nullopt;
  return lowerCaseText(answer->output).find("secret") != std::string::npos;
}

std::string variableLine(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  return keyringDiagnosticLine(value, kKeyringEnvironmentTextLimit);
}

}  // namespace

std::string keyringDiagnosticLine(std::string_view text, std::size_t maxCodePoints) {
  const std::string valid = decodeUtf8Lenient(text);
  std::string_view line = valid;
  // Cut before trimming, so text that begins with a line break gives an empty line. Without a
  // break, find_first_of returns npos and the whole text stays.
  line = line.substr(0, line.find_first_of("\r\n"));
  line = trimWhiteSpace(line);
  // A byte offset, while kept counts code points: for "éa" and a limit of 1 it stops at 2, after
  // both bytes of "é".
  std::size_t end = 0;
  for (std::size_t kept = 0; end < line.size() && kept < maxCodePoints; ++kept) {
    // Valid UTF-8 now: skip the continuation bytes of this code point.
    ++end;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(line.substr(0, end));
}

Task<KeyringEnvironment> collectKeyringEnvironment() {
  KeyringEnvironment environment;
  environment.desktop = variableLine("XDG_CURRENT_DESKTOP");
  environment.sessionType = variableLine("XDG_SESSION_TYPE");
  std::vector<std::string> daemonProbe = {"pgrep", "-f", kKeyringDaemonPattern};
  std::vector<std::string> busProbe = {"busctl", "--user", "--no-pager", "--no-legend", "list"};
  // Both started before either is awaited: they run side by side.
  Future<std::optional<HealthProgramAnswer>> daemon =
      runHealthProgram(std::move(daemonProbe), kKeyringProbeLimit).start();
  Future<std::optional<HealthProgramAnswer>> bus = runHealthProgram(std::move(busProbe), kKeyringProbeLimit).start();
  const std::optional<HealthProgramAnswer> daemonAnswer = co_await daemon;
  const std::optional<HealthProgramAnswer> busAnswer = co_await bus;
  environment.gnomeKeyringRunning = keyringDaemonRunning(daemonAnswer);
  environment.secretServicePresent = secretServiceListed(busAnswer);
  co_return environment;
}

}  // namespace vessa
