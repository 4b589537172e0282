#include "services/host_sessions/tmux_installer.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/io/file_io.h"
#include "core/base/log.h"
#include "core/io/process_runner.h"
#include "core/io/sh_command.h"
#include "core/async/worker_pool.h"
#include "services/files/file_transfer_service.h"

namespace vessa {

namespace {

std::optional<Bytes> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Whether `path` runs as tmux: `-V` exits 0 and prints "tmux ...".
Task<bool> runsAsTmux(std::filesystem::path path) {
  try {
    ProcessOptions options;
    options.argv = {path.string(), "-V"};
    options.timeLimit = seconds(10);
    auto result = co_await runProcess(std::move(options));
    co_return result.exitCode == 0 && !result.timedOut &&
        trimAsciiSpace(result.standardOutput).starts_with("tmux");
  } catch (const AppError& error) {
    logFailure("tmux install", "private tmux does not run", error.what());
    co_return false;
  }
}

std::string_view asText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::filesystem::path runningExecutableDirectory() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : executable.parent_path();
}

TmuxInstaller::TmuxInstaller(std::filesystem::path applicationDirectory)
    : applicationDirectory_(std::move(applicationDirectory)) {}

Task<Bytes> TmuxInstaller::loadBundledTmuxAsset(BundledTmuxTarget target) const {
  auto relative = bundledTmuxRelativePath(target);
  if (!relative) throw UnsupportedError("Bundled tmux is unavailable on linux");
  auto path = applicationDirectory_ / *relative;
  auto read = [path]() -> Bytes {
    auto bytes = readWholeFile(path);
    if (!bytes) throw PlatformError("bundled_tmux_unreadable", "cannot read " + path.string());
    return std::move(*bytes);
  };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

Task<bool> TmuxInstaller::tryPrivateExecutable(std::shared_ptr<SshHandle> handle, BundledTmuxTarget target) const {
  try {
    auto bytes = co_await loadBundledTmuxAsset(target);
    auto home = std::string(trimAsciiSpace(co_await handle->run(shCommand(remoteHomeCommand()))));
    if (home.empty()) co_return false;
    // Named after the executable's bytes, so a copy cut short resumes from
    // what reached the host, and a copy of another build starts afresh.
    const std::string digest = co_await FileTransferService::computeSha256(bytes);
    UploadOptions options;
    options.resumeStamp = "tmux-" + digest.substr(0, 16);
    auto path = co_await FileTransferService::uploadBytesToHost(handle, std::move(bytes),
                                                                home + "/" + std::string(kPrivateTmuxDirectory),
                                                                std::string(kPrivateTmuxName), std::move(options));
    auto chmod = co_await handle->run(shCommand(chmodPrivateTmuxCommand(path)));
    if (chmod.find(kTmuxChmodMarker) == std::string::npos) co_return false;
    co_return privateTmuxVerified(co_await handle->run(shCommand(verifyPrivateTmuxCommand(path))));
  } catch (const AppError& error) {
    // The package manager is the way on from here.
    logFailure("tmux install", "private tmux not copied", error.what());
    co_return false;
  }
}

Task<RemoteTmuxInstallResult> TmuxInstaller::installTmuxRemote(std::shared_ptr<SshHandle> handle) const {
  try {
    auto target = remoteTmuxTarget(co_await handle->run(shCommand(remoteUnameCommand())));
    if (target && co_await tryPrivateExecutable(handle, *target)) co_return RemoteTmuxInstalled{};
    auto manager = hostPackageManagerFrom(co_await handle->run(shCommand(detectRemotePackageManagerCommand())));
    if (!manager) co_return RemoteTmuxNeedsManual{std::string(kManualTmuxInstallAdvice)};
    auto outcome = parsePackageInstallOutput(co_await handle->run(shCommand(packageInstallScript(*manager))));
    auto found = co_await handle->run(shCommand(tmuxOnPathCommand()));
    co_return remoteInstallResult(*manager, outcome, !trimAsciiSpace(found).empty());
  } catch (const std::exception& error) {
    co_return remoteInstallFailure(describeError(error));
  }
}

Task<bool> TmuxInstaller::provisionBundledTmuxLocal(std::optional<std::string> home) const {
  auto target = co_await localBundledTmuxTarget();
  if (!target) co_return false;
  if (!home) {
    const char* variable = std::getenv("HOME");
    if (variable) home = variable;
  }
  if (!home || home->empty()) co_return false;
  const std::filesystem::path base = *home;
  const auto relative = std::filesystem::path(kPrivateTmuxDirectory) / kPrivateTmuxName;
  auto bytes = co_await loadBundledTmuxAsset(*target);
  auto install = [base, relative, bytes = std::move(bytes)]() -> bool {
    auto installed = readWholeFile(base / relative);
    if (installed && *installed == bytes) return false;
    writePrivateFileAtomically(base, relative, asText(bytes), 0755);
    return true;
  };
  try {
    co_await WorkerPool::shared().run(std::move(install));
  } catch (const AppError& error) {
    logFailure("tmux install", "private tmux not written", error.what());
    co_return false;
  }
  co_return co_await runsAsTmux(base / relative);
}

Task<std::optional<BundledTmuxTarget>> localBundledTmuxTarget() {
  try {
    ProcessOptions options;
    options.argv = {"uname", "-m"};
    auto result = co_await runProcess(std::move(options));
    if (result.exitCode != 0 || result.timedOut) co_return std::nullopt;
    co_return localTmuxTarget(result.standardOutput);
  } catch (const AppError& error) {
    logFailure("tmux install", "uname failed", error.what());
    co_return std::nullopt;
  }
}

Task<bool> provisionPrivilegeClientLocal() { co_return false; }

}  // namespace vessa
