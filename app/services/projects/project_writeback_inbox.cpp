/*
 * Applies the request files found in one directory to the database and leaves an answer file for
 * each. process is the entry point and lets one run work at a time. A batch lists and reads the
 * files on the worker pool, looks up the signed-in account once, then takes the requests in order
 * through answer and answerRequest. A refused request becomes a reply to its sender, while a
 * failed account lookup leaves process as an exception.
 */
#include "services/projects/project_writeback_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/io/file_io.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "database/app_database.h"
#include "domain/projects/project_writeback_request.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kArea = "project inbox";

// One request as found on disk; requestId is the stem from which both the .json and the .ack names
// are built.
struct InboxFile {
  std::string requestId;
  // None: a link, a FIFO or another file that is not a plain one.
  std::optional<std::string> text;
};

void makePrivateDirectory(const fs::path& directory) {
  // Missing parents (~/.vessalink) are made private too, as every writer there makes them.
  fs::path reached;
  // Creates each prefix in turn: for /a/b/c it tries /, /a, /a/b and /a/b/c. Existing directories
  // keep their mode here, and a break is not yet a failure, since the lstat below decides.
  for (const auto& part : directory) {
    reached /= part;
    if (::mkdir(reached.c_str(), 0700) != 0 && errno != EEXIST) break;
  }
  struct stat status {};
  // lstat describes a link itself; stat would report its target and let a linked directory
  // through.
  if (::lstat(directory.c_str(), &status) != 0) {
    throw StateError("Project inbox cannot be made: " + std::string(std::strerror(errno)));
  }
  if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode)) throw StateError("Project inbox is not a directory");
  // The mask includes the setuid, setgid and sticky bits, so 02700 is reset just as 0755 is.
  if ((status.st_mode & 07777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) {
    throw StateError("Project inbox cannot be protected: " + std::string(std::strerror(errno)));
  }
}

// The requests present, oldest name first; one over the size limit is read
// one byte past it so that it shows as too large.
std::vector<InboxFile> readRequests(const fs::path& directory) {
  std::vector<std::string> ids;
  std::error_code error;
  // With the error code overloads, a directory that cannot be opened yields no requests instead of
  // an exception, and a failure midway keeps the ids found so far.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    // Files whose name gives no id are passed over and left in place.
    if (auto id = projectWritebackRequestId(it->path().filename().string())) ids.push_back(std::move(*id));
  }
  // Directory order is unspecified; this order compares ids as text, so "10" would come before
  // "9".
  std::sort(ids.begin(), ids.end());
  std::vector<InboxFile> files;
  for (auto& id : ids) {
    const fs::path path = directory / (id + ".json");
    auto text = readFileHeadNotFollowing(path, kMaxProjectWritebackRequestBytes + 1);
    // Without text there are two cases: an entry that vanished since the listing is dropped
    // unanswered, while one still there, even a dangling link, is kept and answered as
    // not_regular.
    if (!text && !fs::exists(fs::symlink_status(path))) continue;
    files.push_back({std::move(id), std::move(text)});
  }
  return files;
}

// The answer first, then the request goes, so a sender never waits for a
// request that is already gone.
void answerRequest(const fs::path& directory, const std::string& requestId, const std::string& answer) {
  writePrivateFileAtomically(directory, requestId + ".ack", answer + "\n");
  // unlink removes a link itself, never what it points to.
  ::unlink((directory / (requestId + ".json")).c_str());
}

std::string rejected(const std::string& reason) { return std::string(kProjectWritebackRejected) + " " + reason; }

}  // namespace

ProjectWritebackInbox::ProjectWritebackInbox(std::shared_ptr<AppDatabase> database, fs::path directory,
                                             CurrentUserId currentUserId)
    : database_(std::move(database)), directory_(std::move(directory)), currentUserId_(std::move(currentUserId)) {}

Task<void> ProjectWritebackInbox::prepare() {
  auto make = [directory = directory_] { makePrivateDirectory(directory); };
  co_await WorkerPool::shared().run(std::move(make));
}

Task<void> ProjectWritebackInbox::process() {
  auto self = shared_from_this();
  if (running_) {
    // The directory may already have been listed, so the running call is asked to read it once
    // more rather than miss a new file.
    again_ = true;
    co_return;
  }
  running_ = true;
  std::exception_ptr failure;
  try {
    do {
      // Cleared before the batch, not after it, so that a call arriving during the batch still
      // causes another round.
      again_ = false;
      co_await processBatch();
    } while (again_);
  } catch (...) {
    // Held back until running_ is cleared; otherwise each later call would return at once and no
    // request would be handled again.
    failure = std::current_exception();
  }
  running_ = false;
  if (failure) std::rethrow_exception(failure);
}

Task<void> ProjectWritebackInbox::processBatch() {
  auto read = [directory = directory_] { return readRequests(directory); };
  auto files = co_await WorkerPool::shared().run(std::move(read));
  if (files.empty()) co_return;
  // Asked once, after the empty check, so the whole batch is judged against the same account.
  const std::optional<std::string> userId = co_await currentUserId_();
  for (auto& file : files) {
    // This reply stands for files without text; the others have it replaced by the result of
    // answer.
    std::string reply = rejected("not_regular");
    if (file.text) reply = co_await answer(*file.text, userId);
    auto write = [directory = directory_, id = file.requestId, reply] { answerRequest(directory, id, reply); };
    try {
      co_await WorkerPool::shared().run(std::move(write));
    } catch (...) {
      // The request stays; the next event or start answers it again.
      logFailure(kArea, "a request could not be answered", std::current_exception());
    }
  }
}

// Checks the form first, then the account, and only then touches the database. Each outcome is
// returned as the reply text, including a failure of the store.
Task<std::string> ProjectWritebackInbox::answer(const std::string& text, const std::optional<std::string>& userId) {
  auto parsed = parseProjectWritebackRequest(text);
  if (const auto* refusal = std::get_if<ProjectWritebackRefusal>(&parsed)) {
    logLine(std::string(kArea) + ": a request was refused: " + refusal->reason);
    co_return rejected(refusal->reason);
  }
  auto request = std::get<ProjectWritebackRequest>(std::move(parsed));
  // While signed out there is no id to match, so requests are refused then too.
  if (!userId || request.profileId != *userId) {
    logLine(std::string(kArea) + ": a request for another account was refused");
    co_return rejected("account_mismatch");
  }
  ProjectWriteback writeback;
  writeback.projectId = std::move(request.id);
  writeback.profileId = std::move(request.profileId);
  writeback.name = std::move(request.name);
  writeback.path = std::move(request.path);
  writeback.createdAt = request.createdAt;
  writeback.updatedAt = request.updatedAt;
  writeback.deletedAt = request.deletedAt;
  writeback.hasPinRank = request.hasPinRank;
  writeback.pinRank = request.pinRank;
  writeback.version = request.version;
  std::exception_ptr failure;
  try {
    // Awaited so that the OK reply follows a finished change. If writing that reply fails, the
    // request file stays and the same change is applied again on a later run.
    co_await database_->applyProjectWriteback(std::move(writeback));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The store's errors are fixed texts; none carries the request's name.
    logFailure(kArea, "a request could not be applied", failure);
    co_return rejected("not_applied");
  }
  co_return std::string(kProjectWritebackOk);
}

}  // namespace vessa
