/*
 * Builds the text of small shell scripts that act as agent CLIs, and puts them on a test host
 * directly or through an installer script. Each script is a shared head of shell functions
 * followed by a `case` over the arguments of one tool. Test and script talk only through files
 * below the home folder: mode files, approval files, credentials and the recorded input. Modes are
 * read at each start, so a test can change them between two calls without installing again.
 */
#pragma once

// Agent CLIs for a test host's ~/.local/bin: shell scripts whose sign-in
// status flips once their credentials file exists, and whose logins print
// addresses, codes and prompts the way the real ones do. A file
// `~/.stand-in/<tool>.status` ("garbage", "hang") breaks the status check,
// `~/.stand-in/<tool>.login` ("fail", "silent", "styled": the first line
// comes after escape sequences split across writes) the login; every line a
// login reads is appended to `~/.stand-in/<tool>.input`.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vessa::test {

enum class StandInCli { claude, codex, grok, pi, omp, agy };

// The name serves as the script's file name and as the stem of its mode and input files, so tests
// must use the same spelling in `setStandInMode()`.
inline const char* standInName(StandInCli cli) {
  switch (cli) {
    case StandInCli::claude: return "claude";
    case StandInCli::codex: return "codex";
    case StandInCli::grok: return "grok";
    case StandInCli::pi: return "pi";
    case StandInCli::omp: return "omp";
    case StandInCli::agy: return "agy";
  }
  return "claude";
}

inline std::string standInScript(StandInCli cli) {
  // A missing mode file leaves the variable empty, no `case` matches and the script behaves
  // normally. The functions run in the script's own shell, so their `exit` and `exec` end the
  // whole command. `take_line` exits with 4 when input ends before a full line, and keeps spaces
  // and backslashes as typed. Status 139 is 128 + 11, the shell's code for a segmentation fault.
  const std::string head =
      "#!/bin/sh\n"
      "modes=$HOME/.stand-in\n"
      "status_mode=$(cat \"$modes/" + std::string(standInName(cli)) + ".status\" 2>/dev/null)\n"
      "login_mode=$(cat \"$modes/" + std::string(standInName(cli)) + ".login\" 2>/dev/null)\n"
      "take_line() { IFS= read -r line || exit 4; mkdir -p \"$modes\"; printf '%s\\n' \"$line\" >>\"$modes/" +
      std::string(standInName(cli)) + ".input\"; }\n"
      "broken_status() { case $status_mode in hang) exec sleep 600;; garbage) echo 'Segmentation fault'; exit 139;; "
      "esac; }\n"
      "login_start() { case $login_mode in silent) exec sleep 600;; fail) echo 'OAuth error: access denied'; "
      "exit 1;; styled) styled_start;; esac; }\n"
      // A window title that names another address, written in two parts
      // with a pause between them, then bold for the next line.
      "styled_start() { printf '\\033]0;Open https://title.example.test/not-this'; sleep 0.3; "
      "printf ' sign-in\\007\\033[1m'; }\n";
  // Where a script matches on `"$1 $2"`, a single argument leaves a trailing space, hence the
  // pattern `"--version "`.
  switch (cli) {
    case StandInCli::claude:
      // Any line is accepted as the code. The login leaves an empty credentials file, which is
      // enough because the status check only asks whether it exists; both follow
      // `CLAUDE_CONFIG_DIR`.
      return head + R"SH(cfg=${CLAUDE_CONFIG_DIR:-$HOME/.claude}
case "$1 $2" in
  "--version ") echo "2.1.3 (Claude Code)" ;;
  "auth status")
    broken_status
    if [ -f "$cfg/.credentials.json" ]; then
      echo '{"loggedIn":true,"authMethod":"claude.ai","account":{"email":"dev@example.com"}}'
    else
      echo '{"loggedIn":false,"authMethod":"none"}'; exit 1
    fi ;;
  "auth login")
    login_start
    echo "Opening browser to sign in..."
    echo "Browser didn't open? Use the url below to sign in (c to copy)"
    echo "https://claude.example.test/oauth/authorize?code=true&state=s1)."
    echo "Paste code here if prompted >"
    take_line
    mkdir -p "$cfg" && : >"$cfg/.credentials.json"
    echo "Login successful." ;;
  *) echo "unknown command $*"; exit 2 ;;
esac
)SH";
    case StandInCli::codex:
      return head + R"SH(home=${CODEX_HOME:-$HOME/.codex}
case "$1 $2" in
  "--version ") echo "codex-cli 0.50.0" ;;
  "login status")
    broken_status
    if [ -f "$home/auth.json" ]; then echo "Logged in using ChatGPT"; else echo "Not logged in"; exit 1; fi ;;
  "login --device-auth")
    login_start
    echo "Follow these steps to sign in with ChatGPT using device code authorization:"
    echo "1. Open this link in your browser and sign in to your account"
    echo "   https://auth.example.test/codex/device"
    echo "2. Enter this one-time code (expires in 15 minutes)"
    echo "   ABCD-EFGHI"
    while [ ! -f "$modes/codex.approve" ]; do sleep 0.1; done
    mkdir -p "$home" && : >"$home/auth.json"
    echo "Successfully logged in" ;;
  *) echo "unknown command $*"; exit 2 ;;
esac
)SH";
    case StandInCli::grok:
      // There is no status command, so a `grok.status` mode changes nothing; a finished login
      // shows in `auth.json`. Approval works through `grok.approve`.
      return head + R"SH(case "$1" in
  --version) echo "grok 0.1.0" ;;
  login)
    login_start
    echo "Open https://accounts.example.test/device?user_code=WXYZ-1234 to sign in"
    while [ ! -f "$modes/grok.approve" ]; do sleep 0.1; done
    mkdir -p "${GROK_HOME:-$HOME/.grok}" && : >"${GROK_HOME:-$HOME/.grok}/auth.json"
    echo "Login successful" ;;
  *) echo "unknown command $*"; exit 2 ;;
esac
)SH";
    case StandInCli::pi:
      // There is no login command, so a test has to create `auth.json` itself. Both answers exit
      // with 0 and differ only in their text.
      return head + R"SH(case "$1" in
  --version) echo "0.85.0" ;;
  --list-models)
    broken_status
    if [ -f "${PI_CODING_AGENT_DIR:-$HOME/.pi/agent}/auth.json" ]; then echo "anthropic claude-sonnet-4"
    else echo "No models available. Use /login."; fi ;;
  *) echo "unknown command $*"; exit 2 ;;
esac
)SH";
    case StandInCli::omp:
      // Shares `PI_CODING_AGENT_DIR` with pi but has another default folder. Both answers exit
      // with 0, so the JSON alone tells the state.
      return head + R"SH(root=${PI_CODING_AGENT_DIR:-$HOME/.omp/agent}
case "$1 $2" in
  "--version ") echo "omp 3.0.1" ;;
  "auth-broker list")
    broken_status
    if [ -f "$root/auth.json" ]; then echo '[{"provider":"anthropic","authenticated":true}]'
    else echo '[{"provider":"anthropic","authenticated":false}]'; fi ;;
  *) echo "unknown command $*"; exit 2 ;;
esac
)SH";
    case StandInCli::agy:
      // The token file must not be empty (`-s`), and `agy.models-offline` makes the check fail
      // even with a token. The login takes two lines, one for the menu and one after an address
      // broken over three lines. It then keeps running, so its exit cannot be taken as the sign of
      // success.
      return head + R"SH(root=$HOME/.gemini/antigravity-cli
case "$1" in
  --version) echo "1.0.0" ;;
  models)
    broken_status
    if [ -s "$root/antigravity-oauth-token" ] && [ ! -f "$modes/agy.models-offline" ]; then echo "gemini-3-pro"
    else exit 1; fi ;;
  "")
    login_start
    echo "Select login method"
    echo "> Sign in with Google"
    take_line
    echo "Open this address to sign in:"
    echo "https://accounts.google.com/o/oauth2/auth?client_id=abc"
    echo "&scope=openid&state=s2"
    echo "&redirect_uri=urn"
    echo "────────────────"
    echo "An error occurred while opening the browser"
    take_line
    mkdir -p "$root/log" && printf 'token\n' >"$root/antigravity-oauth-token"
    echo "applyAuthResult: email=dev@example.com, ok" >"$root/log/cli-1.log"
    echo "Signed in (Google dev@example.com)"
    exec sleep 600 ;;
  *) echo "unknown command $*"; exit 2 ;;
esac
)SH";
  }
  return head;
}

// Writes the stand-in as `<home>/<directory>/<name>` (executable) and
// returns its path.
inline std::filesystem::path installStandIn(const std::filesystem::path& home, StandInCli cli,
                                            const std::filesystem::path& directory = ".local/bin") {
  auto path = home / directory / standInName(cli);
  // An absolute `directory` would replace `home` in the path. Missing folders are created, and an
  // existing script is overwritten.
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary) << standInScript(cli); }
  ::chmod(path.c_str(), 0755);
  return path;
}

// A vendor installer that puts the stand-in where the vendor's would.
inline std::string standInInstaller(StandInCli cli) {
  const std::string target = std::string("\"$HOME/.local/bin/") + standInName(cli) + "\"";
  // The quoted delimiter keeps the shell from expanding `$HOME` or `$1` while the installer runs,
  // so the script arrives unchanged. It has to end in a newline, or the closing delimiter would
  // not stand on a line of its own.
  return "mkdir -p \"$HOME/.local/bin\"\ncat >" + target + " <<'STAND_IN_EOF'\n" + standInScript(cli) +
         "STAND_IN_EOF\nchmod 755 " + target + "\necho 'installed'\n";
}

// Sets a mode file of ~/.stand-in ("claude.status" = "hang").
inline void setStandInMode(const std::filesystem::path& home, const std::string& file, const std::string& mode) {
  std::filesystem::create_directories(home / ".stand-in");
  // The old content is replaced, so an empty mode brings back normal behaviour. For the approval
  // files it is enough that they exist.
  std::ofstream(home / ".stand-in" / file, std::ios::binary) << mode;
}

}  // namespace vessa::test
