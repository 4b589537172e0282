/*
 * Installs a command-line agent tool on a remote host over SSH, as one coroutine with preflight,
 * install and verify stages. Each stage runs a script through the handle, parses its printed
 * output into a small result and returns at the first problem. Conditions the user has to settle
 * give AgentCliNeedsManual; other problems, exceptions included, give AgentCliInstallFailed tagged
 * with the stage reached.
 */
#include "services/agent_cli/agent_cli_installer.h"

#include <exception>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

namespace {

constexpr std::string_view kNeedsFetcher = "Remote host needs curl or wget.";

}  // namespace

Task<AgentCliInstallResult> installAgentCliRemote(std::shared_ptr<SshHandle> handle, AgentCliTool tool,
                                                  AgentCliInstallSources sources,
                                                  std::function<void(AgentCliInstallStage)> onStage) {
  auto stage = AgentCliInstallStage::preflight;
  // Keeps `stage` current even without a listener, because the final return uses it to say where
  // an exception struck.
  auto report = [&](AgentCliInstallStage next) {
    stage = next;
    if (onStage) onStage(next);
  };
  std::exception_ptr failure;
  try {
    report(AgentCliInstallStage::preflight);
    // Checked before anything runs on the host, so bad sources cost no round trip.
    if (auto problem = installSourceProblem(tool, sources)) {
      if (tool == AgentCliTool::pi && sources.piDigests.empty()) {
        co_return AgentCliNeedsManual{*problem, ""};
      }
      co_return AgentCliInstallFailed{AgentCliInstallStage::preflight, std::nullopt, installMessageTail(*problem)};
    }
    auto preflight = parseInstallPreflight(co_await handle->run(installPreflightScript()));
    if (!preflight.fetcher) co_return AgentCliNeedsManual{std::string(kNeedsFetcher), installCommandFor(tool, sources)};
    if (tool == AgentCliTool::pi) {
      auto target = piTargetFor(preflight.platform);
      // Only a recognised system without a digest stops here; when piTargetFor gives no target,
      // the install goes ahead and its script's outcome decides.
      if (target && !sources.piDigests.contains(*target)) {
        co_return AgentCliNeedsManual{"No checksum is configured for the Pi release for this system.", ""};
      }
    }

    report(AgentCliInstallStage::install);
    auto installed = parseInstallRun(co_await handle->run(installRunScript(installCommandFor(tool, sources, *preflight.fetcher))));
    if (installed.exitCode != 0) {
      co_return AgentCliInstallFailed{AgentCliInstallStage::install, installed.exitCode,
                                      installed.text.empty() ? "CLI installer failed." : installMessageTail(installed.text)};
    }

    report(AgentCliInstallStage::verify);
    auto verified = parseVerifyRun(co_await handle->run(agentPathPrefix() + verifyInstallScript(tool)));
    // No status at all is kept apart from a nonzero one, and it must be ruled out before the
    // dereference below.
    if (!verified.exitCode) {
      co_return AgentCliInstallFailed{AgentCliInstallStage::verify, std::nullopt,
                                      "CLI verification did not return an exit status."};
    }
    if (*verified.exitCode != 0) {
      co_return AgentCliInstallFailed{AgentCliInstallStage::verify, verified.exitCode,
                                      installMessageTail(verified.text)};
    }
    // Exit status zero alone is not success: the output must also yield the path that the result
    // reports.
    auto path = verifiedCliPath(verified.text);
    if (!path) {
      co_return AgentCliInstallFailed{AgentCliInstallStage::verify, std::nullopt,
                                      "Installed CLI was not found at its expected path."};
    }
    std::optional<std::string> extras;
    if (tool == AgentCliTool::codex) {
      // Without this inner try, an error in the extras check would reach the outer handler and
      // turn a verified install into a failed one.
      try {
        extras = codexExtrasCommand(co_await handle->run(agentPathPrefix() + codexExtrasScript()));
      } catch (const std::exception& error) {
        // The extras are advice; the CLI itself is installed and verified.
        logFailure("agentCliInstall", "codex extras check", error.what());
      }
    }
    co_return AgentCliInstalled{*path, extras};
  } catch (...) {
    failure = std::current_exception();
  }
  // If the second run throws, for example, `stage` is still install, and that is the stage
  // reported.
  co_return AgentCliInstallFailed{stage, std::nullopt, installMessageTail(errorMessage(failure))};
}

}  // namespace vessa
