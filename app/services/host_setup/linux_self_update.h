#pragma once

// One update run on Linux: download the release for this computer, check
// its signature, checksum and version, install the package (or replace the
// AppImage) and start the new build.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "domain/host_setup/linux_update_plan.h"
#include "services/host_setup/linux_update_worker.h"

namespace vessa {

// The run's failure; its message is shown to the user as it is.
VESSA_DECLARE_ERROR(LinuxUpdateException, "linux-update", "Update failed")

struct LinuxSelfUpdateOptions {
  // None: this process's environment when the run starts.
  std::optional<ProcessEnvironment> environment;
  // 0: this process.
  std::int64_t processId = 0;
  // "https://host[:port]"; every address of a run must lie on it.
  std::string releaseOrigin;
  // Standard Base64 of the Ed25519 key the checksum files are signed with.
  std::string releasePublicKey;
  // The CA certificates the release server is checked against; empty: the
  // system's.
  std::string caFile;
  // Where a user without apt-get or a writable AppImage folder is sent.
  std::string downloadPageUrl;
  // This long without a byte from the server ends the download.
  Duration stallTimeout = seconds(60);
  // Where the package's private folder is made; empty: the system's.
  std::filesystem::path temporaryRoot;
  // Ends the process once the new build is on its way; empty: _exit(0).
  std::function<void()> exitProcess;
};

class LinuxSelfUpdate : public std::enable_shared_from_this<LinuxSelfUpdate> {
 public:
  // An event by the stage's wire name.
  using Emit = std::function<void(std::string_view stage, std::int64_t received, std::int64_t total, double progress,
                                  std::optional<std::string> message)>;

  static std::shared_ptr<LinuxSelfUpdate> create(LinuxSelfUpdateOptions options, Emit emit);
  ~LinuxSelfUpdate();
  LinuxSelfUpdate(const LinuxSelfUpdate&) = delete;
  LinuxSelfUpdate& operator=(const LinuxSelfUpdate&) = delete;

  // Never fails: a failure is an error event, and every run that does not
  // restart ends with a dismissed event. `noticeBuild`, when known, must be
  // newer than the running build.
  Task<void> run(std::string releaseUrl, std::optional<int> noticeBuild = std::nullopt);
  // Sets the cancelled flag and kills the download at once.
  void cancel();
  bool isCancelled() const { return cancelled_; }

  // Downloads `downloadUrl` into `target` and checks it against the signed
  // checksum file at `sumsUrl`; on failure `target` is gone.
  Task<void> downloadAndVerify(std::string downloadUrl, std::string sumsUrl, std::filesystem::path target,
                               LinuxDebArch arch);
  // Makes the checked staging file executable and moves it onto the AppImage.
  Task<void> replaceAppImage(LinuxAppImagePlan plan);
  // Installs the package at the absolute `packagePath` with administrator rights.
  Task<void> installPackage(std::string packagePath);
  // Starts the waiting shell when the plan says so, then ends the process.
  void restart(const std::optional<LinuxAppImagePlan>& appImage);
  Task<bool> hasProgram(std::string name);
  Task<bool> sudoWorksWithoutPassword();

 private:
  LinuxSelfUpdate(LinuxSelfUpdateOptions options, Emit emit);

  struct Download;
  void checkCancelled() const;
  const ProcessEnvironment& environment();
  std::int64_t processId() const;
  Task<void> runSteps(std::string releaseUrl, std::optional<int> noticeBuild);
  Task<void> runAppImage(std::string releaseUrl, LinuxAppImagePlan plan, LinuxDebArch arch);
  Task<void> runDebian(std::string releaseUrl, LinuxDebArch arch);
  Task<void> checkPackageFields(std::string packagePath, std::string version, LinuxDebArch arch);
  static void onWorkerMessage(const std::weak_ptr<LinuxSelfUpdate>& weak, const std::shared_ptr<Download>& download,
                              LinuxUpdateWorkerMessage message);
  static void armStallTimer(const std::weak_ptr<LinuxSelfUpdate>& weak, const std::shared_ptr<Download>& download);
  void removeLeftovers();

  LinuxSelfUpdateOptions options_;
  Emit emit_;
  std::optional<ProcessEnvironment> environment_;
  bool cancelled_ = false;
  std::unique_ptr<LinuxUpdateWorker> worker_;
  // Created by this run and not yet moved onto the AppImage.
  std::optional<std::filesystem::path> staging_;
  std::optional<std::filesystem::path> temporaryDirectory_;
};

}  // namespace vessa
