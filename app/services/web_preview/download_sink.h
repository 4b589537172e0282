#pragma once

// A host file on its way to the user's downloads folder: written to a
// private temporary file as chunks arrive, moved under a name nobody holds
// once complete, deleted when the download fails.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa {

struct DownloadOutcome {
  std::string path;
  // Whether the platform took the file over (a share sheet); never here.
  bool handedToPlatform = false;

  bool operator==(const DownloadOutcome&) const = default;
};

// `name` as a local file name: "/", a backslash and control characters become
// "_", every ".." is dropped, white space around it is trimmed, and an
// empty result is "download".
std::string safeDownloadName(std::string_view name);

// The first of name, name-1.ext, name-2.ext, ... that is not taken in
// `folder` (a dangling link counts as taken). A dot that starts the name
// starts no extension.
std::filesystem::path firstFreeDownloadPath(const std::filesystem::path& folder, const std::string& name);

// A folder of this user's own under the shared temporary directory, open
// so that names are looked up inside it and cannot be redirected: made
// 0700 when missing (and made 0700 when it is looser); throws PlatformError
// when it is a link, no folder or another user's.
class PrivateFolder {
 public:
  explicit PrivateFolder(std::filesystem::path path);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// The folder partial downloads are written in: "vessalink-dl-" and the
// user id under `temporaryRoot`, made 0700 when missing. Throws
// PlatformError when it is a link, no folder or another user's.
std::filesystem::path privateDownloadFolder(const std::filesystem::path& temporaryRoot);

// The XDG downloads folder, the documents folder when there is none, else
// the home folder.
std::filesystem::path userDownloadsFolder();

class DownloadSink : public std::enable_shared_from_this<DownloadSink> {
 public:
  DownloadSink(std::string name, std::filesystem::path temporaryPath, int fd);
  ~DownloadSink();
  DownloadSink(const DownloadSink&) = delete;
  DownloadSink& operator=(const DownloadSink&) = delete;

  // Queued in order; written on a worker. A write that fails fails
  // complete().
  void add(std::vector<std::uint8_t> bytes);
  // Writes what is queued, then moves the file into `folder` (the user's
  // downloads folder when empty) without replacing anything there.
  Task<DownloadOutcome> complete(std::filesystem::path folder = {});
  // Drops the partial file; later adds are ignored.
  Task<void> cancel();

  const std::filesystem::path& temporaryPath() const { return temporaryPath_; }

 private:
  static Task<void> writeAfter(std::shared_ptr<DownloadSink> self, Future<void> before,
                               std::vector<std::uint8_t> bytes);
  void closeFile();

  std::string name_;
  std::filesystem::path temporaryPath_;
  int fd_;
  bool finished_ = false;
  Future<void> written_ = Future<void>::fromValue();
};

// Opens "vessalink-dl-" + milliseconds + "-" + the safe name, new and
// 0600, in the private download folder under `temporaryRoot` (the system's
// temporary directory when empty); throws PlatformError when it cannot.
std::shared_ptr<DownloadSink> openDownloadSinkImpl(const std::string& name,
                                                   const std::filesystem::path& temporaryRoot = {});
// The same with the file made on a worker.
Task<std::shared_ptr<DownloadSink>> openDownloadSink(std::string name);

}  // namespace vessa
