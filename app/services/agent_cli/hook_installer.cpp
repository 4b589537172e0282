/*
 * Installs and removes hook scripts and settings entries for command-line agents on a remote host.
 * Scripts arrive as base64, are decoded here and go over standard input to a storing shell script,
 * while settings files pass through editFile, which reads, merges and writes under a lock per host
 * and path. Installs store scripts before editing settings; removals edit settings before deleting
 * scripts.
 */
#include "services/agent_cli/hook_installer.h"

#include <functional>
#include <map>
#include <utility>

#include "core/text/base64.h"
#include "core/async/future.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/agent_cli/hook_config.h"
#include "domain/agent_cli/hook_host_scripts.h"

namespace vessa {

namespace {

// One edit (read, merge, write) of a host file at a time, across every
// installer of the run. Lives on the main loop only.
class HostFileLocks {
 public:
  // Owning a Hold is owning the lock. Its destructor releases it, so an edit that throws still
  // lets the next one proceed.
  class Hold {
   public:
    explicit Hold(Completer<void> done) : done_(std::make_unique<Completer<void>>(std::move(done))) {}
    Hold(Hold&&) = default;
    ~Hold() {
      // A moved-from Hold has a null pointer, so passing the lock out of acquire does not release
      // it early.
      if (done_) done_->tryComplete();
    }

   private:
    std::unique_ptr<Completer<void>> done_;
  };

  static HostFileLocks& shared() {
    static HostFileLocks locks;
    return locks;
  }

  // Waiters form a chain: with edits A, B and C on one key, B waits for A's future and C for B's,
  // so they run in order of arrival.
  Task<Hold> acquire(std::string key) {
    Completer<void> mine;
    auto previous = tails_.find(key) == tails_.end() ? std::optional<Future<void>>() : tails_.at(key);
    // No suspension lies between the lookup and this replacement, so two callers on the main loop
    // cannot end up waiting on the same predecessor.
    tails_.insert_or_assign(key, mine.future());
    if (previous) co_await *previous;
    co_return Hold(std::move(mine));
  }

 private:
  std::map<std::string, Future<void>> tails_;
};

std::string decodedScript(const std::string& base64, const std::string& name) {
  std::string compact;
  for (char c : base64) {
    // Line-wrapped input is accepted: "aG", a newline and "k=" are joined to "aGk=", which decodes
    // to "hi".
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact += c;
  }
  auto bytes = base64Decode(compact);
  if (!bytes) throw FormatError("the hook script " + name + " is not valid base64");
  return *bytes;
}

Task<void> installScript(const HookHost& host, std::string name, std::string base64) {
  // Decoding comes first, so invalid base64 throws before anything is sent to the host.
  auto script = decodedScript(base64, name);
  co_await host.handle->runWithInput(shCommand(installHookScriptScript(name)), std::move(script));
}

Task<bool> programsPresent(const HookHost& host, std::string checkScript) {
  auto output = co_await host.handle->run(shCommand(checkScript));
  co_return trimWhiteSpace(output) == "ok";
}

Task<std::optional<std::string>> readFile(const HookHost& host, std::string path) {
  co_return parseReadHookFile(co_await host.handle->run(shCommand(readHookFileScript(path))));
}

Task<void> writeFile(const HookHost& host, std::string path, std::string directory, std::string text) {
  auto result = co_await host.handle->runWithInput(shCommand(writeHookFileScript(path, directory)), std::move(text));
  switch (parseWriteHookFile(result.stdoutText)) {
    case HookFileWrite::written:
      co_return;
    case HookFileWrite::refusedLink:
      throw HookInstallError("refusing to write " + path + " through a symbolic link");
    case HookFileWrite::failed:
      // Leaves the switch for the shared throw below, which adds the host's stderr when there is
      // any.
      break;
  }
  auto reason = std::string(trimWhiteSpace(result.stderrText));
  throw HookInstallError("could not write " + path + (reason.empty() ? std::string() : ": " + reason));
}

// Read, merge and write under the file's lock; a merge that throws leaves
// the file untouched. With `onlyExisting` a missing file stays missing.
Task<void> editFile(const HookHost& host, std::string path, std::string directory,
                    std::function<std::string(const std::optional<std::string>&)> merge, bool onlyExisting = false) {
  // The NUL keeps host and path apart: host "a" with path "bc" and host "ab" with path "c" would
  // otherwise share a key. The hold needs a name, since a discarded temporary would release the
  // lock at once.
  auto hold = co_await HostFileLocks::shared().acquire(host.hostId + '\0' + path);
  auto current = co_await readFile(host, path);
  if (onlyExisting && !current) co_return;
  auto merged = merge(current);
  co_await writeFile(host, path, directory, std::move(merged));
}

// The returned function dereferences the text unchecked, so pair it with `onlyExisting` true. It
// keeps a view of the marker, not a copy, so the marker must outlive it.
std::function<std::string(const std::optional<std::string>&)> stripping(std::string_view marker) {
  return [marker](const std::optional<std::string>& text) { return stripHooks(*text, marker); };
}

// Returns false, with nothing installed, when a needed program is absent; true means the trust
// step also succeeded. A failure after that check throws.
Task<bool> installCodexHook(HookHost host, std::string scriptName, std::string scriptBase64, std::string trustBase64,
                            std::string root, std::string trustSetup,
                            std::function<std::string(const std::optional<std::string>&)> merge,
                            std::string_view marker, std::string failure) {
  auto check = hookProgramsCheckScript({"codex", "python3"});
  if (!co_await programsPresent(host, std::move(check))) co_return false;
  co_await installScript(host, scriptName, std::move(scriptBase64));
  co_await installScript(host, "codex_trust.py", std::move(trustBase64));
  const std::string path = root + "/hooks.json";
  co_await editFile(host, path, root, std::move(merge));
  // The command ends in `|| true`, so a failing trust script does not show in the exit status; the
  // printed output decides.
  auto output = co_await host.handle->run(
      shCommand(trustSetup + agentPathPrefix() + "python3 \"$HOME/.vessalink/hooks/codex_trust.py\" 2>/dev/null || true"));
  if (codexTrustSucceeded(output)) co_return true;
  // Takes the hook entries back out before reporting the failure. The first edit's lock is already
  // released, so this waits its turn as a new edit; the stored scripts stay on the host.
  co_await editFile(host, path, root, stripping(marker), true);
  throw HookInstallError(failure + std::string(trimWhiteSpace(output)));
}

}  // namespace

Task<void> installOnHost(HookHost host, std::string messageDisplayBase64, std::string promptCaptureBase64) {
  auto check = co_await host.handle->run(shCommand(agentPathPrefix() +
                                                   "command -v python3 >/dev/null 2>&1 && printf ok || printf missing"));
  // An exact comparison works because printf adds no newline.
  if (check != "ok") {
    throw HookInstallError("python3 is not available on this host; the input-detection hook requires it");
  }
  co_await installScript(host, "prompt_capture.py", std::move(promptCaptureBase64));
  co_await installScript(host, "message_display.sh", std::move(messageDisplayBase64));
  co_await editFile(host, "$HOME/.claude/settings.json", "$HOME/.claude", mergeClaudeSettings);
}

Task<void> uninstallFromHost(HookHost host) {
  // Passing true keeps an uninstall from creating a settings file where there was none.
  co_await editFile(host, "$HOME/.claude/settings.json", "$HOME/.claude", stripping(kAnyHookMarker), true);
  co_await host.handle->run(
      shCommand("rm -f \"$HOME/.vessalink/hooks/prompt_capture.py\" \"$HOME/.vessalink/hooks/message_display.sh\""));
}

Task<void> installClaudeHostIntegration(HookHost host, std::string scriptBase64, bool initializeOnboarding,
                                        std::optional<std::string> claudeConfigDir) {
  co_await installScript(host, "session_bind.sh", std::move(scriptBase64));
  const auto root = claudeConfigRoot(claudeConfigDir);
  auto mergeSettings = [initializeOnboarding](const std::optional<std::string>& text) {
    return mergeClaudeHostSettings(text, initializeOnboarding);
  };
  co_await editFile(host, root + "/settings.json", root, mergeSettings);
  if (initializeOnboarding) {
    // A separate edit with its own lock: if it fails, the settings change above stays in place.
    co_await editFile(host, claudeUserConfigPath(claudeConfigDir), root, mergeClaudeUserConfig);
  }
}

Task<bool> installCodexSessionHookOnHost(HookHost host, std::string scriptBase64, std::string trustScriptBase64,
                                         std::optional<std::string> codexConfigHome) {
  auto root = codexConfigRoot(codexConfigHome);
  // Exports the same root that hooks.json is written under, so the trust script works on that
  // directory and not on a default.
  auto setup = "root=" + hookPathExpression(root) + "; export CODEX_HOME=\"$root\"; ";
  co_return co_await installCodexHook(std::move(host), "codex_session_bind.py", std::move(scriptBase64),
                                      std::move(trustScriptBase64), root, setup, mergeCodexSessionHooks,
                                      kCodexBindMarker, "codex session hook trust bootstrap failed: ");
}

Task<bool> installCodexApprovalHookOnHost(HookHost host, std::string approvalBase64, std::string trustScriptBase64) {
  // The empty setup leaves CODEX_HOME as the host's shell has it.
  co_return co_await installCodexHook(std::move(host), "codex_approval.py", std::move(approvalBase64),
                                      std::move(trustScriptBase64), std::string(kHostCodexHome), "", mergeCodexHooks,
                                      kCodexApprovalMarker, "codex hook trust bootstrap failed: ");
}

Task<void> uninstallCodexApprovalHookFromHost(HookHost host) {
  const std::string root(kHostCodexHome);
  // Strips by the approval marker, not kAnyHookMarker as the Claude uninstall does.
  co_await editFile(host, root + "/hooks.json", root, stripping(kCodexApprovalMarker), true);
  co_await host.handle->run(shCommand("rm -f \"$HOME/.vessalink/hooks/codex_approval.py\""));
}

Task<bool> installAntigravitySessionHookOnHost(HookHost host, std::string scriptBase64) {
  auto check = hookProgramsCheckScript({"agy", "python3"});
  if (!co_await programsPresent(host, std::move(check))) co_return false;
  co_await installScript(host, "antigravity_session_bind.py", std::move(scriptBase64));
  // Only an AppError is absorbed here; other exceptions still end the install before the settings
  // edit.
  try {
    co_await host.handle->run(shCommand(
        "rm -f \"$HOME/.vessalink/hooks/gemini_session_bind.py\" \"$HOME/.vessalink/gemini-system-defaults.json\" "
        "\"$HOME/.vessalink/gemini-system-defaults-light.json\" 2>/dev/null || true"));
  } catch (const AppError& error) {
    // Only leftovers of an older install; the new hook works without them.
    logFailure("hooks", "removing old Antigravity hook files", error.what());
  }
  co_await editFile(host, "$HOME/.gemini/config/hooks.json", "$HOME/.gemini/config", mergeAntigravityHooks);
  co_return true;
}

}  // namespace vessa
