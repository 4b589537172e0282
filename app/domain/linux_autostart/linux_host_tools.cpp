/*
 * Works on text and flags handed in by the caller and runs nothing itself. The os-release text is
 * reduced to a list of family words, and both the install hint and the SSH script are chosen from
 * that list, so one parser decides what counts as a known distribution. The autostart half writes
 * the desktop entry, checks one that was read back, and merges that verdict with systemd's answer
 * into a status word.
 */
#include "domain/linux_autostart/linux_host_tools.h"

#include <algorithm>

#include "core/text/ascii_text.h"

namespace vessa {

namespace {

constexpr std::string_view kProgram = "/usr/bin/vessalink";

// Compares whole words, so "debian-like" would not count as "debian".
bool holds(const std::vector<std::string>& family, std::initializer_list<std::string_view> names) {
  return std::any_of(family.begin(), family.end(), [&](const std::string& word) {
    return std::find(names.begin(), names.end(), word) != names.end();
  });
}

// One quote, single or double, at each end comes off.
std::string_view unquoted(std::string_view value) {
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  // Tests for empty again because a value of one lone quote has just become empty, and back()
  // needs a character.
  if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
  return value;
}

}  // namespace

std::vector<std::string> linuxOsReleaseFamily(std::string_view osRelease) {
  std::string collected;
  while (!osRelease.empty()) {
    const auto end = osRelease.find('\n');
    const std::string_view line = osRelease.substr(0, end);
    // The last line may lack a line feed. Adding 1 to npos would wrap to 0 and leave the text
    // unchanged, so the loop would never end.
    osRelease = end == std::string_view::npos ? std::string_view() : osRelease.substr(end + 1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view key = line.substr(0, equals);
    // The key must match exactly, which keeps VERSION_ID and the like out.
    if (key != "ID" && key != "ID_LIKE") continue;
    // Trimming comes before unquoting, since a blank after the closing quote would otherwise hide
    // that quote.
    collected += lowerCaseAscii(unquoted(trimAsciiSpace(line.substr(equals + 1))));
    // The blank keeps fields apart: ID=ubuntu and ID_LIKE="debian" give {"ubuntu", "debian"}, not
    // one joined word.
    collected += ' ';
  }
  std::vector<std::string> words;
  for (const auto word : splitAsciiSpace(collected)) {
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

bool isDebianFamily(const std::vector<std::string>& family) { return holds(family, {"debian", "ubuntu"}); }

bool isRedHatFamily(const std::vector<std::string>& family) {
  return holds(family, {"amzn", "fedora", "rhel", "centos"});
}

std::optional<std::string> linuxInstallCommandFromOsRelease(std::string_view osRelease, std::string_view package) {
  const auto family = linuxOsReleaseFamily(osRelease);
  if (isDebianFamily(family)) return "sudo apt install " + std::string(package);
  if (isRedHatFamily(family)) return "sudo dnf install " + std::string(package);
  return std::nullopt;
}

std::optional<std::string> linuxSshEnableScript(std::string_view osRelease) {
  const auto family = linuxOsReleaseFamily(osRelease);
  std::string_view install;
  std::string_view service;
  if (isDebianFamily(family)) {
    install = "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends openssh-server";
    // The unit name differs by family, and the same name must serve both the enable and the
    // is-active step below.
    service = "ssh";
  } else if (isRedHatFamily(family)) {
    install = "dnf install -y openssh-server";
    service = "sshd";
  } else {
    return std::nullopt;
  }
  // PATH is set to include the sbin directories, where sshd usually lives, so that command -v can
  // find it. The script's last command is is-active, so a run that reaches it exits with 0 only
  // when the service is active.
  std::string script = "set -eu; PATH=/usr/sbin:/usr/bin:/sbin:/bin; export PATH; if ! command -v sshd >/dev/null 2>&1; then ";
  script += install;
  script += "; fi; systemctl enable --now ";
  script += service;
  script += "; systemctl is-active --quiet ";
  script += service;
  return script;
}

std::string linuxAutostartEntryText() {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vessa Link\n"
         "Exec=/usr/bin/vessalink --hidden\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// The first Exec line settles the result either way and later ones are not read; an entry without
// one is invalid.
bool linuxAutostartContentsValid(std::string_view entry) {
  while (!entry.empty()) {
    const auto end = entry.find('\n');
    std::string_view line = entry.substr(0, end);
    entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
    while (!line.empty() && isAsciiSpace(line.front())) line.remove_prefix(1);
    if (!line.starts_with("Exec=")) continue;
    std::string_view command = trimAsciiSpace(line.substr(5));
    if (command.starts_with('"')) command.remove_prefix(1);
    if (!command.starts_with(kProgram)) return false;
    command.remove_prefix(kProgram.size());
    if (command.starts_with('"')) command.remove_prefix(1);
    // Checks where the name ends: "/usr/bin/vessalink --hidden" passes, while
    // "/usr/bin/vessalink2" leaves "2" and fails.
    return command.empty() || isAsciiSpace(command.front());
  }
  return false;
}

std::string resolveLinuxAutostartStatus(bool underSystemd, const std::optional<std::string>& systemdOutput,
                                        bool entryExists, bool entryValid) {
  if (underSystemd && systemdOutput) {
    const auto answer = trimAsciiSpace(*systemdOutput);
    // Only an enabled answer ends the decision here. Any other answer, "disabled" included, falls
    // through to the entry, so a valid entry still gives "enabled".
    if (answer == "enabled" || answer == "enabled-runtime") return "enabled";
  }
  if (!entryExists) return "disabled";
  return entryValid ? "enabled" : "invalid";
}

}  // namespace vessa
