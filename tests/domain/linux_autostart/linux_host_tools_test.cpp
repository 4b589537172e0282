/*
 * Checks the Linux helpers that read os-release text, build install and SSH commands from it and
 * judge the autostart state. The family is the ID followed by the ID_LIKE words, and it selects
 * apt with ssh, dnf with sshd, or nothing. For autostart, a desktop entry is first judged valid or
 * not, and that verdict is one input of the final status, next to systemd's answer.
 */
#include "domain/linux_autostart/linux_host_tools.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

using Words = std::vector<std::string>;

TEST(LinuxHostTools, the_family_comes_from_id_and_id_like_and_picks_the_scripts) {
  struct Case {
    const char* name;
    std::string osRelease;
    Words family;
    std::optional<std::string> install;
    std::optional<std::string> sshService;
  };
  // Values lose their quotes and are lower-cased, and the double space in ID_LIKE adds no empty
  // word. In the last row a leading space, a lower-case key, a space before the equals sign and a
  // longer key all fail to match, so the family is empty.
  const std::vector<Case> cases = {
      {"ubuntu like debian", "NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", {"ubuntu", "debian"},
       "sudo apt install tmux", "ssh"},
      {"rhel in double quotes", "ID=\"rhel\"\nVERSION_ID=\"9.3\"\n", {"rhel"}, "sudo dnf install tmux", "sshd"},
      {"three quoted likes", "ID='Rocky'\nID_LIKE=\"RHEL centos  fedora\"\n", {"rocky", "rhel", "centos", "fedora"},
       "sudo dnf install tmux", "sshd"},
      {"both families: Debian wins", "ID=odd\nID_LIKE=\"fedora debian\"\n", {"odd", "fedora", "debian"},
       "sudo apt install tmux", "ssh"},
      {"arch alone", "ID=arch\n", {"arch"}, std::nullopt, std::nullopt},
      {"an empty ID_LIKE and a line opening with =", "=debian\nID=arch\nID_LIKE=\n", {"arch"}, std::nullopt,
       std::nullopt},
      {"keys compared exactly", " ID=debian\nid=debian\nID =debian\nPRETTY_ID=debian\n", {}, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linuxOsReleaseFamily(c.osRelease), c.family) << c.name;
    EXPECT_EQ(linuxInstallCommandFromOsRelease(c.osRelease, "tmux"), c.install) << c.name;
    const auto script = linuxSshEnableScript(c.osRelease);
    // Ends the test on a mismatch, because a script without an expected service would make the
    // dereference below undefined.
    ASSERT_EQ(script.has_value(), c.sshService.has_value()) << c.name;
    if (!script) continue;
    // Under set -e a failed enable or an inactive service ends the script with an error.
    EXPECT_NE(script->find("; systemctl enable --now " + *c.sshService + "; systemctl is-active --quiet " +
                           *c.sshService),
              std::string::npos)
        << c.name << ": " << *script;
    // The script sets its own PATH, so it does not depend on the caller's, which may lack the sbin
    // directories.
    EXPECT_TRUE(script->starts_with("set -eu; PATH=/usr/sbin:/usr/bin:/sbin:/bin; export PATH; ")) << *script;
  }
}

TEST(LinuxHostTools, the_ssh_script_is_fixed_text_whatever_the_file_says) {
  const auto script = linuxSshEnableScript("ID=\"x; rm -rf ~\"\nID_LIKE=\"debian $(reboot)\"\n");
  ASSERT_TRUE(script.has_value());
  // ID_LIKE splits into debian and $(reboot). The first word selects the Debian script, and
  // equality with the plain Debian case shows that no text of the file gets into it.
  EXPECT_EQ(*script, *linuxSshEnableScript("ID=debian\n"));
  EXPECT_EQ(script->find("rm -rf"), std::string::npos);
  EXPECT_EQ(script->find("reboot"), std::string::npos);
}

TEST(LinuxHostTools, an_autostart_entry_counts_when_its_first_exec_line_starts_this_program) {
  struct Case {
    const char* name;
    // Null stands for the text linuxAutostartEntryText produces, so the writer and the check are
    // held to each other.
    const char* entry;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"the entry this program writes", nullptr, true},
      {"quoted path with an argument", "[Desktop Entry]\nExec=\"/usr/bin/vessalink\" --hidden\n", true},
      {"the path alone, indented", "  Exec=/usr/bin/vessalink\n", true},
      {"a suffix glued to the path", "Exec=/usr/bin/vessalink-old --hidden\n", false},
      {"another directory", "Exec=/opt/vessa-link/vessalink --hidden\n", false},
      {"no Exec line", "[Desktop Entry]\nType=Application\n", false},
      {"only the first Exec line decides", "Exec=/usr/bin/other\nExec=/usr/bin/vessalink\n", false},
  };
  for (const auto& c : cases) {
    const std::string entry = c.entry != nullptr ? c.entry : linuxAutostartEntryText();
    EXPECT_EQ(linuxAutostartContentsValid(entry), c.valid) << c.name;
  }
}

TEST(LinuxHostTools, systemd_answers_first_when_it_runs_the_program_then_the_entry_decides) {
  struct Case {
    bool underSystemd;
    std::optional<std::string> output;
    bool exists;
    bool valid;
    const char* status;
  };
  // Under systemd, enabled-runtime counts as enabled, and enabled wins over a missing or invalid
  // entry. With no output the entry decides. Outside systemd the output is ignored: the fifth row
  // says enabled but has no entry, so the status is disabled.
  const std::vector<Case> cases = {
      {true, "enabled-runtime\n", false, false, "enabled"},
      {true, "enabled", true, false, "enabled"},
      {true, "disabled\n", false, false, "disabled"},
      {true, std::nullopt, true, true, "enabled"},
      {false, "enabled", false, false, "disabled"},
      {false, std::nullopt, true, false, "invalid"},
      {false, std::nullopt, true, true, "enabled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveLinuxAutostartStatus(c.underSystemd, c.output, c.exists, c.valid), c.status)
        << c.underSystemd << " " << c.output.value_or("(none)") << " " << c.exists << c.valid;
  }
}

}  // namespace
}  // namespace vessa
