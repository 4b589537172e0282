#include "domain/host_setup/authenticated_restart_script.h"

#include <cstdio>

#include "core/base/errors.h"
#include "core/io/shell_quote.h"
#include "core/text/base64.h"

namespace vessa {

namespace {

bool isUserNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

constexpr std::string_view kXmlEscapeFunction = R"sh(xml_escape() {
  # bash 5.2 would read "&" in a replacement as the matched text.
  shopt -u patsub_replacement 2>/dev/null || true
  local text=$1
  text=${text//&/&amp;}
  text=${text//</&lt;}
  text=${text//>/&gt;}
  text=${text//\"/&quot;}
  text=${text//\'/&apos;}
  printf '%s' "$text"
}
)sh";

constexpr std::string_view kCleanupBody = R"sh(LABEL=com.vessalink.VessaLink.autologin-cleanup
DAEMON_PATH=/Library/LaunchDaemons/$LABEL.plist
CLEANUP_PATH=/private/var/root/.vessalink-autologin-cleanup.sh
LOGIN_PREFS=/Library/Preferences/com.apple.loginwindow
SECONDS=0
reason=deadline
while :; do
  console=$(/usr/bin/stat -f %Su /dev/console 2>/dev/null || true)
  if [ -n "$console" ] && [ "$console" != root ]; then
    reason=login
    break
  fi
  if [ "$SECONDS" -ge 600 ]; then
    reason=deadline
    break
  fi
  /bin/sleep 2
done
/bin/rm -f /etc/kcpassword
if [ -e /etc/kcpassword.vessalink.bak ]; then
  /bin/mv -f /etc/kcpassword.vessalink.bak /etc/kcpassword
fi
/usr/bin/defaults delete "$LOGIN_PREFS" autoLoginUser >/dev/null 2>&1 || true
if [ -n "$PREV_USER" ] && [ "$PREV_USER" != "$TARGET_USER" ]; then
  /usr/bin/defaults write "$LOGIN_PREFS" autoLoginUser -string "$PREV_USER" >/dev/null 2>&1 || true
fi
/bin/rm -f "$DAEMON_PATH"
printf '%s trigger=%s\n' "$(/bin/date -u +%Y-%m-%dT%H:%M:%SZ)" "$reason" >>/var/log/vessalink-autologin-cleanup.log
/bin/rm -f "$CLEANUP_PATH"
/bin/launchctl bootout "system/$LABEL" >/dev/null 2>&1 || true
)sh";

// Everything after the constants: validation, take-over with rollback, and
// the restart. The password lives only in shell variables and pipes written
// by the builtin printf, never in a program's arguments.
constexpr std::string_view kHostScriptBody = R"sh(user=${1-}
if [ -z "$user" ] || [ "${#user}" -gt 64 ] || [[ "$user" == *[!A-Za-z0-9._-]* ]] ||
  ! /usr/bin/id -u "$user" >/dev/null 2>&1; then
  printf '%s\n' 'Restart setup failed: invalid user.' >&2
  exit 2
fi
password=
IFS= read -r password || true
if [ -z "$password" ]; then
  printf '%s\n' 'Restart setup failed: missing password.' >&2
  exit 2
fi

filevault=0
if /usr/bin/fdesetup isactive >/dev/null 2>&1; then filevault=1; fi
prev_user=$(/usr/bin/defaults read "$LOGIN_PREFS" autoLoginUser 2>/dev/null || true)
took_over=0
had_backup=0
plist=

rollback() {
  /bin/rm -f /etc/kcpassword /etc/kcpassword.vessalink.tmp
  if [ "$had_backup" = 1 ]; then /bin/mv -f /etc/kcpassword.vessalink.bak /etc/kcpassword; fi
  /usr/bin/defaults delete "$LOGIN_PREFS" autoLoginUser >/dev/null 2>&1
  if [ -n "$prev_user" ] && [ "$prev_user" != "$user" ]; then
    /usr/bin/defaults write "$LOGIN_PREFS" autoLoginUser -string "$prev_user" >/dev/null 2>&1
  fi
  /bin/rm -f "$DAEMON_PATH" "$DAEMON_PATH.vessalink.tmp" "$CLEANUP_PATH" "$CLEANUP_PATH.vessalink.tmp"
}

fail() {
  if [ "$took_over" = 1 ]; then rollback; fi
  password=
  plist=
  unset password plist
  printf '%s\n' "$1" >&2
  exit 1
}

if [ "$prev_user" != "$user" ] || [ ! -e /etc/kcpassword ]; then
  # Until the other user's file is safely aside there is nothing to undo.
  if [ -e /etc/kcpassword ]; then
    /bin/mv -f /etc/kcpassword /etc/kcpassword.vessalink.bak || fail 'Restart setup failed: could not stage automatic login.'
    had_backup=1
  fi
  took_over=1
  printf '%s' "$password" | /usr/bin/perl -e "$ENCODER" >/etc/kcpassword.vessalink.tmp ||
    fail 'Restart setup failed: could not encode automatic login.'
  { /usr/sbin/chown root:wheel /etc/kcpassword.vessalink.tmp && /bin/chmod 600 /etc/kcpassword.vessalink.tmp &&
    /bin/mv -f /etc/kcpassword.vessalink.tmp /etc/kcpassword; } ||
    fail 'Restart setup failed: could not install automatic login.'
  /usr/bin/defaults write "$LOGIN_PREFS" autoLoginUser -string "$user" ||
    fail 'Restart setup failed: could not select the login user.'
  {
    printf '%s\n' '#!/bin/bash' 'set -u' 'export LC_ALL=C' 'umask 077'
    printf 'PREV_USER=%q\n' "$prev_user"
    printf 'TARGET_USER=%q\n' "$user"
    printf '%s' "$CLEANUP_BODY"
  } >"$CLEANUP_PATH.vessalink.tmp" || fail 'Restart setup failed: could not create cleanup script.'
  { /usr/sbin/chown root:wheel "$CLEANUP_PATH.vessalink.tmp" && /bin/chmod 700 "$CLEANUP_PATH.vessalink.tmp" &&
    /bin/mv -f "$CLEANUP_PATH.vessalink.tmp" "$CLEANUP_PATH"; } ||
    fail 'Restart setup failed: could not install cleanup script.'
  printf '%s' "$DAEMON_PLIST" >"$DAEMON_PATH.vessalink.tmp" || fail 'Restart setup failed: could not create cleanup daemon.'
  { /usr/sbin/chown root:wheel "$DAEMON_PATH.vessalink.tmp" && /bin/chmod 644 "$DAEMON_PATH.vessalink.tmp" &&
    /bin/mv -f "$DAEMON_PATH.vessalink.tmp" "$DAEMON_PATH"; } ||
    fail 'Restart setup failed: could not install cleanup daemon.'
fi

if [ "$filevault" = 1 ]; then
  plist='<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Username</key><string>'
  plist+="$(xml_escape "$user")"'</string><key>Password</key><string>'
  plist+="$(xml_escape "$password")"'</string></dict></plist>'
  if printf '%s' "$plist" | /usr/bin/fdesetup authrestart -inputplist >/dev/null; then
    password=
    plist=
    exit 0
  fi
  fail 'Restart failed: FileVault did not authorize the restart.'
fi
password=
if /sbin/shutdown -r now >/dev/null; then exit 0; fi
fail 'Restart failed: the system restart command failed.'
)sh";

}  // namespace

bool isValidRestartUserName(std::string_view userName) {
  if (userName.empty() || userName.size() > 64) return false;
  for (char c : userName) {
    if (!isUserNameCharacter(c)) return false;
  }
  return true;
}

bool isValidRestartPassword(std::string_view password) {
  return password.find_first_of("\r\n") == std::string_view::npos;
}

std::string autoLoginPasswordEncoderProgram() {
  std::string key;
  for (std::uint8_t byte : kAutoLoginPasswordKey) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s0x%02X", key.empty() ? "" : ",", byte);
    key += hex;
  }
  // A length that is already a multiple of 12 still gets 12 NUL bytes: the
  // login window finds the end of the password by the first NUL.
  return "binmode STDIN; binmode STDOUT; local $/; my $p = <STDIN>; $p = '' unless defined $p; "
         "my @k = (" +
         key +
         "); $p .= \"\\0\" x (12 - length($p) % 12); "
         "my $o = ''; for my $i (0 .. length($p) - 1) { $o .= chr(ord(substr($p, $i, 1)) ^ $k[$i % 11]); } "
         "print $o;";
}

std::string_view xmlEscapeShellFunction() { return kXmlEscapeFunction; }

std::string_view autoLoginCleanupBody() { return kCleanupBody; }

std::string autoLoginCleanupDaemonPropertyList() {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n"
             "<dict>\n"
             "\t<key>Label</key>\n"
             "\t<string>") +
         std::string(kAutoLoginCleanupLabel) +
         "</string>\n"
         "\t<key>ProgramArguments</key>\n"
         "\t<array>\n"
         "\t\t<string>/bin/bash</string>\n"
         "\t\t<string>" +
         std::string(kAutoLoginCleanupScriptPath) +
         "</string>\n"
         "\t</array>\n"
         "\t<key>RunAtLoad</key>\n"
         "\t<true/>\n"
         "\t<key>KeepAlive</key>\n"
         "\t<false/>\n"
         "</dict>\n"
         "</plist>\n";
}

std::string authenticatedRestartHostScript() {
  std::string script =
      "set -u\n"
      "export LC_ALL=C\n"
      "umask 077\n"
      "LOGIN_PREFS=/Library/Preferences/com.apple.loginwindow\n"
      "DAEMON_PATH=" +
      std::string(kAutoLoginCleanupDaemonPath) +
      "\n"
      "CLEANUP_PATH=" +
      std::string(kAutoLoginCleanupScriptPath) + "\n";
  script += "ENCODER=" + shellQuote(autoLoginPasswordEncoderProgram()) + "\n";
  script += "CLEANUP_BODY=" + shellQuote(kCleanupBody) + "\n";
  script += "DAEMON_PLIST=" + shellQuote(autoLoginCleanupDaemonPropertyList()) + "\n";
  script += kXmlEscapeFunction;
  script += kHostScriptBody;
  return script;
}

std::string authenticatedRestartCommand(std::string_view userName, const RestartCommandTools& tools) {
  if (!isValidRestartUserName(userName)) throw ArgumentError("restart user name has characters it cannot carry");
  // Every character the login shell could act on sits inside single quotes,
  // so the command means the same to sh, zsh, fish or csh.
  std::string command = tools.sudo + " -k -S -p '' /bin/bash -c 'eval \"$(/usr/bin/printf %s ";
  command += base64Encode(authenticatedRestartHostScript());
  command += " | " + tools.base64Decode + ")\"' vessalink-restart '";
  command += userName;
  command += "'";
  return command;
}

}  // namespace vessa
