#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/host_sessions/tmux_install.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// The directory that holds the running executable.
std::filesystem::path runningExecutableDirectory();

// Puts tmux on hosts: the application's private executable in
// ~/.vessalink/bin, which every tmux command finds first, else the host's
// package manager.
class TmuxInstaller {
 public:
  // The private executables lie below `applicationDirectory`.
  explicit TmuxInstaller(std::filesystem::path applicationDirectory = runningExecutableDirectory());

  // The executable's bytes; UnsupportedError for macos, PlatformError when
  // the file cannot be read.
  Task<Bytes> loadBundledTmuxAsset(BundledTmuxTarget target) const;

  // Copies the private executable when the host is one it runs on, else
  // installs through the package manager, else tells the command to run.
  // Never fails: every error becomes RemoteTmuxInstallFailed.
  Task<RemoteTmuxInstallResult> installTmuxRemote(std::shared_ptr<SshHandle> handle) const;

  // Installs the private executable on this computer below `home` (this
  // process's HOME when none); true when a working one is in place after.
  // A copy already in place with the same bytes is only checked. Fails only
  // when the executable cannot be read.
  Task<bool> provisionBundledTmuxLocal(std::optional<std::string> home = std::nullopt) const;

 private:
  Task<bool> tryPrivateExecutable(std::shared_ptr<SshHandle> handle, BundledTmuxTarget target) const;

  std::filesystem::path applicationDirectory_;
};

// This computer's target, from `uname -m`; none when it has none or uname fails.
Task<std::optional<BundledTmuxTarget>> localBundledTmuxTarget();

// This platform has no privilege client; completes with false at once.
Task<bool> provisionPrivilegeClientLocal();

}  // namespace vessa
