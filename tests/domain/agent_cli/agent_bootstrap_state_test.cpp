/*
 * Checks how the probe of a host's command-line tools becomes the bootstrap state of a brand, and
 * when such a state may replace the current one. The mapping tests build a supported probe in
 * which one tool has a chosen result, pass it to mapBootstrapProbe with fixed install sources, and
 * mostly compare whole states, with path, version, email and install command. The commit tests
 * feed pairs of states to mayCommitProbe. The last test sorts error texts into connection failures
 * and others.
 */
#include "domain/agent_cli/agent_bootstrap_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

const std::string kPath = "/home/u/.local/bin/cli";

// Every known tool gets an empty probe first, so the chosen tool is the only one with a result,
// and a mapping that read another tool would see it as not installed.
BootstrapProbeResult supportedWith(const std::string& tool, ToolProbe probe) {
  BootstrapProbeResult result;
  result.status = BootstrapProbeStatus::supported;
  result.os = "Linux";
  for (const auto& name : bootstrapProbeToolNames()) result.tools[name] = {};
  result.tools[tool] = std::move(probe);
  return result;
}

ToolProbe found(ToolProbeStatus status, std::optional<std::string> detail = std::nullopt) {
  return {status, kPath, "1.2.3", std::move(detail)};
}

// Only claude and codex have an installer here; the test of an unconfigured source relies on grok
// being left out.
AgentCliInstallSources sources() {
  AgentCliInstallSources configured;
  configured.installers[AgentCliTool::claude] = {"https://claude.example.test/install.sh", std::nullopt};
  configured.installers[AgentCliTool::codex] = {"https://codex.example.test/codex/install.sh", std::nullopt};
  return configured;
}

struct MappingCase {
  // Becomes the end of the gtest name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  AgentBrand brand;
  // The command-line tool the brand runs on, which may be that of another brand: zai uses claude
  // and deepseek uses codex.
  std::string tool;
  ToolProbe probe;
  AgentBootstrapState expected;
};

class BootstrapMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(BootstrapMapping, maps_the_probe_of_the_brands_cli) {
  const auto& testCase = GetParam();
  EXPECT_EQ(mapBootstrapProbe(testCase.brand, supportedWith(testCase.tool, testCase.probe), sources()),
            testCase.expected);
}

const BootstrapNeedsLogin kNeedsLogin{kPath, "1.2.3"};
const BootstrapReady kReady{kPath, "1.2.3", std::nullopt};
const std::string kNestedEmail = R"({"loggedIn":true,"account":{"plan":"max","email":"dev@example.com"}})";

// The same probe can give different states by brand. Not signed in on the claude tool means needs
// login for claude but ready for zai, and a failed probe means ready for deepseek and omp but
// failed for claude. Unverified credentials are enough for grok and antigravity, not for codex.
// The email is read from the detail for claude, even when nested under account, and for
// antigravity, but not for codex. An antigravity detail that is not JSON just leaves the email
// out.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootstrapMapping,
    ::testing::Values(
        MappingCase{"zai_on_claude_not_signed_in_is_ready", AgentBrand::zai, "claude",
                    found(ToolProbeStatus::installedUnauthenticated), kReady},
        MappingCase{"claude_not_signed_in_needs_login", AgentBrand::claude, "claude",
                    found(ToolProbeStatus::installedUnauthenticated), kNeedsLogin},
        MappingCase{"deepseek_on_codex_probe_failed_is_ready", AgentBrand::deepseek, "codex",
                    found(ToolProbeStatus::probeFailed), kReady},
        MappingCase{"grok_with_only_auth_file_is_ready", AgentBrand::grok, "grok",
                    found(ToolProbeStatus::credentialsPresentUnverified), kReady},
        MappingCase{"codex_with_only_credentials_needs_login", AgentBrand::codex, "codex",
                    found(ToolProbeStatus::credentialsPresentUnverified), kNeedsLogin},
        MappingCase{"omp_probe_failed_is_ready", AgentBrand::omp, "omp", found(ToolProbeStatus::probeFailed), kReady},
        MappingCase{"claude_status_not_json_fails_without_command", AgentBrand::claude, "claude",
                    found(ToolProbeStatus::probeFailed),
                    BootstrapFailed{"The agent CLI authentication status could not be verified.", std::nullopt}},
        MappingCase{"claude_ready_reads_a_nested_email", AgentBrand::claude, "claude",
                    found(ToolProbeStatus::ready, kNestedEmail), BootstrapReady{kPath, "1.2.3", "dev@example.com"}},
        MappingCase{"codex_ready_has_no_email", AgentBrand::codex, "codex",
                    found(ToolProbeStatus::ready, R"({"email":"dev@example.com"})"), kReady},
        MappingCase{"antigravity_unverified_reads_the_email_hint", AgentBrand::antigravity, "agy",
                    found(ToolProbeStatus::credentialsPresentUnverified, R"({"email":"g@example.com"})"),
                    BootstrapReady{kPath, "1.2.3", "g@example.com"}},
        MappingCase{"antigravity_detail_not_json_gives_no_email", AgentBrand::antigravity, "agy",
                    found(ToolProbeStatus::ready, "gemini-3-pro"), kReady},
        MappingCase{"hidden_path_needs_login", AgentBrand::pi, "pi", found(ToolProbeStatus::installedPathHidden),
                    kNeedsLogin},
        MappingCase{"missing_is_not_installed_with_the_command", AgentBrand::codex, "codex", ToolProbe{},
                    BootstrapNotInstalled{installCommandFor(AgentCliTool::codex, sources()), false}},
        MappingCase{"found_without_a_path_fails", AgentBrand::claude, "claude",
                    ToolProbe{ToolProbeStatus::ready, std::nullopt, std::nullopt, std::nullopt},
                    BootstrapFailed{"The agent CLI path could not be resolved.",
                                    installCommandFor(AgentCliTool::claude, sources())}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootstrapMappingRules, an_unsupported_shell_is_unsupported_and_shown) {
  EXPECT_EQ(mapBootstrapProbe(AgentBrand::claude, BootstrapProbeResult{}, sources()),
            AgentBootstrapState(BootstrapUnsupported{"Agent setup requires a macOS or Linux POSIX shell.", false}));
}

TEST(BootstrapMappingRules, a_root_host_user_is_carried_to_the_not_installed_state) {
  auto result = supportedWith("claude", {});
  result.hostUserIsRoot = true;
  auto state = mapBootstrapProbe(AgentBrand::claude, result, sources());
  // Has to stop the test on failure, because std::get on a variant that holds another type throws.
  ASSERT_TRUE(std::holds_alternative<BootstrapNotInstalled>(state));
  EXPECT_TRUE(std::get<BootstrapNotInstalled>(state).hostUserIsRoot);
}

// A missing installer does not turn the state into a failure: the CLI is still reported as not
// installed.
TEST(BootstrapMappingRules, an_unconfigured_source_gives_no_install_command) {
  auto state = mapBootstrapProbe(AgentBrand::grok, supportedWith("grok", {}), sources());
  EXPECT_EQ(state, AgentBootstrapState(BootstrapNotInstalled{"", false}));
}

struct CommitCase {
  const char* name;
  // False when the state has changed since the probe began; then even a ready result is dropped.
  bool expectedIsCurrent;
  AgentBootstrapState current;
  AgentBootstrapState next;
  bool commits;
};

class ProbeCommit : public ::testing::TestWithParam<CommitCase> {};

TEST_P(ProbeCommit, keeps_what_the_user_or_a_newer_step_set) {
  const auto& testCase = GetParam();
  EXPECT_EQ(mayCommitProbe(testCase.expectedIsCurrent, testCase.current, testCase.next), testCase.commits);
}

const BootstrapSignInFailed kSignInFailed{kPath, "1.2.3", "Sign-in failed on the host. Try again.", std::nullopt};

// A sign-in failure outlasts a later needs-login or failed probe, which would hide its message,
// but gives way to ready or offline. Without such a failure, needs login may replace even ready.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeCommit,
    ::testing::Values(
        CommitCase{"state_moved_on_meanwhile", false, BootstrapProbing{}, kReady, false},
        CommitCase{"probing_to_needs_login", true, BootstrapProbing{}, kNeedsLogin, true},
        CommitCase{"sign_in_failure_kept_against_needs_login", true, kSignInFailed, kNeedsLogin, false},
        CommitCase{"sign_in_failure_kept_against_failed", true, kSignInFailed,
                   BootstrapFailed{"boom", std::nullopt}, false},
        CommitCase{"sign_in_failure_replaced_by_ready", true, kSignInFailed, kReady, true},
        CommitCase{"sign_in_failure_replaced_by_offline", true, kSignInFailed, BootstrapOffline{}, true},
        CommitCase{"ready_to_needs_login", true, kReady, kNeedsLogin, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The match ignores case, as UNREACHABLE shows, and takes both timed out and timeout. Connection
// refused is not counted, since a host that refuses has answered.
TEST(ConnectionFailureText, tells_unreachable_hosts_from_other_errors) {
  for (const char* text : {"Host not connected", "Network is UNREACHABLE", "Operation timed out", "read timeout"}) {
    EXPECT_TRUE(isConnectionFailureText(text)) << text;
  }
  for (const char* text : {"Permission denied", "Connection refused", ""}) {
    EXPECT_FALSE(isConnectionFailureText(text)) << text;
  }
}

}  // namespace
}  // namespace vessa
