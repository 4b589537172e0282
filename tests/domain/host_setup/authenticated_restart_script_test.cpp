#include "domain/host_setup/authenticated_restart_script.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/base64.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs `command` under /bin/sh with `input` on its standard input; the
// output is taken whole, NUL bytes included.
ProgramRun runWithInput(const test::TempDir& dir, const std::string& command, const std::string& input) {
  const auto inputPath = dir / "input";
  const auto outputPath = dir / "output";
  {
    std::ofstream file(inputPath, std::ios::binary);
    file << input;
  }
  const std::string line = command + " <'" + inputPath.string() + "' >'" + outputPath.string() + "' 2>&1";
  const int status = std::system(line.c_str());
  std::ifstream file(outputPath, std::ios::binary);
  std::ostringstream output;
  output << file.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
}

std::string writeFile(const test::TempDir& dir, const std::string& name, const std::string& text) {
  const auto path = dir / name;
  std::ofstream file(path, std::ios::binary);
  file << text;
  return path.string();
}

// The format as the login window reads it, written out independently.
std::string referenceKcpassword(const std::string& password) {
  std::string padded = password;
  padded.append(12 - password.size() % 12, '\0');
  for (std::size_t i = 0; i < padded.size(); ++i) {
    padded[i] = static_cast<char>(static_cast<unsigned char>(padded[i]) ^ kAutoLoginPasswordKey[i % 11]);
  }
  return padded;
}

TEST(RestartInputTest, UserNamesAndPasswordsThatCannotBeSentAreRefused) {
  struct Case {
    const char* what;
    std::string userName;
    std::string password;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"plain", "anna.berg_2-x", "secret", true},
      {"64 characters", std::string(64, 'a'), "secret", true},
      {"password with quotes and markup", "anna", "a'b\"c&<d>", true},
      {"space in the name", "anna berg", "secret", false},
      {"single quote in the name", "ann'a", "secret", false},
      {"double quote in the name", "ann\"a", "secret", false},
      {"65 characters", std::string(65, 'a'), "secret", false},
      {"empty name", "", "secret", false},
      {"non-ASCII letter in the name", "j\xc3\xb6rg", "secret", false},
      {"line feed in the password", "anna", "sec\nret", false},
      {"carriage return in the password", "anna", "secret\r", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidRestartUserName(c.userName) && isValidRestartPassword(c.password), c.accepted) << c.what;
  }
}

TEST(RestartCommandTest, CarriesTheScriptAndUserButNoPassword) {
  const std::string command = authenticatedRestartCommand("anna");
  const std::string head = "/usr/bin/sudo -k -S -p '' /bin/bash -c 'eval \"$(/usr/bin/printf %s ";
  const std::string tail = " | /usr/bin/base64 -D)\"' vessalink-restart 'anna'";
  ASSERT_EQ(command.substr(0, head.size()), head);
  ASSERT_EQ(command.substr(command.size() - tail.size()), tail);
  const auto encoded = command.substr(head.size(), command.size() - head.size() - tail.size());
  EXPECT_EQ(base64Decode(encoded).value_or(""), authenticatedRestartHostScript());

  RestartCommandTools tools;
  tools.sudo = "/tmp/stub-sudo";
  tools.base64Decode = "/usr/bin/base64 -d";
  const std::string onLinux = authenticatedRestartCommand("anna", tools);
  EXPECT_EQ(onLinux.rfind("/tmp/stub-sudo -k -S -p '' ", 0), 0u);
  EXPECT_NE(onLinux.find(" | /usr/bin/base64 -d)\"' vessalink-restart 'anna'"), std::string::npos);
  // A quote in the name would end the quoted word early.
  EXPECT_THROW(authenticatedRestartCommand("ann'a; reboot"), ArgumentError);
}

TEST(RestartHostScriptTest, HostAndCleanupScriptsParseUnderBash) {
  test::TempDir dir;
  const auto host = writeFile(dir, "host.sh", authenticatedRestartHostScript());
  const auto cleanup = writeFile(dir, "cleanup.sh",
                                 "#!/bin/bash\nset -u\nexport LC_ALL=C\numask 077\nPREV_USER=''\nTARGET_USER=anna\n" +
                                     std::string(autoLoginCleanupBody()));
  for (const auto& path : {host, cleanup}) {
    const auto run = runWithInput(dir, "/bin/bash -n '" + path + "'", "");
    EXPECT_EQ(run.exitCode, 0) << path << ": " << run.output;
  }
}

TEST(RestartHostScriptTest, XmlEscapingTurnsSpecialCharactersIntoEntities) {
  test::TempDir dir;
  const auto escape = writeFile(dir, "escape.sh",
                                std::string(xmlEscapeShellFunction()) + "IFS= read -r value\nxml_escape \"$value\"\n");
  struct Case {
    std::string value;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"plain words", "plain words"},
      {"a&b", "a&amp;b"},
      {"<tag>", "&lt;tag&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&apos;s"},
      // The ampersand goes first, or the entities themselves would be escaped again.
      {"&lt;", "&amp;lt;"},
      {"'\"&<>", "&apos;&quot;&amp;&lt;&gt;"},
      {"back\\slash $HOME `x`", "back\\slash $HOME `x`"},
  };
  for (const auto& c : cases) {
    const auto run = runWithInput(dir, "/bin/bash '" + escape + "'", c.value + "\n");
    EXPECT_EQ(run.exitCode, 0) << c.value;
    EXPECT_EQ(run.output, c.escaped) << c.value;
  }
}

TEST(RestartHostScriptTest, PerlEncoderWritesTheAutomaticLoginFormat) {
  if (!std::ifstream("/usr/bin/perl")) GTEST_SKIP() << "/usr/bin/perl is not installed";
  test::TempDir dir;
  const auto program = writeFile(dir, "encoder.pl", autoLoginPasswordEncoderProgram());
  struct Case {
    const char* what;
    std::string password;
    std::size_t encodedSize;
  };
  const std::vector<Case> cases = {
      {"short", "abc", 12},
      {"exactly 12 bytes", "twelve-bytes", 24},
      {"11 bytes, one key turn", "eleven-byte", 12},
      {"13 bytes", "thirteen-byte", 24},
      {"UTF-8 bytes", "p\xc3\xa4ss\xe2\x82\xac", 12},
  };
  for (const auto& c : cases) {
    const auto run = runWithInput(dir, "/usr/bin/perl '" + program + "'", c.password);
    ASSERT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(run.output.size(), c.encodedSize) << c.what;
    EXPECT_EQ(run.output, referenceKcpassword(c.password)) << c.what;
  }
  // The twelve padding bytes are NULs under the key: the key's own bytes 1, 2, 0, 1, ...
  const auto twelve = runWithInput(dir, "/usr/bin/perl '" + program + "'", "twelve-bytes").output;
  ASSERT_EQ(twelve.size(), 24u);
  for (std::size_t i = 12; i < 24; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(twelve[i]), kAutoLoginPasswordKey[i % 11]) << i;
  }
}

TEST(RestartHostScriptTest, CleanupDaemonRunsTheCleanupScriptOnceAtStart) {
  const std::string plist = autoLoginCleanupDaemonPropertyList();
  EXPECT_EQ(plist.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  for (const std::string& part : {
           std::string("<key>Label</key>\n\t<string>com.vessalink.VessaLink.autologin-cleanup</string>"),
           std::string("<array>\n\t\t<string>/bin/bash</string>\n\t\t<string>"
                       "/private/var/root/.vessalink-autologin-cleanup.sh</string>\n\t</array>"),
           std::string("<key>RunAtLoad</key>\n\t<true/>"),
           std::string("<key>KeepAlive</key>\n\t<false/>"),
       }) {
    EXPECT_NE(plist.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(std::string(kAutoLoginCleanupDaemonPath),
            "/Library/LaunchDaemons/" + std::string(kAutoLoginCleanupLabel) + ".plist");
}

}  // namespace
}  // namespace vessa
