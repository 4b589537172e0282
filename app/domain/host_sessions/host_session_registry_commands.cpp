#include "domain/host_sessions/host_session_registry_commands.h"

#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/uuid.h"

namespace vessa {

namespace {

constexpr std::string_view kFolder = "d=\"$HOME/.vessalink\"; l=\"$d/.session-index.lock\"; ";
// A folder that is a link, or someone else's, would let the registry and its
// lock land where the user did not put them.
constexpr std::string_view kRefuseUnsafeFolder =
    "if [ -L \"$d\" ] || { [ -e \"$d\" ] && { [ ! -d \"$d\" ] || [ ! -O \"$d\" ]; }; }; then "
    "printf '%s\\n' VCREG_UNSAFE; exit 1; fi; ";

std::string checkedToken(std::string_view token) {
  if (!isUuid(token)) throw ArgumentError("registry lock token is not a UUID");
  return shellQuote(token);
}

}  // namespace

std::string hostSessionRegistryPresenceCommand() {
  return "p=\"$HOME/.vessalink/session-index-v1.json\"; "
         "if [ -f \"$p\" ] && [ ! -L \"$p\" ]; then printf %s VCREG_PRESENT; "
         "else printf %s VCREG_MISSING; fi";
}

bool hostSessionRegistryPresent(std::string_view output) {
  return output.find("VCREG_PRESENT") != std::string_view::npos;
}

std::string hostSessionRegistryRevisionCommand() {
  return "p=\"$HOME/.vessalink/session-index-v1.json\"; "
         "if [ ! -e \"$p\" ] || [ -L \"$p\" ]; then printf %s VCREG_REV:0; exit 0; fi; "
         "r=$(head -c 128 \"$p\" 2>/dev/null | sed -n 's/.*\"revision\":\\([0-9][0-9]*\\).*/\\1/p'); "
         "case \"$r\" in ''|*[!0-9]*) printf %s VCREG_BAD ;; *) printf 'VCREG_REV:%s' \"$r\" ;; esac";
}

std::optional<std::int64_t> parseHostSessionRegistryRevision(std::string_view output) {
  static const Regex pattern(R"(VCREG_REV:(\d+))");
  const auto match = pattern.match(output);
  if (!match) return std::nullopt;
  const std::string digits(*match->group(1));
  if (digits.size() > 18) return std::nullopt;
  return std::stoll(digits);
}

// A folder without `at` is left when a sync stopped right after taking it;
// once the folder itself is past the stale limit it goes the same way.
std::string acquireHostSessionRegistryLockCommand(std::string_view token) {
  const std::string quoted = checkedToken(token);
  const std::string stale = std::to_string(kHostSessionRegistryLockStaleSeconds);
  return "umask 077; " + std::string(kFolder) + std::string(kRefuseUnsafeFolder) +
         "mkdir -p \"$d\" 2>/dev/null || exit 1; chmod 700 \"$d\" 2>/dev/null; "
         "now=$(date +%s 2>/dev/null) || now=0; case \"$now\" in ''|*[!0-9]*) now=0 ;; esac; "
         "if [ -e \"$l/at\" ]; then "
         "old=$(cat \"$l/at\" 2>/dev/null) || old=0; case \"$old\" in ''|*[!0-9]*) old=0 ;; esac; "
         "if [ \"$now\" -gt 0 ] && [ $((now - old)) -gt " + stale + " ]; then rm -rf \"$l\" 2>/dev/null; fi; "
         "elif [ -d \"$l\" ]; then "
         "m=$(stat -c %Y \"$l\" 2>/dev/null || stat -f %m \"$l\" 2>/dev/null); "
         "case \"$m\" in ''|*[!0-9]*) m=$now ;; esac; "
         "if [ \"$now\" -gt 0 ] && [ $((now - m)) -gt " + stale + " ]; then rm -rf \"$l\" 2>/dev/null; fi; "
         "fi; "
         "if mkdir \"$l\" 2>/dev/null; then printf %s " + quoted + " > \"$l/token\"; printf %s \"$now\" > \"$l/at\"; "
         "printf %s VCREG_LOCKED; else printf %s VCREG_BUSY; fi";
}

bool hostSessionRegistryLocked(std::string_view output) {
  return output.find("VCREG_LOCKED") != std::string_view::npos;
}

bool hostSessionRegistryFolderUnsafe(std::string_view output) {
  return output.find("VCREG_UNSAFE") != std::string_view::npos;
}

std::string releaseHostSessionRegistryLockCommand(std::string_view token) {
  return std::string(kFolder) + "t=$(cat \"$l/token\" 2>/dev/null) || t=; if [ \"$t\" = " + checkedToken(token) +
         " ]; then rm -rf \"$l\" 2>/dev/null; fi";
}

// mktemp makes the temporary file 0600 under an unpredictable name, so
// nothing can wait there for the bytes. mv would move into a directory that
// a link at the target names, so a link is removed first and a real
// directory there is refused.
std::string hostSessionRegistryWriteCommand() {
  return "umask 077; " + std::string(kFolder) + std::string(kRefuseUnsafeFolder) +
         "p=\"$d/session-index-v1.json\"; mkdir -p \"$d\" || exit 1; chmod 700 \"$d\" || exit 1; "
         "tmp=$(mktemp \"$d/.session-index.XXXXXXXXXX\") || exit 1; "
         "if ! cat > \"$tmp\"; then rm -f \"$tmp\"; exit 1; fi; "
         "if [ -d \"$p\" ] && [ ! -L \"$p\" ]; then rm -f \"$tmp\"; printf '%s\\n' VCREG_UNSAFE; exit 1; fi; "
         "if [ -L \"$p\" ]; then rm -f \"$p\" || { rm -f \"$tmp\"; exit 1; }; fi; "
         "mv -f \"$tmp\" \"$p\" || { rm -f \"$tmp\"; exit 1; }; printf '%s\\n' VCREG_WRITTEN";
}

bool hostSessionRegistryWritten(std::string_view output) {
  return output.find("VCREG_WRITTEN\n") != std::string_view::npos;
}

}  // namespace vessa
