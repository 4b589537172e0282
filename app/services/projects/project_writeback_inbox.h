#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"

namespace vessa {

class AppDatabase;

// This computer's side of project write-back: the request files other
// devices put into ~/.vessalink/project-inbox, each applied to this
// computer's projects and answered in "<id>.ack". The directory is 0700;
// a request that is a symbolic link or not a regular file, is larger than
// 64 KiB, names another account than the signed-in one, or carries an
// unusable id or path is refused without touching the projects. Main loop
// only.
class ProjectWritebackInbox : public std::enable_shared_from_this<ProjectWritebackInbox> {
 public:
  // The id of the signed-in account user, none while signed out.
  using CurrentUserId = std::function<Task<std::optional<std::string>>()>;

  ProjectWritebackInbox(std::shared_ptr<AppDatabase> database, std::filesystem::path directory,
                        CurrentUserId currentUserId);
  ProjectWritebackInbox(const ProjectWritebackInbox&) = delete;
  ProjectWritebackInbox& operator=(const ProjectWritebackInbox&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  // Creates the directory with its parents and makes it 0700. Fails with
  // StateError when it is a symbolic link or not a directory.
  Task<void> prepare();
  // Handles the requests present, one batch at a time; a call while a batch
  // runs returns at once and asks for one more.
  Task<void> process();

 private:
  Task<void> processBatch();
  Task<std::string> answer(const std::string& text, const std::optional<std::string>& userId);

  std::shared_ptr<AppDatabase> database_;
  std::filesystem::path directory_;
  CurrentUserId currentUserId_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace vessa
