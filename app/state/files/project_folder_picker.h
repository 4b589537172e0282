#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"

namespace vessa {

// What the project folder picker shows: the folder it is in, the folders
// inside it and whether a listing is on its way or failed.
struct ProjectFolderPickerState {
  std::string path;
  std::vector<std::string> folders;
  bool loading = false;
  // The last listing could not be read; the folders are then empty.
  bool failed = false;

  bool operator==(const ProjectFolderPickerState&) const = default;
};

// Walks one host's folders one level at a time over the host's connection.
// Each move lists the new folder; a listing that arrives after a later move
// is dropped. Main-loop only.
class ProjectFolderPicker {
 public:
  ProjectFolderPicker(ProviderContainer& container, std::string hostId);
  ~ProjectFolderPicker();

  const ProjectFolderPickerState& state() const { return state_; }
  const std::string& hostId() const { return hostId_; }
  // "Find recent projects" belongs to this computer only.
  bool offersRecentProjects() const;
  bool canGoUp() const { return state_.path != "/"; }
  // What "Select" closes with: the folder the picker is in.
  const std::string& selection() const { return state_.path; }

  // Runs after every change of the state.
  void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  Task<void> open(std::string path);
  Task<void> enter(std::string name);
  Task<void> up();

 private:
  void publish();

  ProviderContainer& container_;
  std::string hostId_;
  ProjectFolderPickerState state_;
  std::function<void()> changed_;
  std::uint64_t generation_ = 0;
  WeakRefFactory<ProjectFolderPicker> weak_{this};
};

}  // namespace vessa
