/*
 * Carries out one update of the running app, from the release address to the restart. run drives
 * runSteps, which picks the AppImage or the Debian route from the environment; both routes check
 * the version and the addresses before they write to disk. downloadAndVerify leaves the transfer
 * to a worker and sleeps until its exit message, while the other messages become progress events
 * or an error kept in the shared Download. Failures travel as exceptions up to run, which reports
 * them and removes what staging_ and temporaryDirectory_ still name. cancel sets a flag, so the
 * steps must look at it again after their waits.
 */
#include "services/host_setup/linux_self_update.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <utility>
#include <variant>

#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/base/build_info.h"
#include "core/io/process_runner.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/base64.h"
#include "core/text/text_trim.h"
#include "domain/host_setup/app_self_update_progress.h"
#include "services/host_setup/linux_update_texts.h"

namespace vessa {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view packageName = "vessalink";
// The installer may wait for the user at a polkit dialog.
constexpr Duration installerTimeLimit = minutes(30);

std::string stageName(AppSelfUpdateStage stage) { return std::string(appSelfUpdateStageWireName(stage)); }

// The checksum file's signature lies beside it; a query stays at the end.
std::string signatureAddressFor(const std::string& sumsUrl) {
  // "sums.txt?x=1" has its "?" at index 8, so the result is "sums.txt.sig?x=1"; without "?" or "#"
  // the ending is simply appended.
  const auto end = sumsUrl.find_first_of("?#");
  std::string address = sumsUrl;
  address.insert(end == std::string::npos ? address.size() : end, ".sig");
  return address;
}

// The version in "vessalink_<version>_<arch>.deb", the name the checksum
// file and so the signature vouch for.
std::optional<std::string> debVersionOf(const std::string& fileName, LinuxDebArch arch) {
  const std::string prefix = std::string(packageName) + "_";
  const std::string suffix = "_" + std::string(linuxDebArchName(arch)) + ".deb";
  // "<=" also turns away an empty version and keeps the unsigned subtraction below from wrapping.
  // With the architecture name "amd64", "vessalink_1.2.0_amd64.deb" has 25 characters, less 10 for
  // the prefix and 10 for the suffix, which leaves the 5 of "1.2.0".
  if (fileName.size() <= prefix.size() + suffix.size() || !fileName.starts_with(prefix) ||
      !fileName.ends_with(suffix)) {
    return std::nullopt;
  }
  return fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
}

// An equal version is refused just like an older one, so an update never reinstalls what runs.
void requireNewer(const std::string& version) {
  if (compareDebianVersions(version, appVersion) <= 0) throw LinuxUpdateException(linuxUpdateNotNewerText);
}

void requireOnOrigin(const std::string& url, const std::string& origin) {
  if (!onReleaseOrigin(url, origin)) throw LinuxUpdateException(linuxUpdateGenericText);
}

// Only a LinuxUpdateException carries text meant for the user. Other exceptions are reduced to the
// disk or the generic text, so their own wording does not reach the views.
std::string userMessageFor(const std::exception_ptr& failure) {
  if (const auto* update = errorAs<LinuxUpdateException>(failure)) return update->message();
  if (errorAs<fs::filesystem_error>(failure) != nullptr) return linuxUpdateDiskText;
  return linuxUpdateGenericText;
}

// The map becomes the child's whole environment instead of an addition to the inherited one;
// restart depends on this when it drops variables by erasing them.
ProcessOptions processIn(const ProcessEnvironment& environment, std::vector<std::string> argv) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.environment.assign(environment.begin(), environment.end());
  options.replaceEnvironment = true;
  return options;
}

}  // namespace

// One download's wait for its worker, shared with the worker's messages and
// the stall timer.
struct LinuxSelfUpdate::Download {
  // Completed by the exit message alone, not by ready or an error, so whoever waits on it knows
  // the worker has finished with the target file.
  Completer<void> exited;
  // An exit without this flag counts as a failure even when no error was recorded.
  bool ready = false;
  // The first error stays; what follows from killing the worker must not replace the cause.
  std::optional<std::string> error;
  Timer stall;
  Duration stallTimeout{};
};

// The steps call shared_from_this, which throws on an object that no shared_ptr owns, so instances
// have to come from here.
std::shared_ptr<LinuxSelfUpdate> LinuxSelfUpdate::create(LinuxSelfUpdateOptions options, Emit emit) {
  return std::shared_ptr<LinuxSelfUpdate>(new LinuxSelfUpdate(std::move(options), std::move(emit)));
}

LinuxSelfUpdate::LinuxSelfUpdate(LinuxSelfUpdateOptions options, Emit emit)
    : options_(std::move(options)), emit_(std::move(emit)) {}

LinuxSelfUpdate::~LinuxSelfUpdate() = default;

// Throws nothing itself: the waiting step wakes when the killed worker exits and then sees the
// flag. The flag is last read before the installing event on the Debian route and before the
// rename on the AppImage route; a later cancel changes nothing.
void LinuxSelfUpdate::cancel() {
  cancelled_ = true;
  if (worker_) worker_->kill();
}

void LinuxSelfUpdate::checkCancelled() const {
  if (cancelled_) throw LinuxUpdateException(linuxUpdateCancelledText);
}

// Read once and kept, so the choice of the AppImage route and the later restart rest on the same
// values.
const ProcessEnvironment& LinuxSelfUpdate::environment() {
  if (!environment_) {
    if (options_.environment) {
      environment_ = *options_.environment;
    } else {
      ProcessEnvironment current;
      const GlibStrv variables(g_get_environ());
      for (char** entry = variables.get(); *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) current.emplace(text.substr(0, equals), text.substr(equals + 1));
      }
      environment_ = std::move(current);
    }
  }
  return *environment_;
}

std::int64_t LinuxSelfUpdate::processId() const {
  return options_.processId != 0 ? options_.processId : static_cast<std::int64_t>(::getpid());
}

// A failed step does not throw to the caller but ends in an error event, the cleanup and then a
// dismissed event, so the files are dealt with before the views hear of the dismissal. After a
// successful restart no dismissed event follows, should exitProcess return at all.
Task<void> LinuxSelfUpdate::run(std::string releaseUrl, std::optional<int> noticeBuild) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  bool restarted = false;
  try {
    co_await runSteps(std::move(releaseUrl), noticeBuild);
    restarted = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) emit_(stageName(AppSelfUpdateStage::error), 0, 0, 0.0, userMessageFor(failure));
  removeLeftovers();
  if (!restarted) emit_(stageName(AppSelfUpdateStage::dismissed), 0, 0, 0.0, std::nullopt);
}

void LinuxSelfUpdate::removeLeftovers() {
  // Cleanup is best effort: with an error code the removals report trouble without throwing, and
  // the dismissed event still goes out.
  std::error_code ignored;
  if (staging_) fs::remove(*staging_, ignored);
  staging_.reset();
  if (temporaryDirectory_) fs::remove_all(*temporaryDirectory_, ignored);
  temporaryDirectory_.reset();
}

Task<void> LinuxSelfUpdate::runSteps(std::string releaseUrl, std::optional<int> noticeBuild) {
  emit_(stageName(AppSelfUpdateStage::checking), 0, 0, 0.0, std::nullopt);
  checkCancelled();
  // With build 40 running, a notice for 40 stops here and one for 41 goes on. Without a notice
  // number the decision is left to requireNewer on the version in the file name.
  if (noticeBuild && *noticeBuild <= appBuildNumber) throw LinuxUpdateException(linuxUpdateNotNewerText);
  const auto appImage = LinuxAppImagePlan::select(environment(), processId());
  // An AppImage needs no package manager, so apt-get is looked for only on the other route.
  if (!appImage) {
    const bool hasAptGet = co_await hasProgram("apt-get");
    checkCancelled();
    if (!hasAptGet) {
      throw LinuxUpdateException(
          "This distro is not Debian-based (apt-get is unavailable). Download the AppImage from " +
          options_.downloadPageUrl + " and run it from a writable folder in your home directory.");
    }
  }
  const auto arch = runningLinuxDebArch();
  if (!arch) throw LinuxUpdateException("This Linux architecture is not supported by in-app update.");
  requireOnOrigin(releaseUrl, options_.releaseOrigin);
  if (appImage) {
    co_await runAppImage(std::move(releaseUrl), *appImage, *arch);
  } else {
    co_await runDebian(std::move(releaseUrl), *arch);
  }
}

Task<void> LinuxSelfUpdate::runAppImage(std::string releaseUrl, LinuxAppImagePlan plan, LinuxDebArch arch) {
  const auto appImageUrl = LinuxAppImageUrls::forArch(releaseUrl, arch);
  const auto sumsUrl = LinuxAppImageUrls::checksumsFor(appImageUrl);
  const auto version = LinuxAppImageUrls::versionOf(appImageUrl);
  if (!version) throw LinuxUpdateException(linuxUpdateGenericText);
  requireNewer(*version);
  // The derived addresses are checked as well as the given one, since each of them will be
  // fetched.
  for (const auto& url : {appImageUrl, sumsUrl, signatureAddressFor(sumsUrl)}) {
    requireOnOrigin(url, options_.releaseOrigin);
  }
  checkCancelled();

  // Never an existing file or a link planted there: only a file this run
  // made, private until its checksum matched.
  const int fd = ::open(plan.stagingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw LinuxUpdateException(
        "Could not prepare the AppImage update beside the current file. Move the AppImage to a writable folder in "
        "your home directory and remove any stale .new update file before trying again.");
  }
  ::close(fd);
  // Set only after the exclusive open succeeded, so removeLeftovers cannot delete a file that lay
  // there before this run.
  staging_ = plan.stagingPath;

  co_await downloadAndVerify(appImageUrl, sumsUrl, plan.stagingPath, arch);
  checkCancelled();
  emit_(stageName(AppSelfUpdateStage::installing), 0, 0, 0.0, std::nullopt);
  co_await replaceAppImage(plan);
  restart(plan);
}

Task<void> LinuxSelfUpdate::runDebian(std::string releaseUrl, LinuxDebArch arch) {
  const auto debUrl = LinuxUpdateUrls::forArch(releaseUrl, arch);
  const auto fileName = LinuxUpdateUrls::fileNameFor(debUrl);
  const auto sumsUrl = LinuxUpdateUrls::checksumsFor(debUrl);
  const auto version = debVersionOf(fileName, arch);
  if (!version) throw LinuxUpdateException(linuxUpdateGenericText);
  requireNewer(*version);
  for (const auto& url : {debUrl, sumsUrl, signatureAddressFor(sumsUrl)}) requireOnOrigin(url, options_.releaseOrigin);
  checkCancelled();

  const fs::path root = options_.temporaryRoot.empty() ? fs::path(g_get_tmp_dir()) : options_.temporaryRoot;
  // mkdtemp writes the chosen name over the six X characters, so the same string holds the real
  // path afterwards. The new directory is open to this user only.
  std::string pattern = (root / "vessalink-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw LinuxUpdateException(linuxUpdateDiskText);
  // Recorded at once, so any later failure lets removeLeftovers find the directory.
  temporaryDirectory_ = pattern;
  const auto packagePath = (*temporaryDirectory_ / fileName).string();

  co_await downloadAndVerify(debUrl, sumsUrl, packagePath, arch);
  checkCancelled();
  co_await checkPackageFields(packagePath, *version, arch);
  checkCancelled();
  emit_(stageName(AppSelfUpdateStage::installing), 0, 0, 0.0, std::nullopt);
  co_await installPackage(packagePath);
  std::error_code ignored;
  // Done before restart because that call normally ends the process, and the cleanup in run would
  // then not be reached.
  fs::remove_all(*temporaryDirectory_, ignored);
  temporaryDirectory_.reset();
  restart(std::nullopt);
}

// The package itself must say it is this app, the version the signed name
// promised, for this computer, and newer than what runs.
Task<void> LinuxSelfUpdate::checkPackageFields(std::string packagePath, std::string version, LinuxDebArch arch) {
  // The system's tools read the file (dpkg-deb runs tar), whatever the
  // user's search path holds.
  auto environment = this->environment();
  environment["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  auto options = processIn(environment, {"/usr/bin/dpkg-deb", "-f", packagePath, "Package", "Version", "Architecture"});
  const auto result = co_await runProcess(std::move(options));
  if (result.exitCode != 0) throw LinuxUpdateException(linuxUpdateGenericText);
  const auto fields = parseDebControlFields(result.standardOutput);
  // A missing field reads as empty text and so fails the comparisons below.
  auto field = [&](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  // The version must match as text, not merely compare as equal: a file named for "1.2.0" that
  // declares "1.2.0-1" is refused.
  if (field("Package") != packageName || field("Architecture") != linuxDebArchName(arch) ||
      field("Version") != version) {
    throw LinuxUpdateException(linuxUpdateGenericText);
  }
  requireNewer(field("Version"));
}

Task<void> LinuxSelfUpdate::downloadAndVerify(std::string downloadUrl, std::string sumsUrl, fs::path target,
                                              LinuxDebArch arch) {
  auto self = shared_from_this();
  checkCancelled();
  const auto signatureUrl = signatureAddressFor(sumsUrl);
  for (const auto& url : {downloadUrl, sumsUrl, signatureUrl}) requireOnOrigin(url, options_.releaseOrigin);
  // A key that does not decode to exactly 32 bytes ends the update before anything is fetched.
  const auto publicKey = base64Decode(options_.releasePublicKey);
  if (!publicKey || publicKey->size() != 32) throw LinuxUpdateException(linuxUpdateSignatureText);

  // Truncates instead of demanding a new file, because runAppImage has already created its staging
  // file at this path. O_NOFOLLOW still refuses a link in the last path component.
  const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw LinuxUpdateException(linuxUpdateDiskText);
  LinuxUpdateWorkerStart start{std::string(linuxDebArchName(arch)), downloadUrl, sumsUrl, signatureUrl, *publicKey,
                               options_.caFile, target.string(), fd};

  auto download = std::make_shared<Download>();
  download->stallTimeout = options_.stallTimeout;
  // The updater owns the worker that receives this callback, so a strong pointer to the updater
  // could form a cycle. Download is held strongly, so the exit message can complete the wait in
  // any case.
  std::weak_ptr<LinuxSelfUpdate> weak = self;
  auto onMessage = [weak, download](LinuxUpdateWorkerMessage message) {
    onWorkerMessage(weak, download, std::move(message));
  };
  std::exception_ptr failure;
  try {
    worker_ = LinuxUpdateWorker::start(std::move(start), std::move(onMessage));
    armStallTimer(weak, download);
    // Until start returned, worker_ was empty and neither cancel nor a message handler could kill
    // through it; a cancel or an error from that time takes effect here.
    if (cancelled_ || download->error) worker_->kill();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // Also waited for after a kill, so the target is removed only once the worker has reported its
    // exit.
    co_await download->exited.future();
    download->stall.cancel();
    worker_.reset();
    // The order matters: a killed worker also exits without being ready, so the user's cancel and
    // then a recorded error have to be asked about first. A cancel discards even a finished
    // download.
    if (cancelled_) {
      failure = std::make_exception_ptr(LinuxUpdateException(linuxUpdateCancelledText));
    } else if (download->error) {
      failure = std::make_exception_ptr(LinuxUpdateException(*download->error));
    } else if (!download->ready) {
      failure = std::make_exception_ptr(LinuxUpdateException("The download worker stopped unexpectedly."));
    }
  }
  if (failure) {
    std::error_code ignored;
    fs::remove(target, ignored);
    std::rethrow_exception(failure);
  }
}

// Assigning a new timer restarts the wait, so the limit applies to the gap between progress
// messages and not to the whole download. If the timeout were 30 s, progress at 20 s would move
// the deadline to 50 s. The timer lives inside Download, hence the weak pointer to it.
void LinuxSelfUpdate::armStallTimer(const std::weak_ptr<LinuxSelfUpdate>& weak,
                                    const std::shared_ptr<Download>& download) {
  std::weak_ptr<Download> weakDownload = download;
  download->stall = Timer::oneShot(download->stallTimeout, [weak, weakDownload] {
    const auto self = weak.lock();
    const auto download = weakDownload.lock();
    if (!self || !download) return;
    // Recorded before the kill, so the exit that follows is reported as a network failure and not
    // as an unexpected stop.
    if (!download->error) download->error = linuxUpdateNetworkText;
    if (self->worker_) self->worker_->kill();
  });
}

void LinuxSelfUpdate::onWorkerMessage(const std::weak_ptr<LinuxSelfUpdate>& weak,
                                      const std::shared_ptr<Download>& download, LinuxUpdateWorkerMessage message) {
  const auto self = weak.lock();
  // Handled before the check of self, because the waiting coroutine must be woken whatever became
  // of the updater.
  if (std::holds_alternative<LinuxUpdateWorkerExit>(message)) {
    download->stall.cancel();
    download->exited.tryComplete();
    return;
  }
  if (!self) return;
  auto record = [&](std::string error) {
    if (!download->error) download->error = std::move(error);
    download->stall.cancel();
  };
  if (std::holds_alternative<LinuxUpdateWorkerReady>(message)) {
    download->ready = true;
  } else if (const auto* error = std::get_if<LinuxUpdateWorkerError>(&message)) {
    record(error->message);
  } else if (std::holds_alternative<LinuxUpdateWorkerCrash>(message)) {
    // Like a reported error, a crash only records its text; the wait still ends with the exit
    // message.
    record("The download worker failed.");
  } else if (self->cancelled_ || download->error) {
    // Late messages after a cancel or an error must neither show progress again nor rearm the
    // stall timer.
    return;
  } else {
    // emit_ is the caller's function and may throw. An exception in this callback would not reach
    // downloadAndVerify, so it is recorded as the download's error and the worker is stopped.
    try {
      if (const auto* progress = std::get_if<LinuxUpdateWorkerProgress>(&message)) {
        armStallTimer(weak, download);
        self->emit_(stageName(AppSelfUpdateStage::downloading), progress->received, progress->total,
                    progress->fraction, std::nullopt);
      } else if (const auto* stage = std::get_if<LinuxUpdateWorkerStage>(&message)) {
        // The download is complete; hashing the file is no network wait.
        download->stall.cancel();
        self->emit_(stage->stage, 0, 0, 0.0, std::nullopt);
      }
    } catch (...) {
      record(userMessageFor(std::current_exception()));
      if (self->worker_) self->worker_->kill();
    }
  }
}

Task<void> LinuxSelfUpdate::replaceAppImage(LinuxAppImagePlan plan) {
  auto self = shared_from_this();
  checkCancelled();
  auto fail = [&] {
    throw LinuxUpdateException(
        "Could not replace the AppImage. Move it to a writable folder in your home directory and try again, or "
        "download it from " +
        options_.downloadPageUrl + ".");
  };
  // Through a descriptor of the file itself, so a link put in its place
  // since the check is not followed.
  const int fd = ::open(plan.stagingPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail();
  struct stat info {};
  // The file was created with mode 0600 and becomes executable only here, after downloadAndVerify
  // succeeded. Type check and mode change use one descriptor, so both concern the same file.
  const bool executable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(fd, 0755) == 0;
  ::close(fd);
  if (!executable) fail();
  checkCancelled();
  // rename swaps the name in one step, so the path holds either the old AppImage or the complete
  // new one. It works only within one file system.
  if (::rename(plan.stagingPath.c_str(), plan.appImagePath.c_str()) != 0) fail();
  // The staged name is now the installed app, so the cleanup has nothing left to remove there.
  staging_.reset();
  co_return;
}

Task<bool> LinuxSelfUpdate::hasProgram(std::string name) {
  auto self = shared_from_this();
  // The name is passed as "$1" and never becomes part of the script, so it needs no quoting;
  // "vessalink-which" merely fills "$0". The lookup follows PATH from environment().
  auto options =
      processIn(environment(), {"/bin/sh", "-c", "command -v \"$1\" >/dev/null 2>&1", "vessalink-which", name});
  try {
    const auto result = co_await runProcess(std::move(options));
    co_return result.exitCode == 0;
  } catch (const PlatformError&) {
    co_return false;
  }
}

Task<bool> LinuxSelfUpdate::sudoWorksWithoutPassword() {
  auto self = shared_from_this();
  // With -n sudo fails instead of asking for a password, so this probe cannot hang at a prompt. A
  // PlatformError counts as no.
  auto options = processIn(environment(), {"sudo", "-n", "true"});
  try {
    const auto result = co_await runProcess(std::move(options));
    co_return result.exitCode == 0;
  } catch (const PlatformError&) {
    co_return false;
  }
}

Task<void> LinuxSelfUpdate::installPackage(std::string packagePath) {
  auto self = shared_from_this();
  const bool sudoWorks = co_await sudoWorksWithoutPassword();
  const bool pkexecAvailable = co_await hasProgram("pkexec");
  // Both probes must have answered before the plan is chosen; without a plan nothing has been
  // started and the user is told what to set up.
  const auto plan = LinuxElevationPlan::select(packagePath, pkexecAvailable, sudoWorks);
  if (!plan) {
    throw LinuxUpdateException(
        "Installing the update needs administrator access. Set up passwordless sudo for this account, or install "
        "polkit so the system can ask.");
  }
  auto options = processIn(environment(), plan->command);
  options.timeLimit = installerTimeLimit;
  const auto result = co_await runProcess(std::move(options));
  if (result.exitCode == 0) co_return;
  // Prefers a line from the installer's own error output and falls back to the exit code when none
  // is found there.
  const auto line = linuxInstallerErrorLine(trimWhiteSpace(result.standardError));
  throw LinuxUpdateException(line ? *line : "The installer exited with code " + std::to_string(result.exitCode) + ".");
}

// Starts a new process only for the respawn kind; otherwise it just ends this one. It comes last
// on both routes, when the new version is in place.
void LinuxSelfUpdate::restart(const std::optional<LinuxAppImagePlan>& appImage) {
  const auto plan = LinuxRestartPlan::select(environment(), processId());
  if (plan.kind == LinuxRestartKind::respawn) {
    ProcessEnvironment next = environment();
    if (appImage) {
      // These variables describe the running AppImage and its mount; the new one's runtime sets
      // its own.
      next.erase("APPIMAGE");
      next.erase("APPDIR");
      const auto original = next.find("VESSALINK_APPIMAGE_ORIGINAL_LD_LIBRARY_PATH");
      // Puts back the library path kept under the longer name: a saved "/opt/lib" becomes
      // LD_LIBRARY_PATH again. With nothing saved the variable is set to empty, so the current
      // value is not handed on.
      std::string libraryPath = original == next.end() ? std::string() : original->second;
      if (original != next.end()) next.erase(original);
      next["LD_LIBRARY_PATH"] = std::move(libraryPath);
    }
    auto options = processIn(next, plan.command);
    if (appImage) options.workingDirectory = fs::path(appImage->appImagePath).parent_path().string();
    startDetachedProcess(options);
  }
  // _exit skips destructors and exit handlers, so nothing after this point may be relied on to
  // run; exitProcess lets the owner end the app in its own way.
  if (options_.exitProcess) {
    options_.exitProcess();
  } else {
    ::_exit(0);
  }
}

}  // namespace vessa
