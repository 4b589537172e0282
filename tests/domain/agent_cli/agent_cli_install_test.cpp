/*
 * Checks the shell commands that install an agent CLI on a host and the parsers for what the host
 * prints. configured() supplies the sources, installSourceProblem and installCommandFor judge
 * them, and the resulting command text is searched for the parts that matter, never run. The
 * parsers are given fixed output of the preflight, the install run, the verify step and the extras
 * check.
 */
#include "domain/agent_cli/agent_cli_install.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

// Each tool stands for one kind of source: claude without a digest, codex with one, grok over
// plain http, omp missing, and pi with a release address and a digest for linux-x64 alone.
AgentCliInstallSources configured() {
  AgentCliInstallSources sources;
  sources.installers[AgentCliTool::claude] = {"https://claude.example.test/install.sh", std::nullopt};
  sources.installers[AgentCliTool::codex] = {"https://codex.example.test/codex/install.sh", std::string(64, 'a')};
  sources.installers[AgentCliTool::grok] = {"http://grok.example.test/cli/install.sh", std::nullopt};
  sources.piReleaseUrl = "https://pi.example.test/releases/download/v0.85.0";
  sources.piDigests["linux-x64"] = std::string(64, 'b');
  return sources;
}

TEST(InstallCommand, fetches_over_https_into_a_private_file_and_never_pipes_into_a_shell) {
  auto command = installCommandFor(AgentCliTool::claude, configured());
  EXPECT_NE(command.find("umask 077"), std::string::npos);
  EXPECT_NE(command.find("f=$(mktemp)"), std::string::npos);
  EXPECT_NE(command.find("curl --proto '=https'"), std::string::npos);
  EXPECT_NE(command.find("'https://claude.example.test/install.sh' -o \"$f\""), std::string::npos);
  EXPECT_NE(command.find("trap 'rm -f \"$f\"' EXIT"), std::string::npos);
  EXPECT_NE(command.find("bash \"$f\""), std::string::npos);
  // With a pipe the shell would run bytes as they arrive, before the download could fail or be
  // checked; a file can be run after the fetch has ended.
  for (const char* pipe : {"| bash", "| sh", "|bash", "|sh"}) EXPECT_EQ(command.find(pipe), std::string::npos) << command;
  EXPECT_EQ(command.find("sha256sum"), std::string::npos) << "no digest is configured for claude";
}

TEST(InstallCommand, checks_a_configured_digest_before_running) {
  auto command = installCommandFor(AgentCliTool::codex, configured());
  auto check = command.find("= '" + std::string(64, 'a') + "' ]");
  auto runs = command.find("CODEX_NON_INTERACTIVE=1 sh \"$f\"");
  // find gives npos, the largest value, for a missing text, so without these two checks an absent
  // run line would still pass the order test.
  ASSERT_NE(check, std::string::npos) << command;
  ASSERT_NE(runs, std::string::npos) << command;
  EXPECT_LT(check, runs);
}

TEST(InstallCommand, wget_fetches_https_only) {
  auto command = installCommandFor(AgentCliTool::claude, configured(), InstallFetcher::wget);
  EXPECT_NE(command.find("wget --https-only -qO \"$f\" 'https://claude.example.test/install.sh'"), std::string::npos);
  EXPECT_EQ(command.find("curl"), std::string::npos);
}

TEST(InstallCommand, refuses_sources_that_are_missing_plain_http_or_unpinned_pi) {
  auto sources = configured();
  EXPECT_EQ(installSourceProblem(AgentCliTool::grok, sources), "The install source must be an HTTPS address.");
  EXPECT_EQ(installCommandFor(AgentCliTool::grok, sources), "");
  EXPECT_EQ(installSourceProblem(AgentCliTool::omp, sources), "No install source is configured for this CLI.");
  EXPECT_EQ(installSourceProblem(AgentCliTool::pi, sources), std::nullopt);
  // Pi needs a digest as well as a release address, so taking the digests away turns an accepted
  // source into a refused one.
  sources.piDigests.clear();
  EXPECT_EQ(installSourceProblem(AgentCliTool::pi, sources), "No checksum is configured for the Pi release.");
  EXPECT_EQ(installCommandFor(AgentCliTool::pi, sources), "");
}

TEST(InstallCommand, pi_knows_only_the_targets_whose_digest_is_configured) {
  auto command = installCommandFor(AgentCliTool::pi, configured());
  // The command has a case branch for the target with a configured digest. piTargetFor knows
  // darwin-arm64 as well, but that has no digest here and so gets no branch.
  EXPECT_NE(command.find("Linux-x86_64) target=linux-x64; digest='" + std::string(64, 'b') + "'"), std::string::npos);
  EXPECT_EQ(command.find("darwin-arm64"), std::string::npos);
  // $target stays outside the single quotes so that the shell on the host fills it in.
  EXPECT_NE(command.find("'https://pi.example.test/releases/download/v0.85.0'/pi-$target.tar.gz"), std::string::npos);
  EXPECT_EQ(installCommandFor(AgentCliTool::pi, configured(), InstallFetcher::wget).find("curl"), std::string::npos);
}

TEST(InstallPreflight, reads_the_fetcher_and_the_platform) {
  // The first line is the path of the fetcher, or none, and the second holds the system and
  // machine names.
  auto curl = parseInstallPreflight("/usr/bin/curl\nLinux-x86_64\n");
  EXPECT_EQ(curl.fetcher, InstallFetcher::curl);
  EXPECT_EQ(curl.platform, "Linux-x86_64");
  EXPECT_EQ(parseInstallPreflight("/usr/bin/wget\nLinux-aarch64\n").fetcher, InstallFetcher::wget);
  EXPECT_EQ(parseInstallPreflight("none\nLinux-x86_64\n").fetcher, std::nullopt);
  EXPECT_EQ(parseInstallPreflight("").fetcher, std::nullopt);
  EXPECT_EQ(piTargetFor("Linux-arm64"), "linux-arm64");
  EXPECT_EQ(piTargetFor("Darwin-arm64"), "darwin-arm64");
  EXPECT_EQ(piTargetFor("FreeBSD-amd64"), std::nullopt);
}

struct MarkerCase {
  const char* name;
  std::string output;
  std::optional<int> exitCode;
  std::string text;
};

class InstallMarker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(InstallMarker, reads_the_status_only_from_a_closing_marker) {
  auto marked = parseInstallRun(GetParam().output);
  EXPECT_EQ(marked.exitCode, GetParam().exitCode);
  EXPECT_EQ(marked.text, GetParam().text);
}

// The status counts only when the marker fills the last line that has text, so output that holds
// it earlier or inside a line, or a run that was cut off, gives no code. An accepted marker is
// removed from the text, a rejected one stays, and the text is trimmed either way.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallMarker,
    ::testing::Values(MarkerCase{"success", "Installing...\ndone\n\n__VESSA_CLI_INSTALL_EXIT__0\n", 0, "Installing...\ndone"},
                      MarkerCase{"silent_failure", "\n__VESSA_CLI_INSTALL_EXIT__2\n", 2, ""},
                      MarkerCase{"text_after_the_marker", "ok\n__VESSA_CLI_INSTALL_EXIT__0\nmore\n", std::nullopt,
                                 "ok\n__VESSA_CLI_INSTALL_EXIT__0\nmore"},
                      MarkerCase{"no_marker", "  cut off  ", std::nullopt, "cut off"},
                      MarkerCase{"marker_inside_a_line", "x__VESSA_CLI_INSTALL_EXIT__0\n", std::nullopt,
                                 "x__VESSA_CLI_INSTALL_EXIT__0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The path is trimmed and blank lines are skipped before the version is looked for; claude with a
// version is refused because it is not an absolute path.
TEST(InstallVerify, needs_an_absolute_path_and_a_version) {
  EXPECT_EQ(verifiedCliPath("  /home/u/.local/bin/claude  \n\n2.1.3 (Claude Code)"), "/home/u/.local/bin/claude");
  EXPECT_EQ(verifiedCliPath("/home/u/.local/bin/claude"), std::nullopt);
  EXPECT_EQ(verifiedCliPath("claude\n2.1.3"), std::nullopt);
  EXPECT_EQ(parseVerifyRun("/p\n1.0\n\n__VESSA_CLI_VERIFY_EXIT__127\n").exitCode, 127);
}

TEST(InstallMessageTail, keeps_the_last_200_characters) {
  EXPECT_EQ(installMessageTail("short"), "short");
  std::string long_text = std::string(4800, 'x') + std::string(200, 'y');
  EXPECT_EQ(installMessageTail(long_text), std::string(200, 'y'));
}

// Package names depend on the manager: bwrap becomes bubblewrap for apt-get, and sqlite3 keeps its
// name there but becomes sqlite for dnf. With nothing missing there is no command, even when the
// manager is known.
TEST(CodexExtras, names_the_package_manager_command_for_what_is_missing) {
  EXPECT_EQ(codexExtrasCommand("missing=bwrap\nmissing=sqlite3\nmanager=apt-get\n"),
            "sudo apt-get install -y bubblewrap sqlite3");
  EXPECT_EQ(codexExtrasCommand("missing=sqlite3\nmanager=dnf\n"), "sudo dnf install -y sqlite");
  EXPECT_EQ(codexExtrasCommand("manager=apt-get\n"), std::nullopt);
  EXPECT_EQ(codexExtrasCommand(""), std::nullopt);
  EXPECT_EQ(codexExtrasScript().find("sudo"), std::string::npos) << "the host step never runs sudo";
}

}  // namespace
}  // namespace vessa
